/*
 * Owns one TCP socket, optionally wrapped in an OpenSSL session, and moves bytes over it with
 * deadlines and cancellation. Open resolves and connects through ConnectAny, then runs Handshake
 * under the same connect deadline. ReadSome and WriteAll wait in WaitReady whenever the socket
 * would block; WaitReady polls the socket together with the cancel signal's wake descriptor.
 * ReadLine and ReadExact share buffer_ and bufferPos_, the bytes read ahead of the caller, so a
 * header line and the start of the body that follows may arrive in one read. Failures go through
 * Fail or Close, so a thrown error leaves the connection closed.
 */
#include "rpc/transport/socket_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace adrelon::transport {

namespace {

// Uses the steady clock, so deadlines do not move when the wall clock is changed.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// For example, 30000 gives "30 s" and 2500 gives "2500 ms".
std::string SecondsText(int ms) {
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// OpenSSL writes to the socket with write(); a peer that has gone away must not raise
// SIGPIPE in the process. The signal is blocked on this thread and a pending one consumed.
class SigPipeGuard {
public:
    // Records whether SIGPIPE was already pending before blocking it. The destructor then consumes
    // only a SIGPIPE raised during the guarded call and leaves an earlier one to the restored
    // mask.
    SigPipeGuard() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &set_, &old_);
    }
    ~SigPipeGuard() {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{};
                // A zero timeout takes the pending signal without waiting.
                sigtimedwait(&set_, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t set_{};
    sigset_t old_{};
    bool wasPending_ = false;
};

// Decides whether Handshake sends an SNI name and whether the certificate is checked against an IP
// address or a host name.
bool IsIpLiteral(const std::string& host) {
    in6_addr v6{};
    in_addr v4{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 || inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

} // namespace

// For example, "[::1]" gives "::1", while "[]" is only 2 characters and is returned unchanged.
std::string UnbracketHost(const std::string& host) {
    if (host.size() >= 3 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

SocketConnection::SocketConnection(CancelSignal& cancel) : cancel_(cancel) {}

SocketConnection::~SocketConnection() { Close(); }

// Closes first, so every error raised through here leaves no socket or TLS state behind.
void SocketConnection::Fail(TransportErrorKind kind, const std::string& message) {
    Close();
    throw TransportError(kind, message);
}

void SocketConnection::Open(const ConnectionTarget& target) {
    // Closing first means reopening always starts from a fresh socket and an empty read buffer.
    Close();
    target_ = target;
    if (target_.ConnectTimeoutMs <= 0) target_.ConnectTimeoutMs = kDefaultConnectTimeoutMs;
    if (target_.ReadTimeoutMs <= 0) target_.ReadTimeoutMs = kDefaultReadTimeoutMs;
    // endpoint_ is set before anything can throw, so every message names the server.
    endpoint_ = EndpointText(UnbracketHost(target_.Host), target_.Port);
    const std::string host = UnbracketHost(target_.Host);
    if (host.empty()) throw TransportError(TransportErrorKind::Setup, "No server host is set.");
    if (cancel_.Raised())
        throw TransportError(TransportErrorKind::Cancelled, "The connection to " + endpoint_ + " was cancelled.");
    // One deadline covers resolving, connecting and the TLS handshake together.
    const int64_t deadline = NowMs() + target_.ConnectTimeoutMs;
    ConnectAny(host, deadline);
    if (target_.UseTls) Handshake(host, deadline);
}

// Tries each address getaddrinfo returns, in order. A refused or failed connect moves on to the
// next address and is kept in lastError. A timeout or cancel in WaitReady ends the search at once,
// because the deadline is shared.
void SocketConnection::ConnectAny(const std::string& host, int64_t deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(target_.Port);
    const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (rc != 0)
        throw TransportError(TransportErrorKind::Connect,
                             "Cannot find the server \"" + host + "\": " + gai_strerror(rc) + ". Check the host name.");
    std::string lastError = "no address";
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = std::strerror(errno);
            continue;
        }
        // fd_ is set before waiting so that WaitReady polls this socket and Close closes it on
        // failure.
        fd_ = fd;
        // A non-blocking connect usually returns EINPROGRESS; once the socket is writable,
        // SO_ERROR tells whether the connect succeeded.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) {
            try {
                WaitReady(Wait::Write, deadline, true);
            } catch (const TransportError& e) {
                ::freeaddrinfo(found);
                Close();
                throw;
            }
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0) {
                ::freeaddrinfo(found);
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                return;
            }
            lastError = std::strerror(error);
        } else {
            lastError = std::strerror(errno);
        }
        ::close(fd);
        fd_ = -1;
    }
    ::freeaddrinfo(found);
    throw TransportError(TransportErrorKind::Connect, "Cannot connect to the server " + endpoint_ + ": " + lastError +
                                                          ". Check the host, the port and that the server is running.");
}

// Builds a fresh TLS context for each connection; ConfigureTlsContext fills verify_ with the trust
// settings used below.
void SocketConnection::Handshake(const std::string& host, int64_t deadline) {
    ERR_clear_error();
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_) Fail(TransportErrorKind::Tls, "Cannot set up TLS: " + TakeOpenSslErrors() + ".");
    try {
        ConfigureTlsContext(context_, target_.Tls, verify_);
    } catch (...) {
        Close();
        throw;
    }
    ssl_ = SSL_new(context_);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1)
        Fail(TransportErrorKind::Tls, "Cannot set up TLS: " + TakeOpenSslErrors() + ".");
    const bool literal = IsIpLiteral(host);
    // SNI carries only host names, so an address literal sends none.
    if (!literal) SSL_set_tlsext_host_name(ssl_, host.c_str());
    // Host name or IP checking is set up only when verify_.Pin is empty.
    if (verify_.Pin.empty()) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
        // Wildcards must cover a whole label: "*.example.org" can match, but "w*.example.org"
        // cannot.
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (literal ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) != 1 : SSL_set1_host(ssl_, host.c_str()) != 1)
            Fail(TransportErrorKind::Tls, "Cannot set up TLS host name checking for " + endpoint_ + ".");
    }
    // The socket is non-blocking, so SSL_connect is retried after each WANT_READ or WANT_WRITE
    // until it succeeds or fails.
    for (;;) {
        int rc = 0;
        {
            SigPipeGuard guard;
            rc = SSL_connect(ssl_);
        }
        if (rc == 1) break;
        const int error = SSL_get_error(ssl_, rc);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            WaitReady(error == SSL_ERROR_WANT_READ ? Wait::Read : Wait::Write, deadline, true);
            continue;
        }
        const long verifyResult = SSL_get_verify_result(ssl_);
        std::string detail = TakeOpenSslErrors();
        if (detail.empty() && error == SSL_ERROR_SYSCALL) detail = "the server closed the connection";
        // A pin mismatch, a problem already recorded in verify_, or, without a pin, a failed chain
        // check counts as a certificate failure. Any other error gets the general handshake
        // message.
        if (verify_.PinMismatch || !verify_.Problem.empty() || (verify_.Pin.empty() && verifyResult != X509_V_OK)) {
            // Fills in Problem from OpenSSL's verify result only when nothing more specific was
            // recorded.
            if (verify_.Problem.empty() && verifyResult != X509_V_OK && !verify_.PinMismatch)
                verify_.Problem = X509_verify_cert_error_string(verifyResult);
            Fail(TransportErrorKind::Tls, CertificateFailureMessage(endpoint_, verify_, detail));
        }
        Fail(TransportErrorKind::Tls, HandshakeFailureMessage(endpoint_, detail));
    }
}

