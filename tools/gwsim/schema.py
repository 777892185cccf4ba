"""Wire schema of the groupware server's API: records, lists and methods.

Field order, names and types are the protocol: the binary encoding carries no
names, so every record is decoded and encoded by walking these tables.

Type codes:
  int, int64, bool, double, datetime, string, binary, set
  enum:N        enumeration with ordinals 0..N-1 (bounds-checked)
  rec:Class     nested record
  list:Class    list of records (struct array)
  intarr        list of 32-bit integers
  strarr        list of strings
"""

ENUMS = {
    "TRpcItemState": ["isOpen", "isNew", "isQuestion", "isAnswer", "isDone", "isForward", "isDraft", "isRejected"],
    "TRpcItemKind": ["ikEmail", "ikFax", "ikLetter", "ikMessage", "ikCall", "ikAppointment", "ikTask", "ikNote",
                     "ikContact", "ikFile"],
    "TRpcItemPriority": ["ipLowest", "ipLow", "ipNormal", "ipHigh", "ipHighest"],
    "TRpcComLinkKind": ["clkEmail", "clkFax", "clkLetter", "clkPhone", "clkMobile", "clkMessage"],
    "TRpcComLinkCategory": ["clcNone", "clcBusiness", "clcPrivate", "clcInvoice", "clcSupplier"],
    "TRpcContactSex": ["csNone", "csMale", "csFemale", "csDiverse"],
    "TRpcDayType": ["dtDay", "dtEveryday", "dtWeekday", "dtWeekendday", "dtSunday", "dtMonday", "dtTuesday",
                    "dtWednesday", "dtThursday", "dtFriday", "dtSaturday"],
    "TRpcRecurrenceType": ["rtDaily", "rtWeekly", "rtMonthly", "rtYearly"],
    "TRpcAppointmentShowAs": ["asaFree", "asaTentative", "asaBusy", "asaOutOfOffice"],
    "TRpcMessageState": ["msNone", "msSent", "msReceived", "msRead", "msError"],
    "TRpcTaskProgress": ["tpOpen", "tpInProgress", "tpDone", "tpWaiting", "tpSuspended"],
    "TRpcCallState": ["csUnknown", "csCalled", "csUnavailable", "csBusy"],
    "TRpcLockState": ["lsUnlocked", "lsModified", "lsLocked"],
    "TRpcUserFieldVisible": ["ufvNo", "ufvYes", "ufvConditional"],
    "TRpcUserFieldDataType": ["ufdtString", "ufdtInteger", "ufdtInt64", "ufdtBoolean", "ufdtDateTime", "ufdtFloat",
                              "ufdtBlob", "ufdtCurrency", "ufdtList"],
    "TRpcOnlineState": ["osOffline", "osAvailable", "osOnline", "osDND"],
    "TRpcFormatNew": ["fnText", "fnHtml"],
    "TRpcFormatAnswer": ["faText", "faHtml", "faAutomatic"],
    "TRpcFormatForward": ["ffText", "ffHtml", "ffAutomatic"],
    "TRpcFormatItemKind": ["fikEmail", "fikFax", "fikLetter", "fikMessage", "fikCall", "fikAppointment", "fikTask",
                           "fikNote", "fikContact", "fikFile"],
    "TRpcWorkSpace": ["wsSystem", "wsForbidden", "wsPersonal", "wsShared", "wsForeign"],
}


def E(name):
    return "enum:%d:%s" % (len(ENUMS[name]), name)


S, I, I64, B, D, DT, BIN, SET = "string", "int", "int64", "bool", "double", "datetime", "binary", "set"

_LOCK = [("LockState", E("TRpcLockState")), ("UserRef", I), ("UserName", S)]
_UF_ITEM = [("FieldRef", I), ("Name", S), ("Description", S), ("Visible", E("TRpcUserFieldVisible")),
            ("Condition", S), ("Highlight", B), ("ReadOnly", B), ("DataType", E("TRpcUserFieldDataType")),
            ("Validation", S), ("Values", S), ("Regex", S), ("DisplayFormat", S), ("Value", S)]

