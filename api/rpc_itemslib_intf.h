#pragma once
// The Items library of the server: creating, replacing, locking and unlocking items.

#include <cstdint>
#include <functional>

#include "api/rpc_events.h"
#include "api/rpc_itemslib_types.h"
#include "rpc/vyn_rpcclient.h"

namespace adrelon::api::itemslib {

// Calls go through a client the caller holds; the facade neither owns nor releases it and
// must not outlive it. Records passed in stay the caller's and are not changed. Every error
// (transport, server, loading) reaches the caller unchanged.
class TRpcItems {
public:
    explicit TRpcItems(rpc::TVynRpcClient& client) : client_(client) {}
    TRpcItems(const TRpcItems&) = delete;
    TRpcItems& operator=(const TRpcItems&) = delete;

    rpc::TVynRpcClient& Client() const { return client_; }

    // "RpcItems.New": the new item's ID. item.ID is left as it was.
    int32_t New(const TRpcDetailedItem& item, bool createLocked);
    // "RpcItems.Put": replaces the item with the ID item.ID as a whole (the caller holds its lock).
    void Put(const TRpcDetailedItem& item);
    // "RpcItems.Lock"; an item that no longer exists raises EVynRpcUserError 1000.
    void Lock(int32_t id);
    // "RpcItems.Unlock".
    void Unlock(int32_t id);

    // Server events. Objects passed to a handler are freed when it returns.
    std::function<void()> OnViewOptionChanged;
    std::function<void(int32_t id, const TRpcLockData& lockData)> OnViewOptionLockStateChanged;
    std::function<void(int32_t id, const TRpcReadingUserList& readingUsers)> OnReadingStateChanged;
    std::function<void(const rpc::TVynRpcIntegerArray& ids, const TRpcLockData& lockData)> OnLockStateChanged;

    // Registers this facade's dispatchers with source (removed again when the facade goes away).
    void AttachEventSource(TRpcEventSource& source);
    TRpcEventSource* EventSource() const { return events_.Source(); }

private:
    rpc::TVynRpcClient& client_;
    rpc_detail::TRpcEventBinding events_{this};
};

} // namespace adrelon::api::itemslib