// Checks for cancel and the deadline on each round. connecting picks which timeout the message
// names.
void SocketConnection::WaitReady(Wait what, int64_t deadline, bool connecting) {
    for (;;) {
        if (cancel_.Raised())
            Fail(TransportErrorKind::Cancelled, "The operation on the server " + endpoint_ + " was cancelled.");
        const int64_t remaining = deadline - NowMs();
        if (remaining <= 0) {
            if (connecting)
                Fail(TransportErrorKind::Timeout, "The server " + endpoint_ + " did not accept the connection within " +
                                                      SecondsText(target_.ConnectTimeoutMs) + ".");
            Fail(TransportErrorKind::Timeout,
                 "The server " + endpoint_ + " did not answer within " + SecondsText(target_.ReadTimeoutMs) + ".");
        }
        pollfd fds[2] = {{fd_, static_cast<short>(what == Wait::Read ? POLLIN : POLLOUT), 0},
                         {cancel_.WakeFd(), POLLIN, 0}};
        // Each poll waits at most 60 s, so the loop rechecks the deadline at least that often.
        const int rc = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(remaining, 60000)));
        if (rc < 0) {
            if (errno == EINTR) continue;
            Fail(TransportErrorKind::ConnectionLost,
                 std::string("Waiting for the server failed: ") + std::strerror(errno) + ".");
        }
        // A wake-up on the cancel descriptor fails only if the signal is still raised; otherwise
        // the wake-up is drained so the next poll does not return at once.
        if (fds[1].revents & POLLIN) {
            if (cancel_.Raised())
                Fail(TransportErrorKind::Cancelled, "The operation on the server " + endpoint_ + " was cancelled.");
            uint64_t stale = 0; // a wake-up left from a cancel that was already handled
            [[maybe_unused]] const ssize_t n = ::read(cancel_.WakeFd(), &stale, sizeof stale);
        }
        // Returns on any event, including an error or hang-up, so that the caller's next read or
        // write reports what went wrong.
        if (fds[0].revents != 0) return;
    }
}