RECORDS = {
    # Items library
    "TRpcDetailedItem": [
        ("ID", I), ("RefID", I), ("GroupRef", I), ("GroupName", S), ("GroupPath", S), ("GroupForceTopic", B),
        ("GroupPrevRef", I), ("UserRef", I), ("UserName", S), ("UserPrevRef", I), ("TopicRef", I),
        ("TopicName", S), ("TopicPath", S), ("TopicPrevRef", I), ("ColorRef", I), ("ColorCode", I),
        ("ColorName", S), ("ColorPrevRef", I), ("TemplateRef", I), ("TemplateName", S), ("TextBlockRef", I),
        ("TextBlockName", S), ("TextBlockPath", S), ("State", E("TRpcItemState")), ("Kind", E("TRpcItemKind")),
        ("PreviousKind", E("TRpcItemKind")), ("Priority", E("TRpcItemPriority")), ("Flags", SET),
        ("Classified", "intarr"), ("From", "rec:TRpcAddressItem"), ("Recipients", "list:TRpcAddressItem"),
        ("Subject", S), ("Number", S), ("Size", I), ("StartDate", DT), ("EndDate", DT), ("Remind", DT),
        ("NextWorkflow", DT), ("ReadingUsers", "list:TRpcReadingUser"), ("LockData", "rec:TRpcLockData"),
        ("Created", DT), ("Modified", DT), ("Protocol", "list:TRpcProtocolItem"),
        ("Remarks", "list:TRpcProtocolItem"), ("Attachments", "list:TRpcAttachmentItem"),
        ("Recurrence", "rec:TRpcRecurrenceItem"), ("Properties", "rec:TRpcItemProperties"),
        ("UserFields", "list:TRpcUserFieldItem"), ("RemindUsers", "intarr"), ("ReadUsers", "intarr"),
        ("Rules", "intarr"), ("Variables", "list:TRpcVariableItem"), ("Pop3Ref", I), ("ExcludesAi", SET)],
    "TRpcItemProperties": [
        ("Appointment", "rec:TRpcAppointmentProperties"), ("Contact", "rec:TRpcContactProperties"),
        ("Email", "rec:TRpcEmailProperties"), ("Fax", "rec:TRpcFaxProperties"),
        ("Letter", "rec:TRpcLetterProperties"), ("Note", "rec:TRpcNoteProperties"),
        ("Message", "rec:TRpcMessageProperties"), ("Task", "rec:TRpcTaskProperties"),
        ("Call", "rec:TRpcCallProperties"), ("Files", "rec:TRpcFileProperties")],
    "TRpcContactProperties": [
        ("Salutation", S), ("Title", S), ("Firstname", S), ("Secondname", S), ("Lastname", S), ("Callname", S),
        ("Company", S), ("Birthday", DT), ("Url", S), ("Sex", E("TRpcContactSex")), ("Picture", BIN),
        ("EditorData", BIN), ("ViewData", BIN), ("ComLinks", "list:TRpcComLinkItem")],
    "TRpcAppointmentProperties": [("Location", S), ("ShowAs", E("TRpcAppointmentShowAs")), ("EditorData", BIN),
                                  ("ViewData", BIN)],
    "TRpcEmailProperties": [("Header", S), ("MessageID", S), ("EditorData", BIN), ("ViewData", BIN),
                            ("EnvelopeTo", "rec:TRpcAddressItem"), ("CC", "list:TRpcAddressItem"),
                            ("BCC", "list:TRpcAddressItem"), ("ReplyTo", "list:TRpcAddressItem")],
    "TRpcFaxProperties": [("Header", S), ("EditorData", BIN), ("ViewData", BIN)],
    "TRpcLetterProperties": [("Header", S), ("EditorData", BIN), ("ViewData", BIN)],
    "TRpcNoteProperties": [("EditorData", BIN), ("ViewData", BIN)],
    "TRpcMessageProperties": [("MessageID", S), ("EditorData", BIN), ("ViewData", BIN),
                              ("State", E("TRpcMessageState"))],
    "TRpcTaskProperties": [("Progress", E("TRpcTaskProgress")), ("Percent", I), ("Done", DT), ("EditorData", BIN),
                           ("ViewData", BIN)],
    "TRpcCallProperties": [("State", E("TRpcCallState")), ("EditorData", BIN), ("ViewData", BIN)],
    "TRpcFileProperties": [("ViewData", BIN)],
    "TRpcComLinkItem": [("ItemRef", I), ("Kind", E("TRpcComLinkKind")), ("Category", E("TRpcComLinkCategory")),
                        ("Preferred", B), ("Text", S), ("Relevance", D), ("Mru", B)],
    "TRpcAddressItem": [("Text", S), ("ContactRef", I)],
    "TRpcAttachmentItem": [("ID", I), ("Name", S), ("Size", I), ("Revision", I), ("RevGroup", I), ("UserRef", I),
                           ("UserName", S), ("ContentID", S), ("ContentType", S), ("Created", DT)],
    "TRpcRecurrenceItem": [("ID", I), ("Count", I), ("DayNumber", I), ("DayType", E("TRpcDayType")),
                           ("OccurDays", SET), ("Recurrence", E("TRpcRecurrenceType")), ("Periodicity", I)],
    "TRpcProtocolItem": [("Date", DT), ("UserRef", I), ("UserName", S), ("RuleName", S), ("Text", S)],
    "TRpcReadingUser": [("UserRef", I), ("UserName", S)],
    "TRpcVariableItem": [("Name", S), ("Data", S)],
    "TRpcLockData": _LOCK,
    "TRpcUserFieldItem": _UF_ITEM,
    # Users library
    "TRpcUserInfo": [
        ("ID", I), ("Token", S), ("SystemRights", "strarr"), ("PersonalRights", "strarr"),
        ("DownFileExts", "strarr"), ("UpFileExts", "strarr"), ("ItemFormats", "list:TRpcItemFormat"),
        ("Username", S), ("FormattedName", S), ("Signature", BIN), ("Picture", BIN),
        ("OnlineState", E("TRpcOnlineState")), ("UserFields", "list:TRpcUserFieldItem"), ("Created", DT),
        ("Modified", DT)],
    "TRpcItemFormat": [("New", E("TRpcFormatNew")), ("Answer", E("TRpcFormatAnswer")),
                       ("Forward", E("TRpcFormatForward")), ("Kind", E("TRpcFormatItemKind"))],
    # Groups library
    "TRpcGroup": [
        ("ID", I), ("ParentRef", I), ("CategoryRefs", "intarr"), ("UserRefs", "intarr"),
        ("Signatures", "rec:TRpcGroupSignatures"), ("Order", I), ("WorkSpace", E("TRpcWorkSpace")), ("Name", S),
        ("Path", S), ("Email", S), ("Phone", S), ("Fax", S), ("Mobile", S), ("PostalAddress", S), ("Message", S),
        ("ForceTopic", B), ("LockData", "rec:TRpcLockData"), ("Created", DT), ("Modified", DT)],
    "TRpcGroupSignatures": [(n, I) for n in (
        "EmailSignatureRef", "FaxSignatureRef", "LetterSignatureRef", "MessageSignatureRef", "CallSignatureRef",
        "AppointmentSignatureRef", "TaskSignatureRef", "NoteSignatureRef", "ContactSignatureRef",
        "FileSignatureRef")],
    # User fields library (definitions, not the values on an item)
    "TRpcUserField": [
        ("ID", I), ("Name", S), ("Description", S), ("Protects", SET), ("Visible", E("TRpcUserFieldVisible")),
        ("Condition", S), ("Highlight", B), ("ReadOnly", B), ("DataType", E("TRpcUserFieldDataType")),
        ("Kinds", SET), ("Validation", S), ("Values", S), ("Regex", S), ("Match", S), ("RemoveChars", S),
        ("Weight", I), ("DisplayFormat", S), ("Order", I), ("LockData", "rec:TRpcLockData"), ("Created", DT),
        ("Modified", DT)],
    # Info library
    "TRpcServerInfo": [
        ("OnlineSince", DT), ("ServerTime", DT), ("Version", S), ("Connections", I), ("MaxConnections", I),
        ("HttpPort", I), ("RpcpPort", I), ("KeepAlive", B), ("Compress", B), ("UseRpcps", B), ("UseSSL", B),
        ("MethodCount", I), ("Win32ClientVersion", S), ("CPU", S), ("CPUUsage", I), ("OS", S),
        ("TotalPhysicalMemory", I64), ("AvailablePhysicalMemory", I64), ("TotalVirtualMemory", I64),
        ("AvailableVirtualMemory", I64), ("ProcessUsedMemory", I64), ("ProcessReservedMemory", I64),
        ("DatabaseSize", I64), ("Hostname", S), ("IPAddress", S), ("DiskSize", I64), ("DiskFree", I64),
        ("ServerTimeZone", S), ("BiggestDatabaseTableSize", I64), ("Edition", I), ("GatewayPop3Port", I),
        ("GatewaySmtpPort", I), ("AccessPop3Port", I), ("AccessSmtpPort", I), ("UsedCuls", I), ("MaxCuls", I),
        ("PublicHost", S), ("PublicUrl", S)],
}

