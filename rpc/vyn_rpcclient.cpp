/*
 * Gives every client a default CallInto and the shared loading of answers, which lets the server's
 * errors through and wraps any other load failure with the server and the call.
 */
#include "rpc/vyn_rpcclient.h"

#include "common/error.h"
#include "rpc/transport_failure.h"
#include "rpc/vyn_rpcerror.h"

namespace adrelon::rpc {

void TVynRpcClient::CallInto(const std::string& method, std::string_view params, TVynRpcParameters& result) {
    const std::string answer = Call(method, params);
    LoadAnswer(result, answer, method);
}

void TVynRpcClient::LoadAnswer(TVynRpcParameters& result, std::string_view answer, std::string_view method) {
    try {
        result.LoadFrom(Format(), answer, 1);
    } catch (const EVynRpcError&) {
        throw; // the server's own error
    } catch (const common::AdrelonError& e) {
        RaiseUnreadableAnswer(e, Settings(), Format(), method, answer.size());
    }
}

} // namespace adrelon::rpc