size_t SocketConnection::ReadSome(char* buffer, size_t size) {
    // The deadline is set on each call, so ReadTimeoutMs limits each wait for data, not the whole
    // body.
    const int64_t deadline = NowMs() + target_.ReadTimeoutMs;
    for (;;) {
        if (cancel_.Raised())
            Fail(TransportErrorKind::Cancelled, "The operation on the server " + endpoint_ + " was cancelled.");
        if (ssl_) {
            size_t got = 0;
            int rc = 0;
            {
                SigPipeGuard guard;
                ERR_clear_error();
                rc = SSL_read_ex(ssl_, buffer, size, &got);
            }
            if (rc == 1) return got;
            const int error = SSL_get_error(ssl_, rc);
            // The peer's TLS close is returned as 0, the same as an orderly TCP close below, and
            // callers treat 0 as end of stream.
            if (error == SSL_ERROR_ZERO_RETURN) return 0;
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                WaitReady(error == SSL_ERROR_WANT_READ ? Wait::Read : Wait::Write, deadline, false);
                continue;
            }
            const std::string detail = TakeOpenSslErrors();
            Fail(TransportErrorKind::ConnectionLost, "The connection to the server " + endpoint_ + " was lost" +
                                                         (detail.empty() ? std::string() : " (" + detail + ")") + ".");
        }
        const ssize_t n = ::recv(fd_, buffer, size, 0);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitReady(Wait::Read, deadline, false);
            continue;
        }
        Fail(TransportErrorKind::ConnectionLost,
             "The connection to the server " + endpoint_ + " was lost: " + std::strerror(errno) + ".");
    }
}

void SocketConnection::WriteAll(std::string_view data) {
    if (fd_ < 0)
        throw TransportError(TransportErrorKind::ConnectionLost, "Not connected to the server " + endpoint_ + ".");
    size_t done = 0;
    while (done < data.size()) {
        if (cancel_.Raised())
            Fail(TransportErrorKind::Cancelled, "The operation on the server " + endpoint_ + " was cancelled.");
        // Recomputed on each round, so the timeout bounds each stall, not the whole send.
        const int64_t deadline = NowMs() + target_.ReadTimeoutMs;
        if (ssl_) {
            size_t written = 0;
            int rc = 0;
            {
                SigPipeGuard guard;
                ERR_clear_error();
                rc = SSL_write_ex(ssl_, data.data() + done, data.size() - done, &written);
            }
            if (rc == 1) {
                done += written;
                continue;
            }
            const int error = SSL_get_error(ssl_, rc);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                WaitReady(error == SSL_ERROR_WANT_READ ? Wait::Read : Wait::Write, deadline, false);
                continue;
            }
            const std::string detail = TakeOpenSslErrors();
            Fail(TransportErrorKind::ConnectionLost, "Sending to the server " + endpoint_ + " failed" +
                                                         (detail.empty() ? std::string() : " (" + detail + ")") + ".");
        }
        // MSG_NOSIGNAL keeps plain sockets from raising SIGPIPE without needing SigPipeGuard.
        const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WaitReady(Wait::Write, deadline, false);
            continue;
        }
        Fail(TransportErrorKind::ConnectionLost,
             "Sending to the server " + endpoint_ + " failed: " + std::strerror(errno) + ".");
    }
}

