#pragma once
// The part the two HTTP clients share: one request envelope per call, POSTed to the
// endpoint path with the encoding's media type, the answer checked for the server's error
// by the encoding's error reader. TVynXmlRpcClient and TVynJsonClient differ only in the
// encoding, the path, the media type, the envelope and the error reader.

#include <cstdint>
#include <string>
#include <string_view>

#include "rpc/transport/http_transport.h"
#include "rpc/vyn_rpcclient.h"

namespace adrelon::rpc {

class HttpRpcClient : public TVynRpcClient {
public:
    ~HttpRpcClient() override;

    // Port defaults to 80; UseEncryption selects HTTPS.
    transport::TransportSettings& Settings() override { return http_.Settings(); }
    TVynRpcFormat Format() const override { return format_; }

    // Returns the answer text (inflated). Raises the server's error (700 rule) when the
    // answer carries one; EVynRpcError with the HTTP status when the status is not 2xx, or
    // when a 2xx answer has the wrong media type; EVynRpcError with code 0 when the network
    // fails. A malformed 2xx answer raises the encoding's parse error.
    std::string Call(const std::string& method, std::string_view params) override;
    // As Call, then the answer loaded; a 2xx answer is checked and loaded in one pass where the
    // encoding can (CheckAndLoad).
    void CallInto(const std::string& method, std::string_view params, TVynRpcParameters& result) override;
    // Success is status 204, or an RPC answer without error.
    void Upload(const std::string& query, const std::string& fileName, bool convert, common::TDateTime created,
                bool antivirus) override;
    // An "application/octet-stream" answer is the file; anything else is an RPC answer whose
    // error is raised (an answer without error is "no file" and an error too).
    DownloadedFile Download(const std::string& query) override;
    bool Connected() override { return http_.Connected(); }
    void Cancel() override { http_.Cancel(); }
    void Disconnect() override { http_.Disconnect(); }

    // The endpoint path, relative to the server root ("xmlrpc/", "json/").
    const std::string& Path() const { return http_.Path(); }
    // The URL an operation with this query goes to.
    std::string Url(std::string_view query = {}) const { return http_.Url(query); }

protected:
    HttpRpcClient(TVynRpcFormat format, std::string path, std::string mediaType);

    // The request envelope of a call around the saved parameter record.
    virtual std::string BuildRequest(std::string_view method, std::string_view params) const = 0;
    // The error reader: raises the error the answer reports (through RaiseServerError) and
    // returns when it reports none. A malformed answer raises the encoding's parse error.
    virtual void RaiseResponseError(std::string_view answer) const = 0;
    // Checks a 2xx answer for the server's error and loads it into result in one pass, raising
    // what RaiseResponseError and then loading would raise. False when the encoding does not
    // (the default): the answer is then checked and loaded apart.
    virtual bool CheckAndLoad(std::string_view answer, TVynRpcParameters& result) const;

    // Raises the RPC error of a code and message the server reported (700 rule); an empty
    // message is replaced by one that names the code.
    [[noreturn]] void RaiseServerError(int64_t code, const std::string& message) const;

private:
    // Runs a transport operation; its failures become RPC errors.
    template <typename Operation> auto Exchange(Operation operation) -> decltype(operation());
    void CheckAnswer(std::string_view answer);
    [[noreturn]] void RaiseStatus();
    std::string Endpoint() const;

    TVynRpcFormat format_;
    transport::HttpTransport http_;
};

} // namespace adrelon::rpc
