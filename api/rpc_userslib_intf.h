#pragma once
// The Users library of the server: the user of the connection.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "api/rpc_events.h"
#include "api/rpc_userslib_types.h"
#include "rpc/vyn_rpcclient.h"

namespace adrelon::api::userslib {

// Calls go through a client the caller holds (not owned, not released). Errors pass on unchanged.
class TRpcUsers {
public:
    explicit TRpcUsers(rpc::TVynRpcClient& client) : client_(client) {}
    TRpcUsers(const TRpcUsers&) = delete;
    TRpcUsers& operator=(const TRpcUsers&) = delete;

    rpc::TVynRpcClient& Client() const { return client_; }

    // "RpcUsers.GetUserInfo": the signed-in user. Never null; nothing is returned on failure.
    std::unique_ptr<TRpcUserInfo> GetUserInfo();

    // Server events. Objects passed to a handler are freed when it returns.
    std::function<void(int32_t id, const std::string& clientName)> OnUserKicked;
    std::function<void(int32_t id, TRpcOnlineState onlineState, common::TDateTime login)> OnOnlineStateChanged;
    std::function<void(int32_t id, const TRpcLockData& lockData)> OnLockStateChanged;
    std::function<void()> OnUserInfoChanged;

    // Registers this facade's dispatchers with source (removed again when the facade goes away).
    void AttachEventSource(TRpcEventSource& source);
    TRpcEventSource* EventSource() const { return events_.Source(); }

private:
    rpc::TVynRpcClient& client_;
    rpc_detail::TRpcEventBinding events_{this};
};

} // namespace adrelon::api::userslib