# Method name -> (parameters in order, return type or None).
METHODS = {
    "RpcItems.New": ([("Item", "rec:TRpcDetailedItem"), ("CreateLocked", B)], I),
    "RpcItems.Put": ([("Item", "rec:TRpcDetailedItem")], None),
    "RpcItems.Lock": ([("ID", I)], None),
    "RpcItems.Unlock": ([("ID", I)], None),
    "RpcUsers.GetUserInfo": ([], "rec:TRpcUserInfo"),
    "RpcGroups.GetList": ([("AdvancedFields", B)], "list:TRpcGroup"),
    "RpcUserFields.GetList": ([], "list:TRpcUserField"),
    "RpcUserFields.New": ([("UserField", "rec:TRpcUserField")], I),
    "RpcInfo.GetServerInfo": ([("AdvancedFields", B)], "rec:TRpcServerInfo"),
}

SCALARS = {I, I64, B, D, DT, S, BIN, SET}


def kind_of(t):
    """The base kind of a type code: 'int', 'enum', 'rec', 'list', ..."""
    return t.split(":", 1)[0]


def target_of(t):
    """The record class of a 'rec:' or 'list:' type code."""
    return t.split(":", 1)[1]


def enum_bound(t):
    """Number of values of an 'enum:' type code."""
    return int(t.split(":")[1])


def enum_name(t):
    return t.split(":")[2]


def initial(t):
    """The value a new record holds for a field of type t."""
    k = kind_of(t)
    if k in ("int", "int64", "set", "enum"):
        return 0
    if k == "bool":
        return False
    if k in ("double", "datetime"):
        return 0.0
    if k == "string":
        return ""
    if k == "binary":
        return b""
    if k == "rec":
        return {}
    return []


def is_initial(t, v):
    """Whether v equals the initial value, recursively for records."""
    k = kind_of(t)
    if k == "rec":
        fields = RECORDS[target_of(t)]
        return all(is_initial(ft, v.get(fn, initial(ft))) for fn, ft in fields)
    if k in ("list", "intarr", "strarr"):
        return len(v) == 0
    return v == initial(t)
