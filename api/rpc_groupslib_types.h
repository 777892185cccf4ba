/*
 * Declares the Groups library's records. Each *_FIELDS list names a type and field once, and a
 * VYN_RPC_* macro builds the record, list or parameter class from it. The call and event classes
 * are also tied to their method name. Records used as field types, such as TRpcGroupSignatures and
 * TRpcLockData, must be declared before the lists that name them.
 */
#pragma once
// Records of the server's Groups library.

#include "api/rpc_shared_types.h"

namespace adrelon::api::groupslib {

// Names are listed in ordinal order, counted from zero as the day note in the Items records shows,
// so wsPersonal is 2. Reordering or inserting names shifts every later ordinal.
VYN_RPC_ENUM(TRpcWorkSpace, wsSystem, wsForbidden, wsPersonal, wsShared, wsForeign)

#define TRpcGroupSignatures_FIELDS(F) \
    F(Integer, EmailSignatureRef) \
    F(Integer, FaxSignatureRef) \
    F(Integer, LetterSignatureRef) \
    F(Integer, MessageSignatureRef) \
    F(Integer, CallSignatureRef) \
    F(Integer, AppointmentSignatureRef) \
    F(Integer, TaskSignatureRef) \
    F(Integer, NoteSignatureRef) \
    F(Integer, ContactSignatureRef) \
    F(Integer, FileSignatureRef)
VYN_RPC_RECORD(TRpcGroupSignatures, TRpcGroupSignatures_FIELDS)

// One group of the server's group tree; its parent is the group whose ID is ParentRef.
#define TRpcGroup_FIELDS(F) \
    F(Integer, ID) \
    F(Integer, ParentRef) \
    F(Array, CategoryRefs, ::adrelon::rpc::TVynRpcIntegerArray) \
    F(Array, UserRefs, ::adrelon::rpc::TVynRpcIntegerArray) \
    F(Record, Signatures, TRpcGroupSignatures) \
    F(Integer, Order) \
    F(Enum, WorkSpace, TRpcWorkSpace) \
    F(String, Name) \
    F(String, Path) \
    F(String, Email) \
    F(String, Phone) \
    F(String, Fax) \
    F(String, Mobile) \
    F(String, PostalAddress) \
    F(String, Message) \
    F(Boolean, ForceTopic) \
    F(Record, LockData, TRpcLockData) \
    F(DateTime, Created) \
    F(DateTime, Modified)
VYN_RPC_RECORD(TRpcGroup, TRpcGroup_FIELDS)

VYN_RPC_LIST(TRpcGroupList, TRpcGroup)

#define TRpcGroupsGetList_FIELDS(F) \
    F(Boolean, AdvancedFields) \
    F(Array, Return, TRpcGroupList)
VYN_RPC_PARAMS(TRpcGroupsGetList, "RpcGroups.GetList", TRpcGroupsGetList_FIELDS)

#define TRpcGroupsLockStateChanged_FIELDS(F) \
    F(Integer, ID) \
    F(Record, LockData, TRpcLockData)
VYN_RPC_PARAMS(TRpcGroupsLockStateChanged, "RpcGroups.LockStateChanged", TRpcGroupsLockStateChanged_FIELDS)

} // namespace adrelon::api::groupslib
