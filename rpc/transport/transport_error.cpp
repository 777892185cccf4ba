/*
 * Formats host and port for messages, bracketing an unbracketed IPv6 literal: "::1" with 9000
 * gives "[::1]:9000".
 */
#include "rpc/transport/transport_error.h"

namespace adrelon::transport {

std::string EndpointText(const std::string& host, uint16_t port) {
    if (host.find(':') != std::string::npos && (host.empty() || host.front() != '['))
        return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

} // namespace adrelon::transport
