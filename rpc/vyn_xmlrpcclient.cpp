#include "rpc/vyn_xmlrpcclient.h"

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

} // namespace adrelon::rpc
