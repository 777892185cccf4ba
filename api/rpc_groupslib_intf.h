#pragma once
// The Groups library of the server: the group tree.

#include <cstdint>
#include <functional>
#include <memory>

#include "api/rpc_events.h"
#include "api/rpc_groupslib_types.h"
#include "rpc/vyn_rpcclient.h"

namespace adrelon::api::groupslib {

// Calls go through a client the caller holds (not owned, not released). Errors pass on unchanged.
class TRpcGroups {
public:
    explicit TRpcGroups(rpc::TVynRpcClient& client) : client_(client) {}
    TRpcGroups(const TRpcGroups&) = delete;
    TRpcGroups& operator=(const TRpcGroups&) = delete;

    rpc::TVynRpcClient& Client() const { return client_; }

    // "RpcGroups.GetList": every group the user sees. Never null.
    std::unique_ptr<TRpcGroupList> GetList(bool advancedFields);

    // Server event. Objects passed to the handler are freed when it returns.
    std::function<void(int32_t id, const TRpcLockData& lockData)> OnLockStateChanged;

    // Registers this facade's dispatchers with source (removed again when the facade goes away).
    void AttachEventSource(TRpcEventSource& source);
    TRpcEventSource* EventSource() const { return events_.Source(); }

private:
    rpc::TVynRpcClient& client_;
    rpc_detail::TRpcEventBinding events_{this};
};

} // namespace adrelon::api::groupslib
