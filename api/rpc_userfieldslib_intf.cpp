/*
 * Implements the UserFields facade. Each call fills a generated parameter record, sends it through
 * the held client with CallRpc and reads the answer back from the record's Return field.
 * AttachEventSource routes server events by name to the public handlers.
 */
#include "api/rpc_userfieldslib_intf.h"

#include "api/rpc_call.h"

namespace adrelon::api::userfieldslib {

std::unique_ptr<TRpcUserFieldList> TRpcUserFields::GetList() {
    TRpcUserFieldsGetList params;
    rpc_detail::CallRpc(client_, params);
    return params.Return.Detach();
}

int32_t TRpcUserFields::New(const TRpcUserField& userField) {
    TRpcUserFieldsNew params;
    params.UserField.Borrow(const_cast<TRpcUserField*>(&userField)); // saving only reads it
    rpc_detail::CallRpc(client_, params);
    return params.Return;
}

void TRpcUserFields::AttachEventSource(TRpcEventSource& source) {
    // The format is read once, when attaching, and captured by both dispatchers, so every later
    // payload is decoded with it.
    const rpc::TVynRpcFormat format = source.Format();
    events_.Attach(source, {
                               {"RpcUserFields.UserFieldsChanged",
                                [this, format](std::string_view payload) {
                                    // Without a handler the payload is not decoded at all, so an
                                    // unwatched event can never fail to parse.
                                    if (!OnUserFieldsChanged) return;
                                    rpc_detail::DispatchEmptyEvent(format, payload);
                                    OnUserFieldsChanged();
                                }},
                               {"RpcUserFields.LockStateChanged",
                                [this, format](std::string_view payload) {
                                    if (!OnLockStateChanged) return;
                                    rpc_detail::DispatchEvent<TRpcUserFieldsLockStateChanged>(
                                        format, payload, [this](auto& e) { OnLockStateChanged(e.ID, *e.LockData); });
                                }},
                           });
}

} // namespace adrelon::api::userfieldslib
