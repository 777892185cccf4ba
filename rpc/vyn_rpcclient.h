#pragma once
// The RPC client interface: moves one encoded request to the groupware server and brings
// back the response text, or raises the server's error as EVynRpcError/EVynRpcUserError.
// The facades call only this interface; the client manager makes, pools and cancels clients.
//
// Implementations: TVynRpcpClient (TVynRpcFormat::rfBinary over RPCP), TVynXmlRpcClient (TVynRpcFormat::rfXmlRpc over
// HTTP(S)), TVynJsonClient (TVynRpcFormat::rfJsonRpc over HTTP(S)).

#include <string>
#include <string_view>

#include "common/datetime.h"
#include "rpc/transport/transport_settings.h"
#include "rpc/vyn_rpcitem.h"

namespace adrelon::rpc {

// A file fetched from the server.
struct DownloadedFile {
    std::string TempFileName; // a new private temporary file, owned by the caller from now on
    std::string FileName;     // the base name the server sent
};

class TVynRpcClient {
public:
    virtual ~TVynRpcClient() = default;
    TVynRpcClient(const TVynRpcClient&) = delete;
    TVynRpcClient& operator=(const TVynRpcClient&) = delete;

    // Connection settings; set by the client manager before the first operation, read at the
    // start of every operation. Owner thread only.
    virtual transport::TransportSettings& Settings() = 0;
    // The record encoding this client carries.
    virtual TVynRpcFormat Format() const = 0;

    // Sends one call: params is the parameter record saved with Format(). Returns the
    // response text for LoadFrom(Format(), text, 1).
    virtual std::string Call(const std::string& method, std::string_view params) = 0;
    // Sends one call and loads the answer into result (only Return). Errors as Call; an answer
    // that cannot be loaded throws AdrelonError with the loader's message followed by the
    // server, the call and what to check. By default Call, then LoadAnswer; a client whose
    // encoding checks and loads an answer in one pass does both at once.
    virtual void CallInto(const std::string& method, std::string_view params, TVynRpcParameters& result);
    // Sends a file to the server-side target query.
    virtual void Upload(const std::string& query, const std::string& fileName, bool convert, common::TDateTime created,
                        bool antivirus) = 0;
    // Fetches a file into a new private temporary file; on failure none is left behind.
    virtual DownloadedFile Download(const std::string& query) = 0;
    // Whether the kept connection is still usable; never waits, never throws.
    virtual bool Connected() = 0;
    // From any thread: the running or next operation fails promptly. Never frees anything.
    virtual void Cancel() = 0;
    // Owner thread: closes the connection; the next operation connects afresh.
    virtual void Disconnect() = 0;

protected:
    TVynRpcClient() = default;

    // Loads an answer to method into result; a load error raised as CallInto says.
    void LoadAnswer(TVynRpcParameters& result, std::string_view answer, std::string_view method);
};

} // namespace adrelon::rpc
