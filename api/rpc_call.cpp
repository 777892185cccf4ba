/*
 * Carries out the one round trip every facade method delegates to: the parameter record is encoded
 * in the client's format and sent under its class's method name.
 */
#include "api/rpc_call.h"

#include <string>

#include "common/error.h"
#include "rpc/transport_failure.h"
#include "rpc/vyn_rpcerror.h"

namespace adrelon::api::rpc_detail {

void CallRpc(rpc::TVynRpcClient& client, rpc::TVynRpcParameters& params) {
    const rpc::TVynRpcFormat format = client.Format();
    // Encoding uses the client's own format, so the request and the answer that CallInto loads
    // back always agree.
    const std::string request = params.SaveTo(format);
    const std::string& method = params.RpcClass().method;
    client.CallInto(method, request, params);
}

} // namespace adrelon::api::rpc_detail
