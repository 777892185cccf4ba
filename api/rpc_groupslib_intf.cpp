/*
 * Implements the Groups facade. GetList fills a call record, runs it through CallRpc and hands
 * over the returned list. AttachEventSource binds a dispatcher that decodes lock-change events for
 * OnLockStateChanged.
 */
#include "api/rpc_groupslib_intf.h"

#include "api/rpc_call.h"

namespace adrelon::api::groupslib {

std::unique_ptr<TRpcGroupList> TRpcGroups::GetList(bool advancedFields) {
    TRpcGroupsGetList params;
    params.AdvancedFields = advancedFields;
    rpc_detail::CallRpc(client_, params);
    // Detach moves the loaded list out of params, so the caller's pointer outlives the call
    // record.
    return params.Return.Detach();
}

void TRpcGroups::AttachEventSource(TRpcEventSource& source) {
    const rpc::TVynRpcFormat format = source.Format();
    events_.Attach(source, {
                               {"RpcGroups.LockStateChanged",
                                [this, format](std::string_view payload) {
                                    // The handler is checked before decoding, so with no handler
                                    // set the payload is never parsed.
                                    if (!OnLockStateChanged) return;
                                    rpc_detail::DispatchEvent<TRpcGroupsLockStateChanged>(
                                        format, payload, [this](auto& e) { OnLockStateChanged(e.ID, *e.LockData); });
                                }},
                           });
}

} // namespace adrelon::api::groupslib
