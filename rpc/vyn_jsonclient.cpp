/*
 * Supplies the JSON-RPC pieces of an HTTP RPC client: the format, path and content type it is
 * built with, how a request is built and how an error answer is found.
 */
#include "rpc/vyn_jsonclient.h"

#include "rpc/json_encoding.h"

namespace adrelon::rpc {

TVynJsonClient::TVynJsonClient() : HttpRpcClient(TVynRpcFormat::rfJsonRpc, "json/", "application/json") {}

std::string TVynJsonClient::BuildRequest(std::string_view method, std::string_view params) const {
    return TVynRpcJsonRequest::Build(method, params);
}

void TVynJsonClient::RaiseResponseError(std::string_view answer) const {
    TVynRpcJsonResponse response;
    response.Parse(answer);
    // An answer without an error returns normally and is loaded by the caller.
    if (response.IsError()) RaiseServerError(response.ErrorCode(), response.ErrorMessage());
}

} // namespace adrelon::rpc
