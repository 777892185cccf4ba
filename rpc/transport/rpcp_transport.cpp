/*
 * Runs the client side of each RPCP exchange: a one-line request header, an optional body or file,
 * then a one-line response header and a body of the length that header gives. Call, Upload and
 * Download each run inside Guarded, which checks for cancellation first and closes the connection
 * on any exception, so a failed exchange never leaves a half-read stream for the next one. Each
 * fills requestHeader_ with PrepareRequest and serializes it with RequestLine. It then calls
 * EnsureConnected, WriteAll and ReceiveResponseHeader, and ends with FinishExchange, which decides
 * whether the connection is kept. requestHeader_, responseHeader_ and connection_ are shared by
 * these steps, so only one operation may run at a time.
 */
#include "rpc/transport/rpcp_transport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/coding.h"
#include "rpc/transport/transfer_files.h"
#include "rpc/transport/transport_error.h"

namespace adrelon::transport {

namespace {

// Upload reads the file in pieces of this size, so a large file is never held in memory whole.
constexpr size_t kChunk = 65536;

} // namespace

// connection_ keeps a reference to cancel_; cancel_ is declared before connection_, so it is
// already constructed when this runs.
RpcpTransport::RpcpTransport() : connection_(cancel_) {}

RpcpTransport::~RpcpTransport() = default;

// Any exception closes the connection, because the position in the stream is then unknown. A
// CompressionError is rethrown as a BadResponse TransportError that names the server.
template <typename Operation> auto RpcpTransport::Guarded(Operation operation) -> decltype(operation()) {
    try {
        CheckNotCancelled();
        return operation();
    } catch (const TransportError& e) {
        connection_.Close();
        // Clearing the signal means one Cancel aborts one operation; without it every later
        // operation would fail at once in CheckNotCancelled.
        if (e.Kind() == TransportErrorKind::Cancelled) cancel_.Clear();
        throw;
    } catch (const common::CompressionError& e) {
        connection_.Close();
        throw TransportError(TransportErrorKind::BadResponse,
                             "The answer of the server " + EndpointText(UnbracketHost(settings_.Host), settings_.Port) +
                                 " could not be inflated: " + e.what());
    } catch (...) {
        connection_.Close();
        throw;
    }
}

// Runs before anything is sent, so a cancel raised between operations fails the next one without
// touching the socket.
void RpcpTransport::CheckNotCancelled() {
    if (!cancel_.Raised()) return;
    throw TransportError(TransportErrorKind::Cancelled,
                         "The operation on the server " + EndpointText(UnbracketHost(settings_.Host), settings_.Port) +
                             " was cancelled.");
}

void RpcpTransport::PrepareRequest(uint8_t kind, const std::string& method) {
    // Reset first so fields of an earlier request, such as the FileName of an upload, do not carry
    // into this one.
    requestHeader_.Reset();
    requestHeader_.Kind = kind;
    requestHeader_.Method = method;
    requestHeader_.Compressed = settings_.UseCompression;
    requestHeader_.KeepAlive = settings_.KeepAlive;
    requestHeader_.UserAgent = settings_.UserAgent();
    requestHeader_.Timeout = settings_.EffectiveReadTimeout();
    // Credentials go into the header only when authentication is switched on.
    if (settings_.UseAuthentication) {
        requestHeader_.Username = settings_.Username;
        requestHeader_.Password = settings_.Password;
    }
}

// The header is one text line ended by a line feed. It is built before connecting, so an
// unwritable header fails as Setup without opening a socket.
std::string RpcpTransport::RequestLine() {
    std::string line;
    if (!requestHeader_.Write(line)) throw TransportError(TransportErrorKind::Setup, "Invalid request header");
    line.push_back('\n');
    return line;
}

void RpcpTransport::EnsureConnected() {
    // A kept connection the server has closed meanwhile is replaced before anything is sent.
    if (connection_.IsOpen() && !connection_.PeerOpen()) connection_.Close();
    if (connection_.IsOpen()) return;
    // SocketConnection::Open also replaces a timeout of zero or less with its own default.
    ConnectionTarget target;
    target.Host = settings_.Host;
    target.Port = settings_.Port;
    target.UseTls = settings_.UseEncryption;
    target.Tls = settings_.Tls;
    target.ConnectTimeoutMs = settings_.EffectiveConnectTimeout();
    target.ReadTimeoutMs = settings_.EffectiveReadTimeout();
    connection_.Open(target);
}

void RpcpTransport::ReceiveResponseHeader() {
    const std::string line = connection_.ReadLine(kMaxRpcpHeaderLine);
    // Accepts only a line that parses and is of response kind; anything else is reported below.
    if (responseHeader_.Read(line) && responseHeader_.Kind == TVynRpcpHeader::kResponse) return;
    // Keep the fixed text first; then say who answered what, and what to check.
    std::string seen;
    // Quotes at most 40 bytes and turns non-printable bytes into dots. For example, the reply
    // "HTTP/1.1 400 Bad Request\r" is quoted as "HTTP/1.1 400 Bad Request.", which has no "..."
    // because it is under 40 bytes.
    for (const char c : line.substr(0, 40)) seen += c >= ' ' && c < 127 ? c : '.';
    const bool http = line.starts_with("HTTP/") || line.starts_with("<"); // a status line or an HTML page
    throw TransportError(
        TransportErrorKind::BadResponse,
        "Invalid response header: the server " + connection_.Endpoint() +
            " did not answer with an RPCP response header (received \"" + seen + (line.size() > 40 ? "..." : "") +
            "\"). " +
            (http ? "That port speaks HTTP: choose XML-RPC or JSON-RPC as the protocol, or use the server's RPCP port."
                  : "Check that port " + std::to_string(settings_.Port) +
                        " is the groupware server's RPCP port and that the protocol setting matches it."));
}

// Uses the server's own message when it sent one, else a generic text. The status code goes into
// the error either way.
void RpcpTransport::RaiseServerError() {
    std::string message = responseHeader_.Message;
    if (message.empty())
        message = "The server " + connection_.Endpoint() + " reported error " +
                  std::to_string(responseHeader_.StatusCode) + ".";
    throw TransportError(TransportErrorKind::Server, message, responseHeader_.StatusCode);
}

std::string RpcpTransport::ReadBody(uint64_t length) {
    // The limit is checked before any byte is read, so an oversized answer is refused without
    // buffering it. Guarded then closes the connection, which drops the unread body.
    if (length > settings_.MaxResponseSize)
        throw TransportError(TransportErrorKind::BadResponse,
                             "The answer of the server " + connection_.Endpoint() + " (" + std::to_string(length) +
                                 " bytes) is larger than the limit of " + std::to_string(settings_.MaxResponseSize) +
                                 " bytes.");
    std::string body;
    // Progress reports the running total received, from 0 up to length, in the pieces the
    // connection hands over.
    if (settings_.OnWorkBegin) settings_.OnWorkBegin(WorkMode::Read, static_cast<int64_t>(length));
    connection_.ReadExact(length, [&](const char* data, size_t size) {
        body.append(data, size);
        if (settings_.OnWork) settings_.OnWork(WorkMode::Read, static_cast<int64_t>(body.size()));
    });
    if (settings_.OnWorkEnd) settings_.OnWorkEnd();
    return body;
}

void RpcpTransport::FinishExchange() {
    // Kept only when the client asked for keep-alive and the response agreed; otherwise the next
    // operation reconnects.
    if (!settings_.KeepAlive || !responseHeader_.KeepAlive) connection_.Close();
}

std::string RpcpTransport::Call(const std::string& method, std::string_view body) {
    return Guarded([&] {
        // The header line and the body go out in one write; the body is copied once, into it.
        std::string compressed;
        // The request body is deflated when compression is on; the response is inflated only when
        // its own header says so.
        if (settings_.UseCompression) compressed = common::CompressString(body);
        const std::string_view payload = settings_.UseCompression ? std::string_view(compressed) : body;
        PrepareRequest(TVynRpcpHeader::kCallRequest, method);
        requestHeader_.ContentLength = static_cast<uint32_t>(payload.size());
        if (payload.size() > 0x7FFFFFFFu)
            throw TransportError(TransportErrorKind::Setup, "The request is too large to send.");
        // Built before EnsureConnected, so a header error costs no connection.
        std::string message = RequestLine();
        EnsureConnected();
        message.reserve(message.size() + payload.size());
        message.append(payload);
        connection_.WriteAll(message);
        ReceiveResponseHeader();
        // Any status but 200 throws here, and Guarded's close drops the response body that was not
        // read.
        if (responseHeader_.StatusCode != 200) RaiseServerError();
        std::string result;
        // A ContentLength of zero gives an empty result without reading.
        if (responseHeader_.ContentLength > 0) {
            result = ReadBody(responseHeader_.ContentLength);
            // Inflation is capped at MaxResponseSize, so the limit covers the inflated size as
            // well as the size on the wire.
            if (responseHeader_.Compressed) result = common::DecompressString(result, settings_.MaxResponseSize);
        }
        FinishExchange();
        return result;
    });
}

void RpcpTransport::Upload(const std::string& query, const std::string& fileName, bool convert,
                           common::TDateTime created, bool antivirus) {
    Guarded([&] {
        const std::string q = BuildUploadQuery(query, convert, created, antivirus);
        // PrepareUploadSource receives the compression flag and DataDirectory; ContentLength is
        // the size of the file it names, taken before sending.
        const UploadSource upload = PrepareUploadSource(fileName, settings_.UseCompression, settings_.DataDirectory);
        const std::string& source = upload.Name;
        const uint64_t size = RegularFileSize(source);
        // Keeps the size within a signed 32-bit range before it is stored in the 32-bit
        // ContentLength.
        if (size > 0x7FFFFFFFu)
            throw TransportError(TransportErrorKind::Setup, "The file \"" + fileName + "\" is too large to upload.");
        PrepareRequest(TVynRpcpHeader::kUploadRequest, q);
        requestHeader_.FileName = FileBaseName(fileName);
        requestHeader_.ContentLength = static_cast<uint32_t>(size);
        const std::string line = RequestLine();
        // O_CLOEXEC keeps the descriptor out of child processes; Closer closes it on every way
        // out, including a throw.
        const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw TransportError(TransportErrorKind::File, "File \"" + fileName + "\" does not exist");
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        EnsureConnected();
        connection_.WriteAll(line);
        if (settings_.OnWorkBegin) settings_.OnWorkBegin(WorkMode::Write, static_cast<int64_t>(size));
        std::string chunk(kChunk, '\0');
        uint64_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::read(fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR) continue;
            // A read of zero before size bytes have gone out means the file ended early. That is
            // an error, because the header already promised size bytes.
            if (n <= 0)
                throw TransportError(TransportErrorKind::File,
                                     "Cannot read the file \"" + fileName + "\"" +
                                         (n < 0 ? ": " + std::string(std::strerror(errno)) : "") + ".");
            // take never exceeds what is still owed. For example, with size 70000 the first read
            // sends 65536 and the second sends 4464, even if the file has grown.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), size - sent));
            connection_.WriteAll(std::string_view(chunk.data(), take));
            sent += take;
            if (settings_.OnWork) settings_.OnWork(WorkMode::Write, static_cast<int64_t>(sent));
        }
        if (settings_.OnWorkEnd) settings_.OnWorkEnd();
        ReceiveResponseHeader();
        // Upload success is 204 only. Any response body is read and dropped below so that a kept
        // connection stays in step.
        if (responseHeader_.StatusCode != 204) RaiseServerError();
        if (responseHeader_.ContentLength > 0) ReadBody(responseHeader_.ContentLength);
        FinishExchange();
    });
}

