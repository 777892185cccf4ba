#pragma once
// One TCP connection, optionally under TLS, driven by one owning thread with poll-based
// timeouts. Another thread may only raise the CancelSignal; the owner closes the socket.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "rpc/transport/cancel.h"
#include "rpc/transport/tls.h"
#include "rpc/transport/transport_error.h"
#include "rpc/transport/transport_settings.h"

typedef struct ssl_st SSL;

namespace adrelon::transport {

struct ConnectionTarget {
    std::string Host; // name or address; "[v6addr]" for an IPv6 literal
    uint16_t Port = 0;
    bool UseTls = false;
    TlsTrust Tls;
    int ConnectTimeoutMs = kDefaultConnectTimeoutMs; // for resolving, connecting and the handshake
    int ReadTimeoutMs = kDefaultReadTimeoutMs;       // longest wait for the peer while reading or writing
};

// The host to resolve: the text between the brackets of "[v6addr]" (at least 3 characters),
// else host as it stands.
std::string UnbracketHost(const std::string& host);

class SocketConnection {
public:
    explicit SocketConnection(CancelSignal& cancel);
    ~SocketConnection();
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    // Resolves the host (IPv4 and IPv6), tries each address until one connects, then runs
    // the TLS handshake when asked. Throws TransportError; the connection is then closed.
    void Open(const ConnectionTarget& target);
    // Closes the connection; owner thread only. Never throws.
    void Close() noexcept;
    bool IsOpen() const { return fd_ >= 0; }
    // Open, nothing unread, and the peer has not closed its side (checked without waiting).
    bool PeerOpen();

    void WriteAll(std::string_view data);
    // The bytes up to the next line feed (not included). A line longer than maxLength
    // throws TransportError (BadResponse).
    std::string ReadLine(size_t maxLength);
    // Reads exactly count bytes, handing them to sink piece by piece.
    void ReadExact(uint64_t count, const std::function<void(const char*, size_t)>& sink);

    // "host:port" for messages.
    const std::string& Endpoint() const { return endpoint_; }

private:
    enum class Wait { Read, Write };
    void ConnectAny(const std::string& host, int64_t deadline);
    void Handshake(const std::string& host, int64_t deadline);
    // Waits until the socket is ready or throws (timeout, cancel). deadline in ms of steady time.
    void WaitReady(Wait what, int64_t deadline, bool connecting);
    size_t ReadSome(char* buffer, size_t size);
    [[noreturn]] void Fail(TransportErrorKind kind, const std::string& message);

    CancelSignal& cancel_;
    ConnectionTarget target_;
    std::string endpoint_;
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    SSL_CTX* context_ = nullptr;
    TlsVerifyState verify_;
    std::string buffer_; // bytes read ahead of the caller
    size_t bufferPos_ = 0;
};

} // namespace adrelon::transport
