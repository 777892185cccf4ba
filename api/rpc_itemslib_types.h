/*
 * Describes every record the Items library exchanges, each declared once as a field list handed to
 * a VYN_RPC_* macro. Enums and flag sets come first, then leaf records (links, addresses,
 * attachments, recurrence, protocol lines, readers, variables) and their lists. Next come one
 * properties record per item kind, gathered in TRpcItemProperties, and TRpcDetailedItem, which
 * nests all of these. The call records follow, where a Return field carries a result, and then the
 * event records the facade decodes. A record must be declared before a field list names it, which
 * fixes the order of this file.
 */
#pragma once
// Records of the server's Items library.

#include "api/rpc_shared_types.h"

namespace adrelon::api::itemslib {

// Each name's position is its ordinal, counted from zero, so ipNormal is 2 and isDone is 4. New
// names belong at the end, or every later ordinal moves. TRpcDetailedItem takes its types from
// here: Kind and PreviousKind share TRpcItemKind, Flags uses TRpcItemFlags and ExcludesAi uses
// TRpcItemExcludesAi. TRpcRecurrenceItem pairs DayType with the OccurDays set, whose days run in a
// different order.
VYN_RPC_ENUM(TRpcItemState, isOpen, isNew, isQuestion, isAnswer, isDone, isForward, isDraft, isRejected)
VYN_RPC_ENUM(TRpcItemKind, ikEmail, ikFax, ikLetter, ikMessage, ikCall, ikAppointment, ikTask, ikNote, ikContact,
             ikFile)
VYN_RPC_ENUM(TRpcItemPriority, ipLowest, ipLow, ipNormal, ipHigh, ipHighest)
VYN_RPC_ENUM(TRpcComLinkKind, clkEmail, clkFax, clkLetter, clkPhone, clkMobile, clkMessage)
VYN_RPC_ENUM(TRpcComLinkCategory, clcNone, clcBusiness, clcPrivate, clcInvoice, clcSupplier)
VYN_RPC_ENUM(TRpcContactSex, csNone, csMale, csFemale, csDiverse)
// Sunday to Saturday are ordinals 4 to 10 (TRpcOccurDay runs Monday to Sunday).
VYN_RPC_ENUM(TRpcDayType, dtDay, dtEveryday, dtWeekday, dtWeekendday, dtSunday, dtMonday, dtTuesday, dtWednesday,
             dtThursday, dtFriday, dtSaturday)
VYN_RPC_ENUM(TRpcRecurrenceType, rtDaily, rtWeekly, rtMonthly, rtYearly)
VYN_RPC_ENUM(TRpcAppointmentShowAs, asaFree, asaTentative, asaBusy, asaOutOfOffice)
VYN_RPC_ENUM(TRpcMessageState, msNone, msSent, msReceived, msRead, msError)
VYN_RPC_ENUM(TRpcTaskProgress, tpOpen, tpInProgress, tpDone, tpWaiting, tpSuspended)
VYN_RPC_ENUM(TRpcCallState, csUnknown, csCalled, csUnavailable, csBusy)

VYN_RPC_SET(TRpcItemFlags, TRpcItemFlag, ifRead, ifDeleted, ifEscalated, ifSpam, ifFailure, ifWaiting, ifUnsent,
            ifAttachment, ifWholeday, ifRecurrence, ifUnclassifiable, ifProtocol, ifRemarks, ifUseHtml, ifEml,
            ifDeliveryNotification, ifCampaign)
VYN_RPC_SET(TRpcItemExcludesAi, TRpcItemExcludeAi, ieaiGroup, ieaiUser, ieaiTopic, ieaiColor, ieaiTextblock,
            ieaiDocumentType, ieaiUserField)
VYN_RPC_SET(TRpcOccurDays, TRpcOccurDay, odMonday, odTuesday, odWednesday, odThursday, odFriday, odSaturday, odSunday)

// One communication link of a contact: e-mail address, phone number, ...
#define TRpcComLinkItem_FIELDS(F) \
    F(Integer, ItemRef) \
    F(Enum, Kind, TRpcComLinkKind) \
    F(Enum, Category, TRpcComLinkCategory) \
    F(Boolean, Preferred) \
    F(String, Text) \
    F(Double, Relevance) \
    F(Boolean, Mru)
VYN_RPC_RECORD(TRpcComLinkItem, TRpcComLinkItem_FIELDS)

#define TRpcAddressItem_FIELDS(F) \
    F(String, Text) \
    F(Integer, ContactRef)
VYN_RPC_RECORD(TRpcAddressItem, TRpcAddressItem_FIELDS)

#define TRpcAttachmentItem_FIELDS(F) \
    F(Integer, ID) \
    F(String, Name) \
    F(Integer, Size) \
    F(Integer, Revision) \
    F(Integer, RevGroup) \
    F(Integer, UserRef) \
    F(String, UserName) \
    F(String, ContentID) \
    F(String, ContentType) \
    F(DateTime, Created)
VYN_RPC_RECORD(TRpcAttachmentItem, TRpcAttachmentItem_FIELDS)

#define TRpcRecurrenceItem_FIELDS(F) \
    F(Integer, ID) \
    F(Integer, Count) \
    F(Integer, DayNumber) \
    F(Enum, DayType, TRpcDayType) \
    F(Set, OccurDays, TRpcOccurDays) \
    F(Enum, Recurrence, TRpcRecurrenceType) \
    F(Integer, Periodicity)
VYN_RPC_RECORD(TRpcRecurrenceItem, TRpcRecurrenceItem_FIELDS)

// One entry of an item's protocol or remarks.
#define TRpcProtocolItem_FIELDS(F) \
    F(DateTime, Date) \
    F(Integer, UserRef) \
    F(String, UserName) \
    F(String, RuleName) \
    F(String, Text)
VYN_RPC_RECORD(TRpcProtocolItem, TRpcProtocolItem_FIELDS)

#define TRpcReadingUser_FIELDS(F) \
    F(Integer, UserRef) \
    F(String, UserName)
VYN_RPC_RECORD(TRpcReadingUser, TRpcReadingUser_FIELDS)

#define TRpcVariableItem_FIELDS(F) \
    F(String, Name) \
    F(String, Data)
VYN_RPC_RECORD(TRpcVariableItem, TRpcVariableItem_FIELDS)

VYN_RPC_LIST(TRpcAddressList, TRpcAddressItem)
VYN_RPC_LIST(TRpcAttachmentList, TRpcAttachmentItem)
VYN_RPC_LIST(TRpcComLinkList, TRpcComLinkItem)
VYN_RPC_LIST(TRpcProtocolList, TRpcProtocolItem)
VYN_RPC_LIST(TRpcReadingUserList, TRpcReadingUser)
VYN_RPC_LIST(TRpcVariableList, TRpcVariableItem)
// TRpcUserFieldList (values of TRpcUserFieldItem) comes from rpc_shared_types.h.

#define TRpcAppointmentProperties_FIELDS(F) \
    F(String, Location) \
    F(Enum, ShowAs, TRpcAppointmentShowAs) \
    F(Binary, EditorData) \
    F(Binary, ViewData)
VYN_RPC_RECORD(TRpcAppointmentProperties, TRpcAppointmentProperties_FIELDS)

#define TRpcContactProperties_FIELDS(F) \
    F(String, Salutation) \
    F(String, Title) \
    F(String, Firstname) \
    F(String, Secondname) \
    F(String, Lastname) \
    F(String, Callname) \
    F(String, Company) \
    F(DateTime, Birthday) \
    F(String, Url) \
    F(Enum, Sex, TRpcContactSex) \
    F(Binary, Picture) \
    F(Binary, EditorData) \
    F(Binary, ViewData) \
    F(Array, ComLinks, TRpcComLinkList)
VYN_RPC_RECORD(TRpcContactProperties, TRpcContactProperties_FIELDS)

#define TRpcEmailProperties_FIELDS(F) \
    F(String, Header) \
    F(String, MessageID) \
    F(Binary, EditorData) \
    F(Binary, ViewData) \
    F(Record, EnvelopeTo, TRpcAddressItem) \
    F(Array, CC, TRpcAddressList) \
    F(Array, BCC, TRpcAddressList) \
    F(Array, ReplyTo, TRpcAddressList)
VYN_RPC_RECORD(TRpcEmailProperties, TRpcEmailProperties_FIELDS)

#define TRpcFaxProperties_FIELDS(F) \
    F(String, Header) \
    F(Binary, EditorData) \
    F(Binary, ViewData)
VYN_RPC_RECORD(TRpcFaxProperties, TRpcFaxProperties_FIELDS)

#define TRpcLetterProperties_FIELDS(F) \
    F(String, Header) \
    F(Binary, EditorData) \
    F(Binary, ViewData)
VYN_RPC_RECORD(TRpcLetterProperties, TRpcLetterProperties_FIELDS)

#define TRpcNoteProperties_FIELDS(F) \
    F(Binary, EditorData) \
    F(Binary, ViewData)
VYN_RPC_RECORD(TRpcNoteProperties, TRpcNoteProperties_FIELDS)

#define TRpcMessageProperties_FIELDS(F) \
    F(String, MessageID) \
    F(Binary, EditorData) \
    F(Binary, ViewData) \
    F(Enum, State, TRpcMessageState)
VYN_RPC_RECORD(TRpcMessageProperties, TRpcMessageProperties_FIELDS)

#define TRpcTaskProperties_FIELDS(F) \
    F(Enum, Progress, TRpcTaskProgress) \
    F(Integer, Percent) \
    F(DateTime, Done) \
    F(Binary, EditorData) \
    F(Binary, ViewData)
VYN_RPC_RECORD(TRpcTaskProperties, TRpcTaskProperties_FIELDS)

#define TRpcCallProperties_FIELDS(F) \
    F(Enum, State, TRpcCallState) \
    F(Binary, EditorData) \
    F(Binary, ViewData)
VYN_RPC_RECORD(TRpcCallProperties, TRpcCallProperties_FIELDS)

#define TRpcFileProperties_FIELDS(F) F(Binary, ViewData)
VYN_RPC_RECORD(TRpcFileProperties, TRpcFileProperties_FIELDS)

// The kind-specific parts of an item, one record per kind.
#define TRpcItemProperties_FIELDS(F) \
    F(Record, Appointment, TRpcAppointmentProperties) \
    F(Record, Contact, TRpcContactProperties) \
    F(Record, Email, TRpcEmailProperties) \
    F(Record, Fax, TRpcFaxProperties) \
    F(Record, Letter, TRpcLetterProperties) \
    F(Record, Note, TRpcNoteProperties) \
    F(Record, Message, TRpcMessageProperties) \
    F(Record, Task, TRpcTaskProperties) \
    F(Record, Call, TRpcCallProperties) \
    F(Record, Files, TRpcFileProperties)
VYN_RPC_RECORD(TRpcItemProperties, TRpcItemProperties_FIELDS)

// One item of any kind (e-mail, fax, letter, message, call, appointment, task, note,
// contact, file). ID is its identity on the server.
#define TRpcDetailedItem_FIELDS(F) \
    F(Integer, ID) \
    F(Integer, RefID) \
    F(Integer, GroupRef) \
    F(String, GroupName) \
    F(String, GroupPath) \
    F(Boolean, GroupForceTopic) \
    F(Integer, GroupPrevRef) \
    F(Integer, UserRef) \
    F(String, UserName) \
    F(Integer, UserPrevRef) \
    F(Integer, TopicRef) \
    F(String, TopicName) \
    F(String, TopicPath) \
    F(Integer, TopicPrevRef) \
    F(Integer, ColorRef) \
    F(Integer, ColorCode) \
    F(String, ColorName) \
    F(Integer, ColorPrevRef) \
    F(Integer, TemplateRef) \
    F(String, TemplateName) \
    F(Integer, TextBlockRef) \
    F(String, TextBlockName) \
    F(String, TextBlockPath) \
    F(Enum, State, TRpcItemState) \
    F(Enum, Kind, TRpcItemKind) \
    F(Enum, PreviousKind, TRpcItemKind) \
    F(Enum, Priority, TRpcItemPriority) \
    F(Set, Flags, TRpcItemFlags) \
    F(Array, Classified, ::adrelon::rpc::TVynRpcIntegerArray) \
    F(Record, From, TRpcAddressItem) \
    F(Array, Recipients, TRpcAddressList) \
    F(String, Subject) \
    F(String, Number) \
    F(Integer, Size) \
    F(DateTime, StartDate) \
    F(DateTime, EndDate) \
    F(DateTime, Remind) \
    F(DateTime, NextWorkflow) \
    F(Array, ReadingUsers, TRpcReadingUserList) \
    F(Record, LockData, TRpcLockData) \
    F(DateTime, Created) \
    F(DateTime, Modified) \
    F(Array, Protocol, TRpcProtocolList) \
    F(Array, Remarks, TRpcProtocolList) \
    F(Array, Attachments, TRpcAttachmentList) \
    F(Record, Recurrence, TRpcRecurrenceItem) \
    F(Record, Properties, TRpcItemProperties) \
    F(Array, UserFields, TRpcUserFieldList) \
    F(Array, RemindUsers, ::adrelon::rpc::TVynRpcIntegerArray) \
    F(Array, ReadUsers, ::adrelon::rpc::TVynRpcIntegerArray) \
    F(Array, Rules, ::adrelon::rpc::TVynRpcIntegerArray) \
    F(Array, Variables, TRpcVariableList) \
    F(Integer, Pop3Ref) \
    F(Set, ExcludesAi, TRpcItemExcludesAi)
VYN_RPC_RECORD(TRpcDetailedItem, TRpcDetailedItem_FIELDS)

// Calls. Return receives the result.
#define TRpcItemsNew_FIELDS(F) \
    F(Record, Item, TRpcDetailedItem) \
    F(Boolean, CreateLocked) \
    F(Integer, Return)
VYN_RPC_PARAMS(TRpcItemsNew, "RpcItems.New", TRpcItemsNew_FIELDS)

#define TRpcItemsPut_FIELDS(F) F(Record, Item, TRpcDetailedItem)
VYN_RPC_PARAMS(TRpcItemsPut, "RpcItems.Put", TRpcItemsPut_FIELDS)

#define TRpcItemsLock_FIELDS(F) F(Integer, ID)
VYN_RPC_PARAMS(TRpcItemsLock, "RpcItems.Lock", TRpcItemsLock_FIELDS)

#define TRpcItemsUnlock_FIELDS(F) F(Integer, ID)
VYN_RPC_PARAMS(TRpcItemsUnlock, "RpcItems.Unlock", TRpcItemsUnlock_FIELDS)

// Server events. "RpcItems.ViewOptionChanged" has no fields (a plain TVynRpcParameters).
#define TRpcItemsLockStateChanged_FIELDS(F) \
    F(Array, IDs, ::adrelon::rpc::TVynRpcIntegerArray) \
    F(Record, LockData, TRpcLockData)
VYN_RPC_PARAMS(TRpcItemsLockStateChanged, "RpcItems.LockStateChanged", TRpcItemsLockStateChanged_FIELDS)

#define TRpcItemsReadingStateChanged_FIELDS(F) \
    F(Integer, ID) \
    F(Array, ReadingUsers, TRpcReadingUserList)
VYN_RPC_PARAMS(TRpcItemsReadingStateChanged, "RpcItems.ReadingStateChanged", TRpcItemsReadingStateChanged_FIELDS)

#define TRpcItemsViewOptionLockStateChanged_FIELDS(F) \
    F(Integer, ID) \
    F(Record, LockData, TRpcLockData)
VYN_RPC_PARAMS(TRpcItemsViewOptionLockStateChanged, "RpcItems.ViewOptionLockStateChanged",
               TRpcItemsViewOptionLockStateChanged_FIELDS)

} // namespace adrelon::api::itemslib
