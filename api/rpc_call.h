#pragma once
// The one exchange every facade call makes: the parameter record saved in the client's
// encoding, sent as the record's method, and the answer loaded back into it (only Return).

#include "rpc/vyn_rpcclient.h"

namespace adrelon::api::rpc_detail {

// Errors of saving and sending, and the server's errors, pass on unchanged; an answer that
// cannot be loaded throws AdrelonError with the loader's message followed by the server, the
// call and what to check.
void CallRpc(rpc::TVynRpcClient& client, rpc::TVynRpcParameters& params);

} // namespace adrelon::api::rpc_detail
