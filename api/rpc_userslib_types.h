/*
 * Declares the Users library's wire types through the RPC record macros. These cover online
 * states, per-kind item formats, the record that describes the connection's user, the GetUserInfo
 * parameter record and three event records. Records nest: TRpcUserInfo holds string arrays, a list
 * of TRpcItemFormat and a list of shared TRpcUserFieldItem values, and the lock event reuses the
 * shared TRpcLockData. As in the UserFields library, a parameter record names its method or event
 * and carries the answer in Return.
 */
#pragma once
// Records of the server's Users library.

#include "api/rpc_shared_types.h"

namespace adrelon::api::userslib {

// OnlineStateChanged events carry one of these four states together with the login time.
VYN_RPC_ENUM(TRpcOnlineState, osOffline, osAvailable, osOnline, osDND)
VYN_RPC_ENUM(TRpcFormatNew, fnText, fnHtml)
VYN_RPC_ENUM(TRpcFormatAnswer, faText, faHtml, faAutomatic)
VYN_RPC_ENUM(TRpcFormatForward, ffText, ffHtml, ffAutomatic)
VYN_RPC_ENUM(TRpcFormatItemKind, fikEmail, fikFax, fikLetter, fikMessage, fikCall, fikAppointment, fikTask, fikNote,
             fikContact, fikFile)

#define TRpcItemFormat_FIELDS(F) \
    F(Enum, New, TRpcFormatNew) \
    F(Enum, Answer, TRpcFormatAnswer) \
    F(Enum, Forward, TRpcFormatForward) \
    F(Enum, Kind, TRpcFormatItemKind)
VYN_RPC_RECORD(TRpcItemFormat, TRpcItemFormat_FIELDS)

VYN_RPC_LIST(TRpcItemFormatList, TRpcItemFormat)
// TRpcUserFieldList (values of TRpcUserFieldItem) comes from rpc_shared_types.h.

// The user of the connection, as the server describes them.
#define TRpcUserInfo_FIELDS(F) \
    F(Integer, ID) \
    F(String, Token) \
    F(Array, SystemRights, ::adrelon::rpc::TVynRpcStringArray) \
    F(Array, PersonalRights, ::adrelon::rpc::TVynRpcStringArray) \
    F(Array, DownFileExts, ::adrelon::rpc::TVynRpcStringArray) \
    F(Array, UpFileExts, ::adrelon::rpc::TVynRpcStringArray) \
    F(Array, ItemFormats, TRpcItemFormatList) \
    F(String, Username) \
    F(String, FormattedName) \
    F(Binary, Signature) \
    F(Binary, Picture) \
    F(Enum, OnlineState, TRpcOnlineState) \
    F(Array, UserFields, TRpcUserFieldList) \
    F(DateTime, Created) \
    F(DateTime, Modified)
VYN_RPC_RECORD(TRpcUserInfo, TRpcUserInfo_FIELDS)

// "RpcUsers.GetUserInfo" takes no parameters.
#define TRpcUsersGetUserInfo_FIELDS(F) F(Record, Return, TRpcUserInfo)
VYN_RPC_PARAMS(TRpcUsersGetUserInfo, "RpcUsers.GetUserInfo", TRpcUsersGetUserInfo_FIELDS)

// Server events. "RpcUsers.UserInfoChanged" has no fields.
#define TRpcUsersLockStateChanged_FIELDS(F) \
    F(Integer, ID) \
    F(Record, LockData, TRpcLockData)
VYN_RPC_PARAMS(TRpcUsersLockStateChanged, "RpcUsers.LockStateChanged", TRpcUsersLockStateChanged_FIELDS)

#define TRpcUsersOnlineStateChanged_FIELDS(F) \
    F(Integer, ID) \
    F(Enum, OnlineState, TRpcOnlineState) \
    F(DateTime, Login)
VYN_RPC_PARAMS(TRpcUsersOnlineStateChanged, "RpcUsers.OnlineStateChanged", TRpcUsersOnlineStateChanged_FIELDS)

#define TRpcUsersUserKicked_FIELDS(F) \
    F(Integer, ID) \
    F(String, ClientName)
VYN_RPC_PARAMS(TRpcUsersUserKicked, "RpcUsers.UserKicked", TRpcUsersUserKicked_FIELDS)

} // namespace adrelon::api::userslib
