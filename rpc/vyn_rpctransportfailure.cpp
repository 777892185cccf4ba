/*
 * Turns a transport error into an RPC error: server errors go through RaiseRpcError, bad responses
 * keep their code, all others get code 0.
 */
#include "rpc/vyn_rpctransportfailure.h"

namespace vyn {

void RaiseTransportFailure(const ETransportError& error) {
    const std::string message = error.what();
    switch (error.Kind()) {
    case TransportErrorKind::Server:
        RaiseRpcError(error.Code(), message);
    case TransportErrorKind::BadResponse:
        throw EVynRpcError(message, error.Code());
    default:
        throw EVynRpcError(message, 0);
    }
}

} // namespace vyn
