/*
 * Runs RPC calls, uploads and downloads over one reused libcurl easy handle. Each public operation
 * runs inside Guarded, fills a stack Exchange, calls Prepare to reset the handle and the
 * per-answer members, and then calls Perform to set the options, run curl_easy_perform and turn a
 * failure into a TransportError. After that, CheckMediaType and Inflated process the answer. The
 * Exchange is the user data of every libcurl callback: the callbacks store the body in memory or a
 * TransferFile, feed the request from memory or a descriptor, read status text, type and encoding
 * from the headers, and watch the cancel signal and the read timeout.
 */
#include "rpc/transport/http_transport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "common/coding.h"
#include "common/files.h"
#include "common/text.h"
#include "rpc/transport/socket_connection.h"
#include "rpc/transport/transport_error.h"

namespace adrelon::transport {

namespace {

// Media type of a file answer, also sent as Accept by Download.
constexpr std::string_view kOctetStream = "application/octet-stream";

// Steady clock, so the read timeout does not jump when the wall clock is changed.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// call_once runs curl_global_init once per process, even when several transports start at the same
// time.
void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// OnSslContext casts libcurl's context to an OpenSSL SSL_CTX, which is only valid when the TLS
// backend libcurl reports is OpenSSL. The result is false when no version info is available.
bool CurlUsesOpenSsl() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info && info->ssl_version && std::string_view(info->ssl_version).starts_with("OpenSSL");
}

// A text shorter than the prefix is false, so an empty Content-Type never matches a non-empty
// media type.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && common::SameText(text.substr(0, prefix.size()), prefix);
}

