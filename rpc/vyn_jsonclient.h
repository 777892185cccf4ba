#pragma once
// JSON-RPC 1.1 over HTTP or HTTPS: records in TVynRpcFormat::rfJsonRpc, POSTed to "json/" as
// "application/json"; an answer's "error" member is the server's error.

#include "rpc/http_rpc_client.h"

namespace adrelon::rpc {

class TVynJsonClient : public HttpRpcClient {
public:
    TVynJsonClient();

protected:
    std::string BuildRequest(std::string_view method, std::string_view params) const override;
    void RaiseResponseError(std::string_view answer) const override;
};

} // namespace adrelon::rpc
