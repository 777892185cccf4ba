/*
 * Implements the Users facade. GetUserInfo sends its parameter record through the held client and
 * hands out the Return record. AttachEventSource registers one decoder per server event name with
 * the facade's binding. Each decoder returns early when its handler is unset; otherwise it parses
 * the payload into the event's parameter record and passes that record's fields to the handler.
 */
#include "api/rpc_userslib_intf.h"

#include "api/rpc_call.h"

namespace adrelon::api::userslib {

using rpc_detail::DispatchEvent;

std::unique_ptr<TRpcUserInfo> TRpcUsers::GetUserInfo() {
    TRpcUsersGetUserInfo params;
    rpc_detail::CallRpc(client_, params);
    return params.Return.Detach();
}

void TRpcUsers::AttachEventSource(TRpcEventSource& source) {
    // Captured by value in every dispatcher, so each payload is decoded in the format the source
    // had when it was attached.
    const rpc::TVynRpcFormat format = source.Format();
    events_.Attach(source, {
                               {"RpcUsers.UserKicked",
                                [this, format](std::string_view payload) {
                                    // A missing handler skips decoding entirely, so an event
                                    // nobody watches cannot fail to parse.
                                    if (!OnUserKicked) return;
                                    DispatchEvent<TRpcUsersUserKicked>(
                                        format, payload, [this](auto& e) { OnUserKicked(e.ID, e.ClientName); });
                                }},
                               {"RpcUsers.OnlineStateChanged",
                                [this, format](std::string_view payload) {
                                    if (!OnOnlineStateChanged) return;
                                    DispatchEvent<TRpcUsersOnlineStateChanged>(format, payload, [this](auto& e) {
                                        OnOnlineStateChanged(e.ID, e.OnlineState, e.Login);
                                    });
                                }},
                               {"RpcUsers.LockStateChanged",
                                [this, format](std::string_view payload) {
                                    if (!OnLockStateChanged) return;
                                    DispatchEvent<TRpcUsersLockStateChanged>(
                                        format, payload, [this](auto& e) { OnLockStateChanged(e.ID, *e.LockData); });
                                }},
                               {"RpcUsers.UserInfoChanged",
                                [this, format](std::string_view payload) {
                                    if (!OnUserInfoChanged) return;
                                    // The payload goes through DispatchEmptyEvent before the
                                    // handler runs, so the handler is not called if that call
                                    // throws.
                                    rpc_detail::DispatchEmptyEvent(format, payload);
                                    OnUserInfoChanged();
                                }},
                           });
}

} // namespace adrelon::api::userslib