// Percent-encodes the bytes a request line may not carry; everything else stays.
std::string UrlSafe(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // '%' is not listed, so an already encoded query such as "a=%20" passes unchanged. '?', '&',
    // '=' and '/' also stay, which keeps the path and query structure.
    static constexpr std::string_view kUnsafe = "\"#<>\\^`{|} ";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Each refused byte becomes '%' followed by its high and low nibble in upper-case hex. For
        // example, a space (0x20) becomes %20 and the byte 0xC3 becomes %C3, so UTF-8 text is
        // encoded byte by byte.
        if (b < 0x20 || b >= 0x7F || kUnsafe.find(c) != std::string_view::npos) {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Owns the request header list and frees it when Perform returns, after curl_easy_perform is done
// with it. When an append fails, libcurl leaves the old list as it was, so Add throws and the
// destructor still frees what was built.
struct HeaderList {
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void Add(const std::string& header) {
        curl_slist* next = curl_slist_append(list, header.c_str());
        if (!next) throw std::bad_alloc();
        list = next;
    }
};

// Largest header block of an answer; a server's is well below 8 kB.
constexpr uint64_t kMaxHeaderBytes = 64 * 1024;

} // namespace

// Per-request state, living on the stack of the lambda that Guarded runs and outliving
// curl_easy_perform. The callbacks write their findings here, and Perform reads them to choose the
// error.
struct HttpTransport::Exchange {
    HttpTransport* owner = nullptr;
    // Request
    std::string accept;
    std::string contentType;
    // Only adds the Content-Encoding header; the body must already be compressed.
    bool deflated = false;
    bool post = false;
    // A view, so the buffer it names must stay alive until Perform returns.
    std::string_view body; // POST body held in memory
    size_t bodySent = 0;
    int sourceFd = -1; // or read from this file
    uint64_t sourceSize = 0;
    std::string query;
    // Answer
    std::string answer;           // kept in memory, or
    TransferFile* sink = nullptr; // written to this file
    // Byte cap on the answer body. OnWrite refuses the chunk that would pass it, and libcurl also
    // checks a declared Content-Length against it.
    uint64_t limit = 0;
    uint64_t received = 0;
    bool tooLarge = false;
    std::string responseContentType;
    std::string responseEncoding;
    uint64_t headerBytes = 0;   // of the current header block
    bool headerDone = false;    // its empty line arrived
    bool headerTooLong = false; // refused above kMaxHeaderBytes
    // Progress
    int64_t lastProgress = 0;
    // Starting at -1 makes the first progress call always count as movement, which resets
    // lastProgress.
    long long lastUp = -1;
    long long lastDown = -1;
    bool timedOut = false;
    bool cancelled = false;
    bool resendRefused = false;
    // Set once a total is known; OnWorkEnd is only called when OnWorkBegin was.
    bool workBegun = false;
    // libcurl writes its detailed message here; Perform prefers it to curl_easy_strerror when it
    // is not empty.
    char error[CURL_ERROR_SIZE] = {};

    // Returning fewer bytes than offered makes libcurl abort with CURLE_WRITE_ERROR. Exceptions
    // are caught because they must not cross the C callback. Example: limit 100, received 90,
    // chunk 20 gives 110 > 100, so tooLarge is set and nothing of the chunk is stored.
    static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Exchange*>(user);
        const size_t n = size * count;
        if (self->received + n > self->limit) {
            self->tooLarge = true;
            return 0;
        }
        self->received += n;
        try {
            if (self->sink) {
                self->sink->Write(data, n);
            } else {
                self->answer.append(data, n);
            }
        } catch (...) {
            return 0;
        }
        return n;
    }

    // A memory body is copied from where the last call stopped, up to the buffer size; a 10-byte
    // body with a 16-byte buffer copies 10 bytes, and the next call returns 0, which ends the
    // body. For a file, read returns 0 at its end, EINTR is retried and any other error aborts the
    // transfer.
    static size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
        auto* self = static_cast<Exchange*>(user);
        if (self->sourceFd < 0) {
            const size_t n = std::min(size * count, self->body.size() - self->bodySent);
            std::memcpy(buffer, self->body.data() + self->bodySent, n);
            self->bodySent += n;
            return n;
        }
        for (;;) {
            const ssize_t n = ::read(self->sourceFd, buffer, size * count);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) return CURL_READFUNC_ABORT;
        }
    }

    // libcurl rewinds the body only to send the request again on a fresh connection after a
    // kept one broke; the server may have acted on the first one, so that is refused.
    static int OnSeek(void* user, curl_off_t, int) {
        // The flag lets Perform report ConnectionLost instead of libcurl's generic send error.
        static_cast<Exchange*>(user)->resendRefused = true;
        return CURL_SEEKFUNC_FAIL;
    }

    // libcurl calls this once per header line, including the status line and the empty line that
    // ends a block. Returning a count other than n aborts the transfer.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Exchange*>(user);
        const size_t n = size * count;
        std::string_view line(data, n);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        // The count restarts at every status line, so each block, such as a 100 Continue followed
        // by the final answer, gets its own 64 kB budget.
        if (line.starts_with("HTTP/")) {
            self->headerBytes = 0;
            self->headerDone = false;
        }
        self->headerBytes += n;
        // The status line counts too; returning 0 aborts the transfer.
        if (self->headerBytes > kMaxHeaderBytes) {
            self->headerTooLong = true;
            return 0;
        }
        if (line.empty()) self->headerDone = true;
        if (line.starts_with("HTTP/")) {
            // A new status line starts a new header block (after 100 Continue, for instance).
            self->responseContentType.clear();
            self->responseEncoding.clear();
            // For "HTTP/1.1 404 Not Found", the first space is at 8 and the second at 12, so the
            // text is "Not Found". "HTTP/1.1 200" has no second space and gives empty text.
            const size_t first = line.find(' ');
            const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
            self->owner->statusText_ =
                second == std::string_view::npos ? std::string() : common::Trim(line.substr(second + 1));
            return n;
        }
        // Lines without a colon are skipped. Names compare case-insensitively, and a repeated
        // header replaces the earlier value.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return n;
        const std::string_view name = line.substr(0, colon);
        if (common::SameText(name, "Content-Type"))
            self->responseContentType = common::Trim(line.substr(colon + 1));
        else if (common::SameText(name, "Content-Encoding"))
            self->responseEncoding = common::Trim(line.substr(colon + 1));
        return n;
    }

    // libcurl calls this repeatedly, even while no data moves, and a nonzero return aborts the
    // transfer. Perform tells a cancel from a timeout by the flag set here.
    static int OnProgress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
        auto* self = static_cast<Exchange*>(user);
        HttpTransport& owner = *self->owner;
        if (owner.cancel_.Raised()) {
            self->cancelled = true;
            return 1;
        }
        const int64_t now = NowMs();
        if (upNow != self->lastUp || downNow != self->lastDown) {
            self->lastUp = upNow;
            self->lastDown = downNow;
            self->lastProgress = now;
            // Any download progress or known download total means the answer is arriving, so Read
            // is reported; until then the upload is reported as Write.
            const bool reading = downNow > 0 || downTotal > 0;
            const WorkMode mode = reading ? WorkMode::Read : WorkMode::Write;
            // OnWorkBegin fires once, with the first known total. A GET whose answer has no
            // declared length never begins work reporting.
            if (!self->workBegun && (upTotal > 0 || downTotal > 0)) {
                self->workBegun = true;
                if (owner.settings_.OnWorkBegin) owner.settings_.OnWorkBegin(mode, reading ? downTotal : upTotal);
            }
            if (self->workBegun && owner.settings_.OnWork) owner.settings_.OnWork(mode, reading ? downNow : upNow);
            return 0;
        }
        // The read timeout counts from the last byte that moved once the request is on its way.
        curl_off_t pretransfer = 0;
        // The pretransfer time stays zero until the connection is ready for the request, so
        // connecting is left to the connect timeout. With a read timeout of 30000 ms, a transfer
        // that moves no byte for more than 30000 ms after that is aborted with timedOut.
        curl_easy_getinfo(owner.curl_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
        if (pretransfer > 0 && now - self->lastProgress > owner.settings_.EffectiveReadTimeout()) {
            self->timedOut = true;
            return 1;
        }
        return 0;
    }

    // libcurl calls this with the SSL_CTX before the handshake. An exception cannot pass back into
    // libcurl, so its message is kept in tlsSetupError_ and CURLE_SSL_CERTPROBLEM is returned,
    // which Perform reports as a Setup error.
    static CURLcode OnSslContext(CURL*, void* context, void* user) {
        auto* self = static_cast<Exchange*>(user);
        HttpTransport& owner = *self->owner;
        try {
            ConfigureTlsContext(static_cast<SSL_CTX*>(context), owner.settings_.Tls, owner.verify_);
            return CURLE_OK;
        } catch (const std::exception& e) {
            owner.tlsSetupError_ = e.what();
            return CURLE_SSL_CERTPROBLEM;
        }
    }
};

