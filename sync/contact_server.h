#pragma once
// What the synchronisation needs of the groupware server: the signed-in user, the user
// field definitions, and creating, locking, replacing and unlocking items. The run talks to
// the server only through this interface; RpcContactServer implements it on an RPC client.

#include <cstdint>
#include <memory>

#include "api/rpc_itemslib_types.h"
#include "api/rpc_userfieldslib_types.h"
#include "api/rpc_userslib_types.h"

namespace adrelon::sync {

class ContactServer {
public:
    virtual ~ContactServer() = default;

    // "RpcUsers.GetUserInfo".
    virtual std::unique_ptr<api::userslib::TRpcUserInfo> GetUserInfo() = 0;
    // "RpcUserFields.GetList".
    virtual std::unique_ptr<api::userfieldslib::TRpcUserFieldList> GetUserFields() = 0;
    // "RpcUserFields.New"; the new definition's ID.
    virtual int32_t NewUserField(api::userfieldslib::TRpcUserField& field) = 0;
    // "RpcItems.New"; the new item's ID.
    virtual int32_t NewItem(api::itemslib::TRpcDetailedItem& item, bool createLocked) = 0;
    // "RpcItems.Lock", "RpcItems.Put", "RpcItems.Unlock".
    virtual void LockItem(int32_t id) = 0;
    virtual void PutItem(api::itemslib::TRpcDetailedItem& item) = 0;
    virtual void UnlockItem(int32_t id) = 0;
};

} // namespace adrelon::sync
