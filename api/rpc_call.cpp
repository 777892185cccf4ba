#include "api/rpc_call.h"

#include <string>

namespace adrelon::api::rpc_detail {

void CallRpc(rpc::TVynRpcClient& client, rpc::TVynRpcParameters& params) {
    const rpc::TVynRpcFormat format = client.Format();
    const std::string request = params.SaveTo(format);
    const std::string response = client.Call(params.RpcClass().method, request);
    params.LoadFrom(format, response, 1);
}

} // namespace adrelon::api::rpc_detail
