#include "api/rpc_call.h"

#include <string>

namespace adrelon::rpc_detail {

void CallRpc(vyn::TVynRpcClient& client, vyn::TVynRpcParameters& params) {
    const vyn::TVynRpcFormat format = client.Format();
    const std::string request = params.SaveTo(format);
    const std::string response = client.Call(params.RpcClass().method, request);
    params.LoadFrom(format, response, 1);
}

} // namespace adrelon::rpc_detail