HttpTransport::HttpTransport(std::string path, std::string mediaType)
    : path_(std::move(path)), mediaType_(std::move(mediaType)) {
    // Port 80 is the one Url writes without a port number.
    settings_.Port = 80;
}

HttpTransport::~HttpTransport() { Disconnect(); }

// Cleaning up the handle also closes its kept connection; the next Prepare creates a new handle.
void HttpTransport::Disconnect() noexcept {
    if (curl_) {
        curl_easy_cleanup(curl_);
        curl_ = nullptr;
    }
}

std::string HttpTransport::EndpointText() const {
    return transport::EndpointText(UnbracketHost(settings_.Host), settings_.Port);
}

std::string HttpTransport::Url(std::string_view query) const {
    std::string url;
    if (settings_.UseEncryption) {
        url = "https://" + settings_.Host + ":" + std::to_string(settings_.Port) + "/";
    } else if (settings_.Port == 80) {
        url = "http://" + settings_.Host + "/";
    } else {
        url = "http://" + settings_.Host + ":" + std::to_string(settings_.Port) + "/";
    }
    return url + UrlSafe(path_) + UrlSafe(query);
}

// A cancel raised between operations fails the next one before any network work. Any exception
// drops the connection, so the next call starts fresh. Only a Cancelled error clears the signal,
// so a Raise that arrives during an operation that fails for another reason still cancels the next
// one.
template <typename Operation> auto HttpTransport::Guarded(Operation operation) -> decltype(operation()) {
    try {
        if (cancel_.Raised())
            throw TransportError(TransportErrorKind::Cancelled,
                                 "The operation on the server " + EndpointText() + " was cancelled.");
        auto result = operation();
        if (!settings_.KeepAlive) Disconnect();
        return result;
    } catch (const TransportError& e) {
        Disconnect();
        if (e.Kind() == TransportErrorKind::Cancelled) cancel_.Clear();
        throw;
    } catch (const common::CompressionError& e) {
        Disconnect();
        throw TransportError(TransportErrorKind::BadResponse,
                             "The answer of the server " + EndpointText() + " could not be inflated: " + e.what(),
                             static_cast<int32_t>(status_));
    } catch (...) {
        Disconnect();
        throw;
    }
}

