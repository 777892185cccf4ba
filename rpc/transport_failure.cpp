#include "rpc/transport_failure.h"

namespace adrelon::rpc {

void RaiseTransportFailure(const transport::TransportError& error) {
    const std::string message = error.what();
    switch (error.Kind()) {
    case transport::TransportErrorKind::Server: RaiseRpcError(error.Code(), message);
    case transport::TransportErrorKind::BadResponse: throw EVynRpcError(message, error.Code());
    default: throw EVynRpcError(message, 0);
    }
}

} // namespace adrelon::rpc
