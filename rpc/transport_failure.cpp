/*
 * Maps each transport failure to the RPC error its kind calls for, and turns an answer the reader
 * rejected into an AdrelonError that names the server, the call and the size of the answer.
 */
#include "rpc/transport_failure.h"

#include "common/error.h"
#include "rpc/transport/socket_connection.h"

namespace adrelon::rpc {

void RaiseTransportFailure(const transport::TransportError& error) {
    // The transport's text is taken once, so each branch raises the same message.
    const std::string message = error.what();
    switch (error.Kind()) {
    case transport::TransportErrorKind::Server: RaiseRpcError(error.Code(), message);
    case transport::TransportErrorKind::BadResponse: throw EVynRpcError(message, error.Code());
    default: throw EVynRpcError(message, 0);
    }
}

void RaiseUnreadableAnswer(const std::exception& error, const transport::TransportSettings& settings,
                           TVynRpcFormat format, std::string_view method, size_t bytes) {
    // The reader's own message leads and the fixed advice trails, so the particular cause is read
    // first.
    throw common::AdrelonError(
        std::string(error.what()) + " The server " +
        transport::EndpointText(transport::UnbracketHost(settings.Host), settings.Port) + " answered " +
        std::string(method) + " with " + std::to_string(bytes) + " bytes that are not a valid " +
        std::string(RpcFormatName(format)) +
        " answer. Check that the host and the port belong to the groupware server and that the protocol setting "
        "matches the port; if they do, the server's version may not know this call.");
}

} // namespace adrelon::rpc
