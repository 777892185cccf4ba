#include "rpc/vyn_xmlrpcclient.h"

#include "rpc/vyn_rpcxml.h"

namespace vyn {

TVynXmlRpcClient::TVynXmlRpcClient() : TVynHttpRpcClient(TVynRpcFormat::rfXmlRpc, "xmlrpc/", "text/xml") {}

std::string TVynXmlRpcClient::BuildRequest(std::string_view method, std::string_view params) const {
    return TVynRpcXmlRequest::Build(method, params);
}

void TVynXmlRpcClient::RaiseResponseError(std::string_view answer) const {
    TVynRpcXmlResponse response;
    response.Parse(answer);
    if (response.IsFault()) RaiseServerError(response.FaultCode(), response.FaultString());
}

} // namespace vyn
