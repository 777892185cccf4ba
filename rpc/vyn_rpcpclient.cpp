/*
 * Client wrapper that forwards calls, uploads and downloads to rpcp_, running each through
 * WithRpcErrors.
 */
#include "rpc/vyn_rpcpclient.h"

#include <utility>

#include "rpc/transport_failure.h"

namespace adrelon::rpc {

std::string TVynRpcpClient::Call(const std::string& method, std::string_view params) {
    return WithRpcErrors([&] { return rpcp_.Call(method, params); });
}

void TVynRpcpClient::Upload(const std::string& query, const std::string& fileName, bool convert,
                            common::TDateTime created, bool antivirus) {
    WithRpcErrors([&] { rpcp_.Upload(query, fileName, convert, created, antivirus); });
}

DownloadedFile TVynRpcpClient::Download(const std::string& query) {
    transport::DownloadResult result = WithRpcErrors([&] { return rpcp_.Download(query); });
    // The download result's temporary and final file names are moved into the returned
    // DownloadedFile rather than copied.
    return DownloadedFile{std::move(result.TempFileName), std::move(result.FileName)};
}

} // namespace adrelon::rpc
