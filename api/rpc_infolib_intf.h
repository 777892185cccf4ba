#pragma once
// The Info library of the server: state of the server.

#include <cstdint>
#include <functional>
#include <memory>

#include "api/rpc_events.h"
#include "api/rpc_infolib_types.h"
#include "rpc/vyn_rpcclient.h"

namespace adrelon::api::infolib {

// Calls go through a client the caller holds (not owned, not released). Errors pass on unchanged.
class TRpcInfo {
public:
    explicit TRpcInfo(rpc::TVynRpcClient& client) : client_(client) {}
    TRpcInfo(const TRpcInfo&) = delete;
    TRpcInfo& operator=(const TRpcInfo&) = delete;

    rpc::TVynRpcClient& Client() const { return client_; }

    // "RpcInfo.GetServerInfo". Never null.
    std::unique_ptr<TRpcServerInfo> GetServerInfo(bool advancedFields);

    // Server events.
    std::function<void(int64_t diskFree, int64_t diskSize, int64_t biggestTableSize)> OnServerStatusUpdated;
    std::function<void()> OnItemCountChanged;

    // Registers this facade's dispatchers with source (removed again when the facade goes away).
    void AttachEventSource(TRpcEventSource& source);
    TRpcEventSource* EventSource() const { return events_.Source(); }

private:
    rpc::TVynRpcClient& client_;
    rpc_detail::TRpcEventBinding events_{this};
};

} // namespace adrelon::api::infolib
