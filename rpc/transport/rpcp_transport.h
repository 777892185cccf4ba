#pragma once
// RPCP exchanges over one kept TCP or TLS connection: a call sends an encoded parameter
// record and returns the encoded answer; uploads and downloads move files. The record
// encoding is the caller's business. One owning thread at a time; Cancel from any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/datetime.h"
#include "rpc/transport/cancel.h"
#include "rpc/transport/socket_connection.h"
#include "rpc/transport/transport_settings.h"
#include "rpc/transport/vyn_rpcpheader.h"

namespace adrelon::transport {

// The longest response header line accepted.
inline constexpr size_t kMaxRpcpHeaderLine = 65535;

struct DownloadResult {
    std::string TempFileName; // the received file, owned by the caller from now on
    std::string FileName;     // the name the server gave it, reduced to a base name
};

class RpcpTransport {
public:
    RpcpTransport();
    ~RpcpTransport();
    RpcpTransport(const RpcpTransport&) = delete;
    RpcpTransport& operator=(const RpcpTransport&) = delete;

    // Read at the start of every operation; Port defaults to 9000.
    TransportSettings& Settings() { return settings_; }
    const TransportSettings& Settings() const { return settings_; }

    // Sends one call (kind 3) with the encoded parameters and returns the response body,
    // inflated when the response says so. Throws TransportError: Server with the response's
    // StatusCode and Message when it is not 200, BadResponse "Invalid response header", ...
    std::string Call(const std::string& method, std::string_view body);

    // Sends a file (kind 2) to query?convert=..&antivirus=..[&created=..]. Only status 204
    // is success; any other status throws TransportError (Server) with that code.
    void Upload(const std::string& query, const std::string& fileName, bool convert, common::TDateTime created,
                bool antivirus);

    // Fetches a file (kind 1) into a new private file in DataDirectory.
    DownloadResult Download(const std::string& query);

    // Whether the kept connection is still usable (no waiting, never throws).
    bool Connected();
    // Any thread: the running operation, or else the next one, fails with Cancelled and
    // closes the connection. Never touches the socket.
    void Cancel() { cancel_.Raise(); }
    // Owner thread: closes the connection; the next operation connects afresh.
    void Disconnect() noexcept { connection_.Close(); }

    // The header of the last response, for inspection.
    const TVynRpcpHeader& ResponseHeader() const { return responseHeader_; }

private:
    void CheckNotCancelled();
    void PrepareRequest(uint8_t kind, const std::string& method);
    std::string RequestLine();
    void EnsureConnected();
    void ReceiveResponseHeader();
    [[noreturn]] void RaiseServerError();
    std::string ReadBody(uint64_t length);
    void FinishExchange();
    template <typename Operation> auto Guarded(Operation operation) -> decltype(operation());

    TransportSettings settings_;
    CancelSignal cancel_;
    SocketConnection connection_;
    TVynRpcpHeader requestHeader_;
    TVynRpcpHeader responseHeader_;
};

} // namespace adrelon::transport
