/*
 * Builds one fixed table of the class descriptions of the server API's record types and hands it
 * out as a span, so callers can walk every class without knowing the libraries. The table is built
 * on the first call and the same array is returned on every later call. A record type that is not
 * listed here is invisible to any code that iterates this span. Field-less events have no record
 * class of their own and so have no entry.
 */
#include "api/rpc_apiclasses.h"

#include "api/rpc_groupslib_types.h"
#include "api/rpc_infolib_types.h"
#include "api/rpc_itemslib_types.h"
#include "api/rpc_userfieldslib_types.h"
#include "api/rpc_userslib_types.h"

namespace adrelon::api {

// Returns a read-only view of the table below. The view covers pointers, not the descriptions
// themselves.
std::span<const rpc::RpcClassInfo* const> ApiRecordClasses() {
    using namespace itemslib;
    using namespace userslib;
    using namespace groupslib;
    using namespace infolib;
    namespace uf = userfieldslib;
    // A function-local static array is initialised once, on first use, by calling each
    // StaticClass(). Its entries are grouped by library, and the span keeps pointing at it because
    // it has static storage. The api:: and uf:: qualifiers tell apart the shared TRpcUserFieldList
    // and the user fields library's list of the same name; the using-directives alone would not
    // pick one.
    static const rpc::RpcClassInfo* const classes[] = {
        // shared
        &TRpcLockData::StaticClass(),
        &TRpcUserFieldItem::StaticClass(),
        &api::TRpcUserFieldList::StaticClass(),
        // items
        &TRpcComLinkItem::StaticClass(),
        &TRpcAddressItem::StaticClass(),
        &TRpcAttachmentItem::StaticClass(),
        &TRpcRecurrenceItem::StaticClass(),
        &TRpcProtocolItem::StaticClass(),
        &TRpcReadingUser::StaticClass(),
        &TRpcVariableItem::StaticClass(),
        &TRpcAddressList::StaticClass(),
        &TRpcAttachmentList::StaticClass(),
        &TRpcComLinkList::StaticClass(),
        &TRpcProtocolList::StaticClass(),
        &TRpcReadingUserList::StaticClass(),
        &TRpcVariableList::StaticClass(),
        &TRpcAppointmentProperties::StaticClass(),
        &TRpcContactProperties::StaticClass(),
        &TRpcEmailProperties::StaticClass(),
        &TRpcFaxProperties::StaticClass(),
        &TRpcLetterProperties::StaticClass(),
        &TRpcNoteProperties::StaticClass(),
        &TRpcMessageProperties::StaticClass(),
        &TRpcTaskProperties::StaticClass(),
        &TRpcCallProperties::StaticClass(),
        &TRpcFileProperties::StaticClass(),
        &TRpcItemProperties::StaticClass(),
        &TRpcDetailedItem::StaticClass(),
        &TRpcItemsNew::StaticClass(),
        &TRpcItemsPut::StaticClass(),
        &TRpcItemsLock::StaticClass(),
        &TRpcItemsUnlock::StaticClass(),
        &TRpcItemsLockStateChanged::StaticClass(),
        &TRpcItemsReadingStateChanged::StaticClass(),
        &TRpcItemsViewOptionLockStateChanged::StaticClass(),
        // users
        &TRpcItemFormat::StaticClass(),
        &TRpcItemFormatList::StaticClass(),
        &TRpcUserInfo::StaticClass(),
        &TRpcUsersGetUserInfo::StaticClass(),
        &TRpcUsersLockStateChanged::StaticClass(),
        &TRpcUsersOnlineStateChanged::StaticClass(),
        &TRpcUsersUserKicked::StaticClass(),
        // groups
        &TRpcGroupSignatures::StaticClass(),
        &TRpcGroup::StaticClass(),
        &TRpcGroupList::StaticClass(),
        &TRpcGroupsGetList::StaticClass(),
        &TRpcGroupsLockStateChanged::StaticClass(),
        // user fields
        &uf::TRpcUserField::StaticClass(),
        &uf::TRpcUserFieldList::StaticClass(),
        &uf::TRpcUserFieldsGetList::StaticClass(),
        &uf::TRpcUserFieldsNew::StaticClass(),
        &uf::TRpcUserFieldsLockStateChanged::StaticClass(),
        // info
        &TRpcServerInfo::StaticClass(),
        &TRpcInfoGetServerInfo::StaticClass(),
        &TRpcInfoServerStatusUpdated::StaticClass(),
    };
    // The array decays into a span whose length is deduced from the initialiser. Adding a line
    // above is all it takes to extend the result.
    return classes;
}

} // namespace adrelon::api
