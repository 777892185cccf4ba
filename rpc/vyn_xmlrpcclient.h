#pragma once
// XML-RPC over HTTP or HTTPS: records in TVynRpcFormat::rfXmlRpc, POSTed to "xmlrpc/" as "text/xml"; a
// <fault> in the answer is the server's error.

#include "rpc/http_rpc_client.h"

namespace adrelon::rpc {

class TVynXmlRpcClient : public HttpRpcClient {
public:
    TVynXmlRpcClient();

protected:
    std::string BuildRequest(std::string_view method, std::string_view params) const override;
    void RaiseResponseError(std::string_view answer) const override;
    bool CheckAndLoad(std::string_view answer, TVynRpcParameters& result) const override;
};

} // namespace adrelon::rpc