// Runs at the start of every operation, before Perform. It checks the settings, creates the handle
// on first use and clears the status, status text, TLS setup message and verify state, so errors
// never show a previous operation's values.
void HttpTransport::Prepare(Exchange& exchange) {
    GlobalInit();
    exchange.owner = this;
    if (settings_.Host.empty()) throw TransportError(TransportErrorKind::Setup, "No server host is set.");
    if (settings_.UseEncryption) {
        if (!CurlUsesOpenSsl())
            throw TransportError(TransportErrorKind::Setup, "HTTPS needs libcurl built with OpenSSL.");
        if (!settings_.Tls.PinnedSha256.empty()) NormalizeFingerprint(settings_.Tls.PinnedSha256);
    }
    if (!curl_) {
        curl_ = curl_easy_init();
        if (!curl_) throw TransportError(TransportErrorKind::Setup, "Cannot set up the HTTP client.");
    }
    // Everything the previous operation set is cleared; the kept connection stays.
    curl_easy_reset(curl_);
    status_ = 0;
    statusText_.clear();
    tlsSetupError_.clear();
    verify_ = TlsVerifyState{};
}

// Sets every option anew, because Prepare reset them, and runs the request synchronously; url and
// headers stay alive until it returns. On failure, the flags set by the callbacks are checked
// before the code, because after a callback abort libcurl's code alone does not say why.
void HttpTransport::Perform(Exchange& exchange) {
    CURL* c = curl_;
    const std::string url = Url(exchange.query);
    HeaderList headers;
    headers.Add("User-Agent: " + settings_.UserAgent());
    headers.Add("Accept: " + exchange.accept);
    if (!exchange.contentType.empty()) headers.Add("Content-Type: " + exchange.contentType);
    if (exchange.deflated) headers.Add("Content-Encoding: deflate");
    if (settings_.KeepAlive) headers.Add("Connection: keep-alive");
    // An empty Expect header stops libcurl from announcing 100-continue and waiting before it
    // sends a POST body.
    headers.Add("Expect:");

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // An empty proxy string turns off proxies, including those named in environment variables.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    // Redirects are not followed; a 3xx answer is handled like any other answer.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The raw deflate body is kept; Inflated or InflateFileTo inflate it under their own size
    // bound.
    curl_easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, exchange.error);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.EffectiveConnectTimeout()));
    // Lets libcurl refuse an answer whose declared Content-Length passes the limit, with
    // CURLE_FILESIZE_EXCEEDED.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.limit));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Exchange::OnWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Exchange::OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Exchange::OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &exchange);
    if (settings_.UseAuthentication) {
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(c, CURLOPT_USERNAME, settings_.Username.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, settings_.Password.c_str());
    }
    if (settings_.UseEncryption) {
        const bool pinned = !settings_.Tls.PinnedSha256.empty();
        // With a pin, the verify callback accepts exactly the pinned certificate instead.
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, pinned ? 0L : 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, pinned ? 0L : 2L);
        // TLS 1.2 is the lowest version accepted.
        curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
        curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &Exchange::OnSslContext);
        curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &exchange);
    }
    if (exchange.post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &Exchange::OnRead);
        curl_easy_setopt(c, CURLOPT_READDATA, &exchange);
        curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &Exchange::OnSeek);
        curl_easy_setopt(c, CURLOPT_SEEKDATA, &exchange);
        // The length is given up front, so libcurl sends a Content-Length header rather than
        // chunked encoding.
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(exchange.sourceFd >= 0 ? exchange.sourceSize : exchange.body.size()));
    } else {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    }

    // Starts the read-timeout clock before the transfer, in case no progress call reports
    // movement.
    exchange.lastProgress = NowMs();
    const CURLcode rc = curl_easy_perform(c);
    // The status is read even on failure, so the errors below carry it; it is 0 when no answer
    // came.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status_);
    if (exchange.workBegun && settings_.OnWorkEnd) settings_.OnWorkEnd();
    if (rc == CURLE_OK) return;

    const std::string endpoint = EndpointText();
    const std::string detail = exchange.error[0] ? exchange.error : curl_easy_strerror(rc);
    using K = TransportErrorKind;
    if (exchange.cancelled)
        throw TransportError(K::Cancelled, "The operation on the server " + endpoint + " was cancelled.");
    if (exchange.timedOut)
        throw TransportError(K::Timeout, "The server " + endpoint + " did not answer within " +
                                             std::to_string(settings_.EffectiveReadTimeout()) + " ms.");
    if (exchange.resendRefused)
        throw TransportError(K::ConnectionLost, "The connection to the server " + endpoint +
                                                    " broke before it answered. The request was not sent again, "
                                                    "since the server may already have carried it out.");
    // libcurl gives up on a single header line above 100 kB with "Out of memory".
    if (exchange.headerTooLong || (rc == CURLE_OUT_OF_MEMORY && !exchange.headerDone))
        throw TransportError(K::BadResponse,
                             "The server " + endpoint + " sent an HTTP header longer than " +
                                 std::to_string(kMaxHeaderBytes) +
                                 " bytes without ending it, where an answer of type " + mediaType_ +
                                 " was expected. Check that the host and port " + std::to_string(settings_.Port) +
                                 " belong to the groupware server and that the protocol setting matches the port.",
                             static_cast<int32_t>(status_));
    // Covers both OnWrite's refusal and libcurl's own Content-Length check.
    if (exchange.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
        throw TransportError(K::BadResponse,
                             "The answer of the server " + endpoint + " is larger than the limit of " +
                                 std::to_string(exchange.limit) + " bytes.",
                             static_cast<int32_t>(status_));
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        throw TransportError(K::Connect, "Cannot find the server \"" + UnbracketHost(settings_.Host) + "\" (" + detail +
                                             "). Check the host name.");
    case CURLE_COULDNT_CONNECT:
        throw TransportError(K::Connect, "Cannot connect to the server " + endpoint + " (" + detail +
                                             "). Check the host, the port and that the server is running.");
    case CURLE_OPERATION_TIMEDOUT:
        throw TransportError(K::Timeout, "The server " + endpoint + " did not accept the connection within " +
                                             std::to_string(settings_.EffectiveConnectTimeout()) + " ms.");
    case CURLE_PEER_FAILED_VERIFICATION:
        // verify_ holds what the verify callback saw during the handshake, for the message.
        throw TransportError(K::Tls, CertificateFailureMessage(endpoint, verify_, detail));
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        // A recorded setup message means OnSslContext failed, so the cause is the settings and not
        // the server.
        throw TransportError(tlsSetupError_.empty() ? K::Tls : K::Setup,
                             tlsSetupError_.empty() ? HandshakeFailureMessage(endpoint, detail) : tlsSetupError_);
    case CURLE_SSL_CONNECT_ERROR:
        if (verify_.PinMismatch || !verify_.Problem.empty())
            throw TransportError(K::Tls, CertificateFailureMessage(endpoint, verify_, detail));
        throw TransportError(K::Tls, HandshakeFailureMessage(endpoint, detail));
    default: break;
    }
    // These checks catch TLS setup and pin results that ended in any other libcurl code.
    if (!tlsSetupError_.empty()) throw TransportError(K::Setup, tlsSetupError_);
    if (verify_.PinMismatch) throw TransportError(K::Tls, CertificateFailureMessage(endpoint, verify_, detail));
    // With a sink and no size refusal, a write error means writing the file failed.
    if (rc == CURLE_WRITE_ERROR && exchange.sink)
        throw TransportError(K::File, "Cannot write the downloaded file (" + detail + ").");
    throw TransportError(K::ConnectionLost, "The HTTP request to the server " + endpoint + " failed (" + detail + ").");
}

