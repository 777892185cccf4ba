#pragma once
// RPC requests over HTTP or HTTPS with libcurl: one easy handle per transport, so a kept
// connection serves call after call. Compression is ours (zlib, announced as "deflate").
// The record encoding and the error reader of the answer are the caller's business. One
// owning thread at a time; Cancel from any thread.
//
// TLS: libcurl checks chain and host name against its default store; the SSL context
// callback raises the floor to TLS 1.2, adds the CA file, and records what it saw for the
// error message. A pinned fingerprint is the SHA-256 of the whole server certificate (not
// of its public key, which is what CURLOPT_PINNEDPUBLICKEY would pin): with a pin, libcurl's
// own checks are off and the verify callback accepts exactly that certificate, during the
// handshake, before any request (or password) is sent.
//
// A request is never sent twice: when a kept connection breaks after the request went out,
// libcurl would resend it on a fresh connection; the body cannot be rewound, so the
// operation fails instead, since the server may already have carried it out.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/datetime.h"
#include "rpc/transport/cancel.h"
#include "rpc/transport/tls.h"
#include "rpc/transport/transfer_files.h"
#include "rpc/transport/transport_settings.h"

typedef void CURL;

namespace adrelon::transport {

// What a download brought: a file, or an RPC answer (usually an error) for the caller's
// error reader.
struct HttpDownloadResult {
    bool IsFile = false;
    std::string TempFileName; // IsFile: the received file, owned by the caller from now on
    std::string FileName;     // IsFile: the name the server gave, reduced to a base name
    std::string ResponseBody; // !IsFile: the answer, inflated
};

class HttpTransport {
public:
    // path: the endpoint path ("xmlrpc/", "json/"); mediaType: of calls and answers
    // ("text/xml", "application/json"). The answer's Content-Type must begin with it.
    HttpTransport(std::string path, std::string mediaType);
    ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // Read at the start of every operation; Port defaults to 80.
    TransportSettings& Settings() { return settings_; }
    const TransportSettings& Settings() const { return settings_; }

    // The endpoint path, relative to the server root.
    const std::string& Path() const { return path_; }
    void SetPath(std::string path) { path_ = std::move(path); }

    // "https://host:port/" + path + query; "http://host/" + path + query on port 80.
    // Bytes not allowed in a URL are percent-encoded.
    std::string Url(std::string_view query = {}) const;

    // POSTs the encoded request and returns the answer body, inflated when it came with
    // Content-Encoding "deflate". A Content-Type that does not begin with the media type
    // throws TransportError (BadResponse) "Invalid response content type. Server message:
    // <status text>.", followed by the server, the type it sent and what to check, with the
    // HTTP status as its code. A header block above 64 kB is refused (BadResponse).
    std::string Call(std::string_view body);

    // POSTs a file to query?convert=..&antivirus=..[&created=..]. Returns the answer body
    // for the error reader, or empty text when the server answered 204.
    std::string Upload(const std::string& query, const std::string& fileName, bool convert, common::TDateTime created,
                       bool antivirus);

    // GETs query. An "application/octet-stream" answer is written to a new private file in
    // DataDirectory; anything else is an RPC answer, checked like a call's.
    HttpDownloadResult Download(const std::string& query);

    // Whether the kept connection is still open (no waiting, never throws).
    bool Connected();
    // Any thread: the running operation, or else the next one, fails with Cancelled.
    void Cancel() { cancel_.Raise(); }
    // Owner thread: drops the handle and its connection.
    void Disconnect() noexcept;

    // HTTP status and status text of the last answer.
    long LastStatus() const { return status_; }
    const std::string& LastStatusText() const { return statusText_; }

    struct Exchange; // per-request state shared with the libcurl callbacks

private:
    void Prepare(Exchange& exchange);
    void Perform(Exchange& exchange);
    void CheckMediaType(const Exchange& exchange) const;
    std::string Inflated(const Exchange& exchange, std::string body) const;
    std::string EndpointText() const;
    template <typename Operation> auto Guarded(Operation operation) -> decltype(operation());

    std::string path_;
    std::string mediaType_;
    TransportSettings settings_;
    CancelSignal cancel_;
    CURL* curl_ = nullptr;
    TlsVerifyState verify_;
    std::string tlsSetupError_;
    long status_ = 0;
    std::string statusText_;
};

} // namespace adrelon::transport
