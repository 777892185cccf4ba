#pragma once
// Errors of the network layer below the RPC encodings. The client classes above turn a
// server-reported error (kind Server) into the RPC error of its code.

#include <cstdint>
#include <string>

#include "common/error.h"

namespace adrelon::transport {

enum class TransportErrorKind {
    Setup,          // invalid settings or local resources (data folder, request header)
    Connect,        // name resolution or TCP connection failed
    Tls,            // TLS handshake or certificate check failed
    Timeout,        // connect or read timeout expired
    Cancelled,      // Cancel was called
    ConnectionLost, // the peer closed or reset the connection
    BadResponse,    // malformed, oversized or unexpected answer (code: HTTP status if any)
    Server,         // the server reported an error: Code is its code, the message its text
    File,           // a local transfer file could not be read, written or converted
};

// A failure of a transport operation; the message says what failed and where.
class TransportError : public common::AdrelonError {
public:
    TransportError(TransportErrorKind kind, const std::string& message, int32_t code = 0)
        : common::AdrelonError(message), kind_(kind), code_(code) {}
    TransportErrorKind Kind() const { return kind_; }
    // The server's error code (Server), the HTTP status (BadResponse over HTTP), else 0.
    int32_t Code() const { return code_; }

private:
    TransportErrorKind kind_;
    int32_t code_;
};

// "host:port" as shown in messages; IPv6 literals in brackets.
std::string EndpointText(const std::string& host, uint16_t port);

} // namespace adrelon::transport