// A prefix match, so parameters are allowed: "text/xml; charset=utf-8" passes for text/xml, while
// "text/html" fails.
void HttpTransport::CheckMediaType(const Exchange& exchange) const {
    if (!StartsWithNoCase(exchange.responseContentType, mediaType_))
        throw TransportError(
            TransportErrorKind::BadResponse,
            "Invalid response content type. Server message: " + statusText_ + ". The server " + EndpointText() +
                " answered with \"" +
                (exchange.responseContentType.empty() ? std::string("no type") : exchange.responseContentType) +
                "\" where \"" + mediaType_ +
                "\" was expected. Check that the host, the port and the protocol setting name the "
                "groupware server's " +
                (mediaType_ == "text/xml" ? "XML-RPC" : "JSON-RPC") + " service.",
            static_cast<int32_t>(status_));
}

// Only the encoding "deflate", in any case, is inflated; any other encoding passes unchanged.
// MaxResponseSize is handed to DecompressString.
std::string HttpTransport::Inflated(const Exchange& exchange, std::string body) const {
    if (!common::SameText(exchange.responseEncoding, "deflate")) return body;
    return common::DecompressString(body, settings_.MaxResponseSize);
}

std::string HttpTransport::Call(std::string_view body) {
    return Guarded([&] {
        Exchange exchange;
        Prepare(exchange);
        // The body is sent from the caller's buffer unless it is compressed first.
        std::string compressed;
        // compressed lives in the lambda until Perform returns, so the view in exchange.body stays
        // valid.
        if (settings_.UseCompression) compressed = common::CompressString(body);
        exchange.post = true;
        exchange.body = settings_.UseCompression ? std::string_view(compressed) : body;
        exchange.accept = mediaType_ + "; charset=utf-8";
        exchange.contentType = mediaType_ + "; charset=utf-8";
        exchange.deflated = settings_.UseCompression;
        exchange.limit = settings_.MaxResponseSize;
        Perform(exchange);
        CheckMediaType(exchange);
        return Inflated(exchange, std::move(exchange.answer));
    });
}

