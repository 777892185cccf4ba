#pragma once
// Errors the server's API reports about the caller's request. The class itself lives with
// the RPC errors (the clients raise it); this module names the codes callers react to.

#include "rpc/vyn_rpcerror.h"

namespace adrelon::api {

using rpc::EVynRpcUserError;

// The item does not exist (any more); reported by "RpcItems.Lock" among others.
inline constexpr int32_t kUserErrorItemNotFound = 1000;

} // namespace adrelon::api
