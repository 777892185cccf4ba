#include "rpc/vyn_xmlrpcclient.h"

#include "common/error.h"
#include "rpc/vyn_rpcerror.h"
#include "rpc/xml_encoding.h"

namespace adrelon::rpc {

TVynXmlRpcClient::TVynXmlRpcClient() : HttpRpcClient(TVynRpcFormat::rfXmlRpc, "xmlrpc/", "text/xml") {}

std::string TVynXmlRpcClient::BuildRequest(std::string_view method, std::string_view params) const {
    return TVynRpcXmlRequest::Build(method, params);
}

void TVynXmlRpcClient::RaiseResponseError(std::string_view answer) const {
    TVynRpcXmlResponse response;
    response.Parse(answer);
    if (response.IsFault()) RaiseServerError(response.FaultCode(), response.FaultString());
}

// One pass over the answer checks it and loads the parameters; when the load fails, the
// answer is checked alone, so that a malformed answer or the server's fault is what is
// raised, as when the check came first.
bool TVynXmlRpcClient::CheckAndLoad(std::string_view answer, TVynRpcParameters& result) const {
    TVynRpcXmlResponse response;
    try {
        response.ParseInto(answer, result);
    } catch (const EVynRpcError&) {
        throw;
    } catch (const common::AdrelonError&) {
        RaiseResponseError(answer);
        throw;
    }
    if (response.IsFault()) RaiseServerError(response.FaultCode(), response.FaultString());
    return true;
}

} // namespace adrelon::rpc
