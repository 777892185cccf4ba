#pragma once
// The one exchange every facade call makes: the parameter record saved in the client's
// encoding, sent as the record's method, and the answer loaded back into it (only Return).

#include "rpc/vyn_rpcclient.h"

namespace adrelon::rpc_detail {

// Errors of saving, sending and loading pass on unchanged.
void CallRpc(vyn::TVynRpcClient& client, vyn::TVynRpcParameters& params);

} // namespace adrelon::rpc_detail
