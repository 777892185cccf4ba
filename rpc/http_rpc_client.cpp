/*
 * Carries RPC calls and file transfers over HttpTransport and turns every failure into an RPC
 * error. Call and CallInto build the envelope with the subclass's BuildRequest and run the request
 * through Exchange, which converts transport exceptions. They then pass the answer to CheckAnswer,
 * which asks the subclass's RaiseResponseError for a reported error before falling back on the
 * HTTP status. Other AdrelonErrors raised while checking are rewrapped by RaiseUnreadableAnswer
 * with the settings, format, method and answer size. Status values come from the transport's last
 * request, so each check must run before the next request.
 */
#include "rpc/http_rpc_client.h"

#include <cstdio>
#include <utility>

#include "rpc/transport/socket_connection.h"
#include "rpc/transport_failure.h"
#include "rpc/vyn_rpcerror.h"

namespace adrelon::rpc {

namespace {

// Any 2xx counts, so 204 No Content is a success here too.
bool IsSuccessStatus(long status) { return status >= 200 && status < 300; }

} // namespace

HttpRpcClient::HttpRpcClient(TVynRpcFormat format, std::string path, std::string mediaType)
    : format_(format), http_(std::move(path), std::move(mediaType)) {}

HttpRpcClient::~HttpRpcClient() = default;

std::string HttpRpcClient::Endpoint() const {
    return transport::EndpointText(transport::UnbracketHost(http_.Settings().Host), http_.Settings().Port);
}

// Only an empty message is replaced with generated text naming the endpoint and the code.
void HttpRpcClient::RaiseServerError(int64_t code, const std::string& message) const {
    if (!message.empty()) RaiseRpcError(code, message);
    RaiseRpcError(code, "The server " + Endpoint() + " reported error " + std::to_string(code) + " without a message.");
}

void HttpRpcClient::RaiseStatus() {
    const long status = http_.LastStatus();
    std::string text = "The server " + Endpoint() + " answered with HTTP status " + std::to_string(status);
    if (!http_.LastStatusText().empty()) text += " (" + http_.LastStatusText() + ")";
    text += ".";
    // A 401 gets a hint about the credentials appended.
    if (status == 401) text += " Check the user name and the password.";
    throw EVynRpcError(text, static_cast<int32_t>(status));
}

template <typename Operation> auto HttpRpcClient::Exchange(Operation operation) -> decltype(operation()) {
    try {
        return operation();
    } catch (const transport::TransportError& e) {
        // An error status says more than the media type of its page.
        const long status = http_.LastStatus();
        // Only a BadResponse carrying a non-2xx status becomes a status error; every other
        // transport failure goes to RaiseTransportFailure.
        if (e.Kind() == transport::TransportErrorKind::BadResponse && status != 0 && !IsSuccessStatus(status))
            RaiseStatus();
        RaiseTransportFailure(e);
    }
}

// An answer of the right media type: the server's error if it reports one. A status other
// than 2xx is an error even when the body reports none or cannot be read.
void HttpRpcClient::CheckAnswer(std::string_view answer) {
    // On 2xx the body's reported error is the only possible failure, and returning means there was
    // none.
    if (IsSuccessStatus(http_.LastStatus())) {
        RaiseResponseError(answer);
        return;
    }
    // The connection is dropped before any error is raised for a non-2xx status.
    http_.Disconnect();
    // An error the body reports takes precedence over the status; an unreadable body is ignored
    // and the status is raised instead.
    try {
        RaiseResponseError(answer);
    } catch (const EVynRpcError&) {
        throw;
    } catch (const std::exception&) {
        // The body is no readable RPC answer; the status says what happened.
    }
    RaiseStatus();
}

std::string HttpRpcClient::Call(const std::string& method, std::string_view params) {
    const std::string request = BuildRequest(method, params);
    std::string answer = Exchange([&] { return http_.Call(request); });
    try {
        CheckAnswer(answer);
    } catch (const EVynRpcError&) {
        throw;
    } catch (const common::AdrelonError& e) {
        RaiseUnreadableAnswer(e, http_.Settings(), format_, method, answer.size());
    }
    return answer;
}

bool HttpRpcClient::CheckAndLoad(std::string_view, TVynRpcParameters&) const { return false; }

void HttpRpcClient::CallInto(const std::string& method, std::string_view params, TVynRpcParameters& result) {
    const std::string request = BuildRequest(method, params);
    const std::string answer = Exchange([&] { return http_.Call(request); });
    try {
        // The combined check-and-load is tried only on 2xx; the base version returns false, which
        // leads on to CheckAnswer and LoadAnswer.
        if (IsSuccessStatus(http_.LastStatus()) && CheckAndLoad(answer, result)) return;
        CheckAnswer(answer);
    } catch (const EVynRpcError&) {
        throw;
    } catch (const common::AdrelonError& e) {
        RaiseUnreadableAnswer(e, http_.Settings(), format_, method, answer.size());
    }
    // LoadAnswer runs outside the try, so its errors reach the caller without being rewrapped.
    LoadAnswer(result, answer, method);
}

void HttpRpcClient::Upload(const std::string& query, const std::string& fileName, bool convert,
                           common::TDateTime created, bool antivirus) {
    const std::string answer = Exchange([&] { return http_.Upload(query, fileName, convert, created, antivirus); });
    // A 204 is accepted without looking at the body.
    if (http_.LastStatus() == 204) return;
    CheckAnswer(answer);
}

DownloadedFile HttpRpcClient::Download(const std::string& query) {
    transport::HttpDownloadResult result = Exchange([&] { return http_.Download(query); });
    if (result.IsFile) {
        if (!IsSuccessStatus(http_.LastStatus())) {
            // The temporary file is removed before raising, so a failed download leaves no file
            // behind.
            std::remove(result.TempFileName.c_str());
            http_.Disconnect();
            RaiseStatus();
        }
        return DownloadedFile{std::move(result.TempFileName), std::move(result.FileName)};
    }
    // Raises any error the answer reports; an answer without an error falls through to the "no
    // file" error below.
    CheckAnswer(result.ResponseBody);
    throw EVynRpcError("The server " + Endpoint() + " sent no file for \"" + query + "\".",
                       static_cast<int32_t>(http_.LastStatus()));
}

} // namespace adrelon::rpc
