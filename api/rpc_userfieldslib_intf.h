#pragma once
// The UserFields library of the server: definitions of user-defined fields.

#include <cstdint>
#include <functional>
#include <memory>

#include "api/rpc_events.h"
#include "api/rpc_userfieldslib_types.h"
#include "rpc/vyn_rpcclient.h"

namespace adrelon::api::userfieldslib {

// Calls go through a client the caller holds (not owned, not released). Errors pass on unchanged.
class TRpcUserFields {
public:
    explicit TRpcUserFields(rpc::TVynRpcClient& client) : client_(client) {}
    TRpcUserFields(const TRpcUserFields&) = delete;
    TRpcUserFields& operator=(const TRpcUserFields&) = delete;

    rpc::TVynRpcClient& Client() const { return client_; }

    // "RpcUserFields.GetList": every field definition. Never null.
    std::unique_ptr<TRpcUserFieldList> GetList();
    // "RpcUserFields.New": creates a definition; the server's answer (its ID).
    int32_t New(const TRpcUserField& userField);

    // Server events. Objects passed to a handler are freed when it returns.
    std::function<void()> OnUserFieldsChanged;
    std::function<void(int32_t id, const TRpcLockData& lockData)> OnLockStateChanged;

    // Registers this facade's dispatchers with source (removed again when the facade goes away).
    void AttachEventSource(TRpcEventSource& source);
    TRpcEventSource* EventSource() const { return events_.Source(); }

private:
    rpc::TVynRpcClient& client_;
    rpc_detail::TRpcEventBinding events_{this};
};

} // namespace adrelon::api::userfieldslib