std::string HttpTransport::Upload(const std::string& query, const std::string& fileName, bool convert,
                                  common::TDateTime created, bool antivirus) {
    return Guarded([&] {
        Exchange exchange;
        Prepare(exchange);
        exchange.query = BuildUploadQuery(query, convert, created, antivirus);
        const UploadSource upload = PrepareUploadSource(fileName, settings_.UseCompression, settings_.DataDirectory);
        const std::string& source = upload.Name;
        // The size is taken from the name before opening; it becomes the POST length.
        exchange.sourceSize = RegularFileSize(source);
        exchange.sourceFd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (exchange.sourceFd < 0)
            throw TransportError(TransportErrorKind::File, "File \"" + fileName + "\" does not exist");
        // Closes the descriptor on every path out of the lambda, including an exception from
        // Perform.
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{exchange.sourceFd};
        exchange.post = true;
        exchange.accept = mediaType_;
        exchange.contentType = "application/octet-stream; name=\"" + common::UrlEncode(FileBaseName(fileName)) + "\"";
        exchange.deflated = settings_.UseCompression;
        exchange.limit = settings_.MaxResponseSize;
        Perform(exchange);
        // A 204 answer has no body, so its media type is not checked.
        if (status_ == 204) return std::string();
        CheckMediaType(exchange);
        return Inflated(exchange, std::move(exchange.answer));
    });
}

