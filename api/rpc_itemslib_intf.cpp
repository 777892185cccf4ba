/*
 * Implements the Items facade. Each call fills its parameter record and runs it through CallRpc,
 * and New reads the created ID back from Return. AttachEventSource binds four dispatchers that
 * decode the item events and pass their fields to the matching handler. The handlers get
 * references into the decoded record, which live only while the handler runs.
 */
#include "api/rpc_itemslib_intf.h"

#include "api/rpc_call.h"

namespace adrelon::api::itemslib {

using rpc_detail::CallRpc;
using rpc_detail::DispatchEvent;

int32_t TRpcItems::New(const TRpcDetailedItem& item, bool createLocked) {
    TRpcItemsNew params;
    params.Item.Borrow(const_cast<TRpcDetailedItem*>(&item)); // saving only reads it
    params.CreateLocked = createLocked;
    CallRpc(client_, params);
    // Return holds whatever CallRpc loaded from the server's answer. The caller's item, with its
    // ID, is never written.
    return params.Return;
}

void TRpcItems::Put(const TRpcDetailedItem& item) {
    TRpcItemsPut params;
    // Put borrows the caller's item the same way New does, so no copy of the item is made here
    // either.
    params.Item.Borrow(const_cast<TRpcDetailedItem*>(&item));
    CallRpc(client_, params);
}

void TRpcItems::Lock(int32_t id) {
    TRpcItemsLock params;
    params.ID = id;
    CallRpc(client_, params);
}

void TRpcItems::Unlock(int32_t id) {
    TRpcItemsUnlock params;
    params.ID = id;
    CallRpc(client_, params);
}

void TRpcItems::AttachEventSource(TRpcEventSource& source) {
    const rpc::TVynRpcFormat format = source.Format();
    events_.Attach(source,
                   {
                       {"RpcItems.ViewOptionChanged",
                        [this, format](std::string_view payload) {
                            // Each dispatcher checks its handler first, so an event with no
                            // handler costs no parsing.
                            if (!OnViewOptionChanged) return;
                            rpc_detail::DispatchEmptyEvent(format, payload);
                            OnViewOptionChanged();
                        }},
                       {"RpcItems.ViewOptionLockStateChanged",
                        [this, format](std::string_view payload) {
                            if (!OnViewOptionLockStateChanged) return;
                            // LockData is dereferenced as loaded; the handler receives the record
                            // by reference.
                            DispatchEvent<TRpcItemsViewOptionLockStateChanged>(
                                format, payload, [this](auto& e) { OnViewOptionLockStateChanged(e.ID, *e.LockData); });
                        }},
                       {"RpcItems.ReadingStateChanged",
                        [this, format](std::string_view payload) {
                            if (!OnReadingStateChanged) return;
                            DispatchEvent<TRpcItemsReadingStateChanged>(
                                format, payload, [this](auto& e) { OnReadingStateChanged(e.ID, *e.ReadingUsers); });
                        }},
                       {"RpcItems.LockStateChanged",
                        [this, format](std::string_view payload) {
                            if (!OnLockStateChanged) return;
                            // One lock event may cover several items, so the whole IDs array is
                            // passed rather than a single ID.
                            DispatchEvent<TRpcItemsLockStateChanged>(
                                format, payload, [this](auto& e) { OnLockStateChanged(*e.IDs, *e.LockData); });
                        }},
                   });
}

} // namespace adrelon::api::itemslib
