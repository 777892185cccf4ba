#include "api/rpc_call.h"

#include <string>

#include "common/error.h"
#include "rpc/transport_failure.h"
#include "rpc/vyn_rpcerror.h"

namespace adrelon::api::rpc_detail {

void CallRpc(rpc::TVynRpcClient& client, rpc::TVynRpcParameters& params) {
    const rpc::TVynRpcFormat format = client.Format();
    const std::string request = params.SaveTo(format);
    const std::string& method = params.RpcClass().method;
    const std::string response = client.Call(method, request);
    try {
        params.LoadFrom(format, response, 1);
    } catch (const rpc::EVynRpcError&) {
        throw; // the server's own error
    } catch (const common::AdrelonError& e) {
        rpc::RaiseUnreadableAnswer(e, client.Settings(), format, method, response.size());
    }
}

} // namespace adrelon::api::rpc_detail
