/*
 * Implements the Info facade. GetServerInfo runs one call and hands back the returned record.
 * AttachEventSource binds two dispatchers: one decodes the status event into three numbers, the
 * other serves the field-less item-count event.
 */
#include "api/rpc_infolib_intf.h"

#include "api/rpc_call.h"

namespace adrelon::api::infolib {

std::unique_ptr<TRpcServerInfo> TRpcInfo::GetServerInfo(bool advancedFields) {
    TRpcInfoGetServerInfo params;
    params.AdvancedFields = advancedFields;
    rpc_detail::CallRpc(client_, params);
    // Detach moves the loaded record out of params, giving the caller sole ownership.
    return params.Return.Detach();
}

void TRpcInfo::AttachEventSource(TRpcEventSource& source) {
    const rpc::TVynRpcFormat format = source.Format();
    events_.Attach(source,
                   {
                       {"RpcInfo.ServerStatusUpdated",
                        [this, format](std::string_view payload) {
                            if (!OnServerStatusUpdated) return;
                            rpc_detail::DispatchEvent<TRpcInfoServerStatusUpdated>(format, payload, [this](auto& e) {
                                OnServerStatusUpdated(e.DiskFree, e.DiskSize, e.BiggestTableSize);
                            });
                        }},
                       {"RpcInfo.ItemCountChanged",
                        [this, format](std::string_view payload) {
                            if (!OnItemCountChanged) return;
                            // The payload is parsed and discarded first, so a malformed event
                            // throws instead of reaching OnItemCountChanged.
                            rpc_detail::DispatchEmptyEvent(format, payload);
                            OnItemCountChanged();
                        }},
                   });
}

} // namespace adrelon::api::infolib