DownloadResult RpcpTransport::Download(const std::string& query) {
    return Guarded([&] {
        PrepareRequest(TVynRpcpHeader::kDownloadRequest, query);
        const std::string line = RequestLine();
        // The folder is prepared before connecting, so a directory problem fails without network
        // traffic.
        const std::string folder = PrepareDataDirectory(settings_.DataDirectory);
        EnsureConnected();
        connection_.WriteAll(line);
        ReceiveResponseHeader();
        if (responseHeader_.StatusCode != 200) RaiseServerError();
        DownloadResult result;
        // Only the base name of the server's file name is kept, with any directory part dropped.
        result.FileName = FileBaseName(responseHeader_.FileName);
        const uint64_t length = responseHeader_.ContentLength;
        // Checked before reading, so an oversized file is refused without writing any of it.
        if (length > settings_.MaxDownloadSize)
            throw TransportError(TransportErrorKind::BadResponse,
                                 "The file the server " + connection_.Endpoint() + " sends (" + std::to_string(length) +
                                     " bytes) is larger than the limit of " +
                                     std::to_string(settings_.MaxDownloadSize) + " bytes.");
        TransferFile received(folder);
        if (settings_.OnWorkBegin) settings_.OnWorkBegin(WorkMode::Read, static_cast<int64_t>(length));
        uint64_t count = 0;
        // The body goes straight into the file piece by piece and is never held in memory whole.
        connection_.ReadExact(length, [&](const char* data, size_t size) {
            received.Write(data, size);
            count += size;
            if (settings_.OnWork) settings_.OnWork(WorkMode::Read, static_cast<int64_t>(count));
        });
        received.CloseFile();
        if (settings_.OnWorkEnd) settings_.OnWorkEnd();
        // A compressed body is inflated into a second file in the same folder, capped at
        // MaxDownloadSize, and that file is the one handed to the caller.
        if (responseHeader_.Compressed) {
            TransferFile inflated(folder);
            InflateFileTo(received.Name(), inflated, settings_.MaxDownloadSize);
            inflated.CloseFile();
            result.TempFileName = inflated.Keep();
        } else {
            result.TempFileName = received.Keep();
        }
        FinishExchange();
        return result;
    });
}

// Does not wait: PeerOpen polls with a zero timeout.
bool RpcpTransport::Connected() { return connection_.IsOpen() && connection_.PeerOpen(); }

} // namespace adrelon::transport
