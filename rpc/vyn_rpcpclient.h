#pragma once
// The binary RPCP protocol over one kept TCP or TLS connection: records in TVynRpcFormat::rfBinary, each
// call a request header line plus body answered by a response header line plus body. The
// server's errors come in the response header's StatusCode and Message.

#include "rpc/transport/rpcp_transport.h"
#include "rpc/vyn_rpcclient.h"

namespace adrelon::rpc {

class TVynRpcpClient : public TVynRpcClient {
public:
    TVynRpcpClient() = default;
    ~TVynRpcpClient() override = default;

    // Port defaults to 9000; UseEncryption selects TLS.
    transport::TransportSettings& Settings() override { return rpcp_.Settings(); }
    TVynRpcFormat Format() const override { return TVynRpcFormat::rfBinary; }

    // Returns the answer body (inflated; empty when the server sent none). A StatusCode
    // other than 200 raises the server's error (700 rule); network failures and malformed
    // answers raise EVynRpcError with code 0.
    std::string Call(const std::string& method, std::string_view params) override;
    // Only StatusCode 204 is success.
    void Upload(const std::string& query, const std::string& fileName, bool convert, common::TDateTime created,
                bool antivirus) override;
    DownloadedFile Download(const std::string& query) override;
    bool Connected() override { return rpcp_.Connected(); }
    void Cancel() override { rpcp_.Cancel(); }
    void Disconnect() override { rpcp_.Disconnect(); }

    // The header of the last response, for inspection.
    const transport::TVynRpcpHeader& ResponseHeader() const { return rpcp_.ResponseHeader(); }

private:
    transport::RpcpTransport rpcp_;
};

} // namespace adrelon::rpc
