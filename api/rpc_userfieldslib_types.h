/*
 * Declares the UserFields library's wire types through the RPC record macros: two flag sets, the
 * full field-definition record and its list, parameter records for two calls, and one event
 * record. Each X_FIELDS macro lists a record's fields as F(kind, name[, type]), and the matching
 * VYN_RPC_* macro expands it. A parameter record names its method or event and carries both the
 * inputs and the Return answer, which the facade reads back after the call.
 */
#pragma once
// Records of the server's UserFields library: the definitions of user-defined fields.

#include "api/rpc_shared_types.h"

namespace adrelon::api::userfieldslib {

// Apart from ufpDelete, each Protects member matches a field of TRpcUserField, for example ufpName
// for Name and ufpKinds for Kinds. The Kinds members list item kinds like userslib's
// TRpcFormatItemKind, with ufkUser added.
VYN_RPC_SET(TRpcUserFieldProtects, TRpcUserFieldProtect, ufpDelete, ufpName, ufpDescription, ufpVisible, ufpReadOnly,
            ufpDataType, ufpKinds, ufpValidation, ufpValues, ufpRegex, ufpMatch, ufpRemoveChars, ufpWeight,
            ufpDisplayFormat, ufpHighlight)
VYN_RPC_SET(TRpcUserFieldKinds, TRpcUserFieldKind, ufkEmail, ufkFax, ufkLetter, ufkMessage, ufkCall, ufkAppointment,
            ufkTask, ufkNote, ufkContact, ufkFile, ufkUser)

// The definition of one user-defined field.
#define TRpcUserField_FIELDS(F) \
    F(Integer, ID) \
    F(String, Name) \
    F(String, Description) \
    F(Set, Protects, TRpcUserFieldProtects) \
    F(Enum, Visible, TRpcUserFieldVisible) \
    F(String, Condition) \
    F(Boolean, Highlight) \
    F(Boolean, ReadOnly) \
    F(Enum, DataType, TRpcUserFieldDataType) \
    F(Set, Kinds, TRpcUserFieldKinds) \
    F(String, Validation) \
    F(String, Values) \
    F(String, Regex) \
    F(String, Match) \
    F(String, RemoveChars) \
    F(Integer, Weight) \
    F(String, DisplayFormat) \
    F(Integer, Order) \
    F(Record, LockData, TRpcLockData) \
    F(DateTime, Created) \
    F(DateTime, Modified)
VYN_RPC_RECORD(TRpcUserField, TRpcUserField_FIELDS)

// The field definitions; hides api::TRpcUserFieldList (field values) in this namespace.
VYN_RPC_LIST(TRpcUserFieldList, TRpcUserField)

// "RpcUserFields.GetList" takes no parameters.
#define TRpcUserFieldsGetList_FIELDS(F) F(Array, Return, TRpcUserFieldList)
VYN_RPC_PARAMS(TRpcUserFieldsGetList, "RpcUserFields.GetList", TRpcUserFieldsGetList_FIELDS)

#define TRpcUserFieldsNew_FIELDS(F) \
    F(Record, UserField, TRpcUserField) \
    F(Integer, Return)
VYN_RPC_PARAMS(TRpcUserFieldsNew, "RpcUserFields.New", TRpcUserFieldsNew_FIELDS)

// Server events. "RpcUserFields.UserFieldsChanged" has no fields.
#define TRpcUserFieldsLockStateChanged_FIELDS(F) \
    F(Integer, ID) \
    F(Record, LockData, TRpcLockData)
VYN_RPC_PARAMS(TRpcUserFieldsLockStateChanged, "RpcUserFields.LockStateChanged", TRpcUserFieldsLockStateChanged_FIELDS)

} // namespace adrelon::api::userfieldslib