// The answer always goes to a TransferFile on disk, whatever its type, so a large file never sits
// in memory. Its Content-Type then decides between a file and an RPC answer.
HttpDownloadResult HttpTransport::Download(const std::string& query) {
    return Guarded([&] {
        Exchange exchange;
        Prepare(exchange);
        const std::string folder = PrepareDataDirectory(settings_.DataDirectory);
        TransferFile received(folder);
        exchange.query = query;
        exchange.accept = std::string(kOctetStream);
        exchange.sink = &received;
        // MaxDownloadSize bounds what is received; an RPC answer is checked against
        // MaxResponseSize afterwards.
        exchange.limit = settings_.MaxDownloadSize;
        Perform(exchange);
        received.CloseFile();
        HttpDownloadResult result;
        if (StartsWithNoCase(exchange.responseContentType, kOctetStream)) {
            result.IsFile = true;
            // For the type application/octet-stream; name="a%20b.txt", the text after name= is
            // "a%20b.txt" in quotes; the quotes are stripped and the rest is decoded to "a b.txt".
            // An unquoted value is kept as it is, and with no name= the query is used.
            std::string name = query;
            const size_t at = exchange.responseContentType.find("name=");
            if (at != std::string::npos) {
                name = common::Trim(std::string_view(exchange.responseContentType).substr(at + 5));
                if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                    name = common::UrlDecode(std::string_view(name).substr(1, name.size() - 2));
            }
            result.FileName = FileBaseName(name);
            // A deflated file is inflated into a second temporary file bounded by MaxDownloadSize;
            // only the file whose Keep is called is handed to the caller.
            if (common::SameText(exchange.responseEncoding, "deflate")) {
                TransferFile inflated(folder);
                InflateFileTo(received.Name(), inflated, settings_.MaxDownloadSize);
                inflated.CloseFile();
                result.TempFileName = inflated.Keep();
            } else {
                result.TempFileName = received.Keep();
            }
            return result;
        }
        CheckMediaType(exchange);
        // The file was accepted up to MaxDownloadSize, but an RPC answer must also fit
        // MaxResponseSize before it is loaded into memory.
        if (exchange.received > settings_.MaxResponseSize)
            throw TransportError(TransportErrorKind::BadResponse,
                                 "The answer of the server " + EndpointText() + " is larger than the limit of " +
                                     std::to_string(settings_.MaxResponseSize) + " bytes.",
                                 static_cast<int32_t>(status_));
        result.ResponseBody = Inflated(exchange, common::LoadFileToString(received.Name()));
        return result;
    });
}

bool HttpTransport::Connected() {
    if (!curl_) return false;
    curl_socket_t socket = CURL_SOCKET_BAD;
    // No active socket means the handle holds no open connection.
    if (curl_easy_getinfo(curl_, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD) return false;
    // A peer that closed its side shows as RDHUP. Over TLS, records such as session tickets
    // may wait unread on a live connection; over plain HTTP anything readable is out of step.
    pollfd fd{socket, static_cast<short>(POLLIN | POLLRDHUP), 0};
    // A zero timeout, so the check never waits.
    if (::poll(&fd, 1, 0) < 0) return false;
    if (fd.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) return false;
    // Example: on plain HTTP, a byte waiting between requests makes this false.
    return settings_.UseEncryption || !(fd.revents & POLLIN);
}

} // namespace adrelon::transport
