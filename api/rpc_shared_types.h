#pragma once
// Records and enumerations that several server libraries declare alike. They live in
// namespace adrelon, so every library namespace (api::itemslib, ...) sees them.

#include "rpc/record_declare.h"

namespace adrelon::api {

VYN_RPC_ENUM(TRpcLockState, lsUnlocked, lsModified, lsLocked)
VYN_RPC_ENUM(TRpcUserFieldVisible, ufvNo, ufvYes, ufvConditional)
VYN_RPC_ENUM(TRpcUserFieldDataType, ufdtString, ufdtInteger, ufdtInt64, ufdtBoolean, ufdtDateTime, ufdtFloat, ufdtBlob,
             ufdtCurrency, ufdtList)

// Who holds the lock on an item, group, user or field definition.
#define TRpcLockData_FIELDS(F) \
    F(Enum, LockState, TRpcLockState) \
    F(Integer, UserRef) \
    F(String, UserName)
VYN_RPC_RECORD(TRpcLockData, TRpcLockData_FIELDS)

// The value of one user-defined field on an item or user.
#define TRpcUserFieldItem_FIELDS(F) \
    F(Integer, FieldRef) \
    F(String, Name) \
    F(String, Description) \
    F(Enum, Visible, TRpcUserFieldVisible) \
    F(String, Condition) \
    F(Boolean, Highlight) \
    F(Boolean, ReadOnly) \
    F(Enum, DataType, TRpcUserFieldDataType) \
    F(String, Validation) \
    F(String, Values) \
    F(String, Regex) \
    F(String, DisplayFormat) \
    F(String, Value)
VYN_RPC_RECORD(TRpcUserFieldItem, TRpcUserFieldItem_FIELDS)

// The user-field values of an item or user. The user fields library has a list of the same
// name that holds field definitions: api::userfieldslib::TRpcUserFieldList.
VYN_RPC_LIST(TRpcUserFieldList, TRpcUserFieldItem)

} // namespace adrelon::api