std::string SocketConnection::ReadLine(size_t maxLength) {
    for (;;) {
        // Scans only the unconsumed part of buffer_. The returned line keeps a trailing carriage
        // return if the peer sent one.
        const size_t lf = buffer_.find('\n', bufferPos_);
        if (lf != std::string::npos) {
            if (lf - bufferPos_ > maxLength) break;
            std::string line = buffer_.substr(bufferPos_, lf - bufferPos_);
            bufferPos_ = lf + 1;
            // Resets the buffer once it is fully consumed, so it does not grow across exchanges.
            if (bufferPos_ == buffer_.size()) {
                buffer_.clear();
                bufferPos_ = 0;
            }
            return line;
        }
        // With no line feed yet, gives up once more than maxLength bytes are waiting, so a peer
        // that never sends a newline cannot grow buffer_ without bound.
        if (buffer_.size() - bufferPos_ > maxLength) break;
        // Drops the consumed prefix before reading more, so buffer_ holds only unread bytes.
        if (bufferPos_ > 0) {
            buffer_.erase(0, bufferPos_);
            bufferPos_ = 0;
        }
        char chunk[16384];
        const size_t n = ReadSome(chunk, sizeof chunk);
        if (n == 0)
            Fail(TransportErrorKind::ConnectionLost,
                 "The server " + endpoint_ + " closed the connection before it answered.");
        buffer_.append(chunk, n);
    }
    Fail(TransportErrorKind::BadResponse,
         "The server " + endpoint_ + " sent a header line longer than " + std::to_string(maxLength) + " bytes.");
}

void SocketConnection::ReadExact(uint64_t count, const std::function<void(const char*, size_t)>& sink) {
    // Bytes already read ahead are handed over first. For example, with count 100000 and 300 bytes
    // buffered, sink gets 300, then 65536, then 34164.
    if (bufferPos_ < buffer_.size() && count > 0) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(count, buffer_.size() - bufferPos_));
        sink(buffer_.data() + bufferPos_, take);
        bufferPos_ += take;
        count -= take;
        if (bufferPos_ == buffer_.size()) {
            buffer_.clear();
            bufferPos_ = 0;
        }
    }
    char chunk[65536];
    while (count > 0) {
        // Asks for no more than is still owed, so it never reads past this body into whatever
        // follows.
        const size_t n = ReadSome(chunk, static_cast<size_t>(std::min<uint64_t>(count, sizeof chunk)));
        if (n == 0)
            Fail(TransportErrorKind::ConnectionLost,
                 "The server " + endpoint_ + " closed the connection in the middle of its answer.");
        sink(chunk, n);
        count -= n;
    }
}

// Reports true only when nothing is readable, or when what is readable is TLS handshake data
// alone.
bool SocketConnection::PeerOpen() {
    if (fd_ < 0 || cancel_.Raised()) return false;
    // Leftover buffered bytes mean the stream no longer lines up with request and response, so the
    // connection is reported as unusable.
    if (bufferPos_ < buffer_.size()) return false; // unread bytes: the exchange is out of step
    pollfd fd{fd_, POLLIN, 0};
    if (::poll(&fd, 1, 0) < 0) return false;
    if (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    if (!(fd.revents & POLLIN)) return true;
    if (ssl_) {
        // Handshake messages such as session tickets may be waiting; only data or a close counts.
        char probe = 0;
        size_t got = 0;
        int rc = 0;
        {
            SigPipeGuard guard;
            ERR_clear_error();
            rc = SSL_peek_ex(ssl_, &probe, 1, &got);
        }
        // A peeked byte is application data nobody asked for, so the connection is out of step.
        if (rc == 1) return false;
        const int error = SSL_get_error(ssl_, rc);
        ERR_clear_error();
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE;
    }
    char probe = 0;
    const ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    // recv returns 0 on a close and more than 0 on stray data, and both count as unusable; only
    // EAGAIN or EWOULDBLOCK means open and idle.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Safe to call repeatedly: each resource is freed only when present and then reset.
void SocketConnection::Close() noexcept {
    if (ssl_) {
        {
            SigPipeGuard guard;
            // SIGPIPE is blocked because SSL_shutdown may write to a peer that is already gone.
            SSL_shutdown(ssl_);
        }
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (context_) {
        SSL_CTX_free(context_);
        context_ = nullptr;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    // Clearing the buffer means bytes from an old connection are never read on a new one.
    buffer_.clear();
    bufferPos_ = 0;
    // Leaves no stale OpenSSL errors on this thread for a later TakeOpenSslErrors to pick up.
    ERR_clear_error();
}

} // namespace adrelon::transport
