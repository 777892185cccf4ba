#pragma once
// The contact server on an RPC client: one facade per library, all on the one client the run
// holds. The client is not owned and must outlive this object.

#include "api/rpc_itemslib_intf.h"
#include "api/rpc_userfieldslib_intf.h"
#include "api/rpc_userslib_intf.h"
#include "sync/contact_server.h"

namespace adrelon::sync {

class RpcContactServer : public ContactServer {
public:
    explicit RpcContactServer(rpc::TVynRpcClient& client) : users_(client), userFields_(client), items_(client) {}

    std::unique_ptr<api::userslib::TRpcUserInfo> GetUserInfo() override { return users_.GetUserInfo(); }
    std::unique_ptr<api::userfieldslib::TRpcUserFieldList> GetUserFields() override { return userFields_.GetList(); }
    int32_t NewUserField(api::userfieldslib::TRpcUserField& field) override { return userFields_.New(field); }
    int32_t NewItem(api::itemslib::TRpcDetailedItem& item, bool createLocked) override {
        return items_.New(item, createLocked);
    }
    void LockItem(int32_t id) override { items_.Lock(id); }
    void PutItem(api::itemslib::TRpcDetailedItem& item) override { items_.Put(item); }
    void UnlockItem(int32_t id) override { items_.Unlock(id); }

private:
    api::userslib::TRpcUsers users_;
    api::userfieldslib::TRpcUserFields userFields_;
    api::itemslib::TRpcItems items_;
};

} // namespace adrelon::sync
