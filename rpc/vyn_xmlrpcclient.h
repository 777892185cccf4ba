#pragma once
// XML-RPC over HTTP or HTTPS: records in TVynRpcFormat::rfXmlRpc, POSTed to "xmlrpc/" as "text/xml"; a
// <fault> in the answer is the server's error.

#include "rpc/vyn_httprpcclient.h"

namespace vyn {

class TVynXmlRpcClient : public TVynHttpRpcClient {
public:
    TVynXmlRpcClient();

protected:
    std::string BuildRequest(std::string_view method, std::string_view params) const override;
    void RaiseResponseError(std::string_view answer) const override;
};

} // namespace vyn
