/*
 * Converts RPC records to and from JSON-RPC 1.1 text, and builds and checks the request and
 * response envelopes. Saving starts at SaveValue, which dispatches on the item's family to the
 * structure, array or parameter writer; these recurse through object fields and use ScalarText for
 * each scalar. Loading follows TVynJsonParser's event stream: JsonLoad moves the parser to its
 * first event, and JsonLoadValue checks the container kind before LoadStructure or LoadArray reads
 * up to the end event at their starting depth, with SetScalar converting each scalar by field
 * kind. A parameter record loads from "result" in call form or from "params" in event form.
 * TVynRpcJsonResponse::Parse sets error state that RaiseIfError later turns into an exception.
 */
#include "rpc/json_encoding.h"

#include <charconv>
#include <cmath>

#include "common/coding.h"
#include "common/text.h"
#include "rpc/vyn_rpcerror.h"
#include "rpc/vyn_rpcutils.h"

namespace adrelon::rpc {

namespace {

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Every conversion failure reported by this file uses this message shape, naming the property and
// the record class, followed by the specific reason.
[[noreturn]] void RaiseInvalidValue(const RpcField& field, const TVynRpcItem& item, const std::string& why) {
    throw common::AdrelonError("Invalid value for property " + Quoted(field.name) + " in object " +
                               Quoted(item.ClassName()) + ": " + why);
}

[[noreturn]] void RaiseNotAssigned(const RpcField& field, const TVynRpcItem& item) {
    throw common::AdrelonError("Property " + Quoted(field.name) +
                               " is not assigned or has invalid data type while loading json data in " +
                               Quoted(item.ClassName()) + ".");
}

// Long input is cut in error messages: a 50-character number shows as its first 40 characters plus
// "...", all in quotes.
std::string Shown(std::string_view text) {
    return Quoted(text.size() > 40 ? std::string(text.substr(0, 40)) + "..." : std::string(text));
}

// ---- saving ----

std::string SaveValue(const TVynRpcItem& item);

// Runs a conversion and names the field when it fails.
template <class F> std::string Converted(const RpcField& field, const TVynRpcItem& item, F convert) {
    // Only ConvertError is rewritten to name the field; any other exception passes through
    // unchanged. Control never falls off the end because RaiseInvalidValue does not return.
    try {
        return convert();
    } catch (const common::ConvertError& e) {
        RaiseInvalidValue(field, item, e.what());
    }
}

// Record and Array kinds give empty text here; object fields are handed to SaveValue by the
// callers instead.
std::string ScalarText(const TVynRpcItem& item, const RpcField& field) {
    switch (field.kind) {
    // Any nonzero ordinal is written as true.
    case RpcKind::Boolean: return item.GetOrdinal(field) ? "true" : "false";
    case RpcKind::Integer:
    case RpcKind::Int64:
    case RpcKind::Enumeration:
    // A set is written as the number of its mask.
    case RpcKind::Set: return std::to_string(item.GetOrdinal(field));
    case RpcKind::Double: return Converted(field, item, [&] { return RpcFloatText(item.GetFloat(field)); });
    case RpcKind::DateTime: return Converted(field, item, [&] { return UnixOutText(item.GetFloat(field)); });
    case RpcKind::String: return "\"" + JsonEscape(item.GetText(field)) + "\"";
    case RpcKind::Binary: return "\"" + common::Base64Encode(item.GetText(field), false) + "\"";
    case RpcKind::Record:
    case RpcKind::Array: break;
    }
    return {};
}

// Returns empty text, not "{}", when no member is written. The first member opens the brace, so
// fields A=1 and B=2 give {"A":1,"B":2}. The parent then drops the whole member.
std::string SaveStructure(const TVynRpcItem& item) {
    std::string out;
    for (const RpcField& field : item.Fields()) {
        if (!item.IsOutgoing(field)) continue;
        std::string value;
        if (field.IsObject()) {
            const TVynRpcItem* object = item.ObjectToSave(field);
            // A field whose object is absent is left out of the output.
            if (!object) continue;
            value = SaveValue(*object);
            if (value.empty()) continue;
        } else {
            // Scalars still at their initial value are not written.
            if (item.IsInitial(field)) continue;
            value = ScalarText(item, field);
        }
        out += out.empty() ? "{\"" : ",\"";
        out += field.name;
        out += "\":";
        out += value;
    }
    if (!out.empty()) out += '}';
    return out;
}

// Always emits the brackets, so an empty array saves as "[]". It is never empty text, which means
// a parent structure keeps an array member whenever its object exists.
std::string SaveArray(const TVynRpcArray& array) {
    std::string out = "[";
    bool first = true;
    const auto append = [&](const std::string& element) {
        if (!first) out += ',';
        out += element;
        first = false;
    };
    switch (array.ArrayKind()) {
    case RpcArrayKind::Integer: {
        const auto& a = static_cast<const TVynRpcIntegerArray&>(array);
        for (int i = 0; i < a.Count(); ++i) append(std::to_string(a.Items(i)));
        break;
    }
    case RpcArrayKind::String: {
        const auto& a = static_cast<const TVynRpcStringArray&>(array);
        for (int i = 0; i < a.Count(); ++i)
            append("\"" + (a.IsBinary() ? common::Base64Encode(a.Items(i), false) : JsonEscape(a.Items(i))) + "\"");
        break;
    }
    case RpcArrayKind::Struct: {
        const auto& a = static_cast<const TVynRpcStructArray&>(array);
        for (int i = 0; i < a.Count(); ++i) {
            std::string element = SaveStructure(a.Items(i));
            if (!element.empty()) append(element); // an all-initial element is left out
        }
        break;
    }
    }
    out += ']';
    return out;
}

// Values are positional and unnamed, so none may be dropped. An object without content is written
// as "{}" to keep its position, and a missing object raises.
std::string SaveParameters(const TVynRpcParameters& params) {
    std::string out;
    for (const RpcField& field : params.Fields()) {
        if (!params.IsOutgoing(field)) continue;
        std::string value;
        if (field.IsObject()) {
            const TVynRpcItem* object = params.GetObject(field);
            if (!object)
                throw common::AdrelonError(std::string("Object for property ") + field.declaredClass().name +
                                           " is not assigned in object " + params.ClassName() + ".");
            value = SaveValue(*object);
            if (value.empty()) value = "{}";
        } else {
            value = ScalarText(params, field);
        }
        if (!out.empty()) out += ',';
        out += value;
    }
    // With two outgoing values 5 and "x", the result is 5,"x". With no outgoing values it is
    // "null".
    return out.empty() ? "null" : out;
}

std::string SaveValue(const TVynRpcItem& item) {
    switch (item.Family()) {
    case RpcFamily::Structure: return SaveStructure(item);
    case RpcFamily::Array: return SaveArray(static_cast<const TVynRpcArray&>(item));
    case RpcFamily::Parameters: return SaveParameters(static_cast<const TVynRpcParameters&>(item));
    }
    return {};
}

// ---- loading ----

int64_t WholeNumber(std::string_view text, const RpcField& field, const TVynRpcItem& item) {
    // std::from_chars reads base 10 and accepts neither a leading '+' nor whitespace. For "12.5"
    // it stops at '.', so the end check raises "not a whole number". Out-of-range input gets its
    // own message because it is tested first.
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range)
        RaiseInvalidValue(field, item, Shown(text) + " is too large for a 64-bit integer.");
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        RaiseInvalidValue(field, item, Shown(text) + " is not a whole number.");
    return value;
}

double FloatNumber(std::string_view text, const RpcField& field, const TVynRpcItem& item) {
    double value = 0;
    // from_chars can parse "inf" and "nan", and the isfinite test below rejects them. "1e400" is
    // reported as out of range.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range)
        RaiseInvalidValue(field, item, Shown(text) + " is out of the range of a double.");
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        RaiseInvalidValue(field, item, Shown(text) + " is not a valid floating point value.");
    return value;
}

// true and false, as literals or (compared without case) as strings.
bool IsTrueOrFalse(JsonEvent event, const std::string& value) {
    // The literals true and false qualify, and so do strings equal to them ignoring case, such as
    // "TRUE".
    if (event == JsonEvent::True || event == JsonEvent::False) return true;
    return event == JsonEvent::String && (common::SameText(value, "true") || common::SameText(value, "false"));
}

// Text without '.', 'e' or 'E' counts as whole. For example, "1700" is whole but "1.5e3" is not.
bool IsWholeText(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

// Sets a scalar field from the parser's current scalar event.
void SetScalar(TVynRpcItem& item, const RpcField& field, const TVynJsonParser& parser) {
    const JsonEvent event = parser.Event();
    const std::string& value = parser.Value();
    // A JSON null resets the field instead of leaving its old value.
    if (event == JsonEvent::Null) { // no value: the field's initial value
        item.ClearScalar(field);
        return;
    }
    switch (field.kind) {
    case RpcKind::Integer:
    case RpcKind::Int64:
    case RpcKind::Boolean:
    case RpcKind::Enumeration:
    case RpcKind::Set:
        if (IsTrueOrFalse(event, value)) {
            // Int64 rejects true and false, while Integer, Boolean, Enumeration and Set store them
            // as 1 or 0.
            if (field.kind == RpcKind::Int64) RaiseInvalidValue(field, item, value + " is not a whole number.");
            item.SetOrdinal(field, event == JsonEvent::True || common::SameText(value, "true") ? 1 : 0);
        } else {
            // An empty string stores 0. Empty text from any other event goes to WholeNumber, which
            // raises. minValue and maxValue are not checked here.
            item.SetOrdinal(field, value.empty() && event == JsonEvent::String ? 0 : WholeNumber(value, field, item));
        }
        break;
    case RpcKind::Double:
        if (event == JsonEvent::True || event == JsonEvent::False)
            RaiseInvalidValue(field, item, value + " is not a valid floating point value.");
        // Empty text stores 0.0 whatever the event.
        item.SetFloat(field, value.empty() ? 0.0 : FloatNumber(value, field, item));
        break;
    case RpcKind::DateTime:
        if (event == JsonEvent::True || event == JsonEvent::False)
            RaiseInvalidValue(field, item, value + " is not a date.");
        if (value.empty()) {
            item.SetFloat(field, 0.0);
        } else {
            // Whole text goes through UnixIn. Otherwise the seconds are turned into days on the
            // stored scale: "1.5" gives 1.5 / 86400 + 25569, about 25569.0000174.
            const double date = IsWholeText(value) ? UnixIn(WholeNumber(value, field, item))
                                                   : FloatNumber(value, field, item) / 86400.0 + 25569.0;
            if (!IsRpcDateTime(date))
                RaiseInvalidValue(field, item, Shown(value) + " seconds is not a date in the years 1 to 9999.");
            item.SetFloat(field, date);
        }
        break;
    case RpcKind::String: item.SetText(field, value); break;
    // String payloads of Binary fields are base64-decoded before they are stored.
    case RpcKind::Binary: item.SetText(field, common::Base64Decode(value)); break;
    case RpcKind::Record:
    case RpcKind::Array: break;
    }
}

// The object of an object-typed field, checked against the container the parser is at.
TVynRpcItem& TargetObject(TVynRpcItem& item, const RpcField& field, const TVynJsonParser& parser) {
    // Raises "not assigned" in three cases: the field is not object-typed, its object is null, or
    // the container kind does not match. An array object needs ArrayStart, and any other object
    // must not be given one.
    if (!field.IsObject()) RaiseNotAssigned(field, item);
    TVynRpcItem* object = item.GetObject(field);
    if (!object) RaiseNotAssigned(field, item);
    const bool isArray = object->Family() == RpcFamily::Array;
    if (isArray != (parser.Event() == JsonEvent::ArrayStart)) RaiseNotAssigned(field, item);
    return *object;
}

void LoadStructure(TVynRpcItem& item, TVynJsonParser& parser) {
    // The depth at the start event marks this structure's own end. Nested containers are consumed
    // by JsonLoadValue or SkipContainer, and other end events are passed over.
    const size_t depth = parser.Depth();
    while (parser.Next()) {
        if (parser.IsEnd()) {
            if (parser.Depth() == depth) return;
            continue;
        }
        const RpcField* field = item.RpcClass().FindField(parser.Name());
        // Members matching no field, or a field that is not incoming, are ignored: scalars are
        // dropped and containers skipped.
        const bool wanted = field && item.IsIncoming(*field);
        if (parser.IsStart()) {
            // A container for a scalar field is skipped, and a scalar for an object field is
            // dropped by the else-branch condition below.
            if (wanted && field->IsObject())
                JsonLoadValue(TargetObject(item, *field, parser), parser);
            else
                parser.SkipContainer(); // unknown members are passed over whole
        } else if (wanted && !field->IsObject()) {
            SetScalar(item, *field, parser);
        }
    }
}

// Struct elements are appended with AddNew and filled in order. Containers in integer or string
// arrays, and arrays inside struct arrays, are skipped whole.
void LoadArray(TVynRpcArray& array, TVynJsonParser& parser) {
    const size_t depth = parser.Depth();
    while (parser.Next()) {
        if (parser.IsEnd()) {
            if (parser.Depth() == depth) return;
            continue;
        }
        if (parser.IsStart()) {
            if (parser.Event() == JsonEvent::ObjectStart && array.ArrayKind() == RpcArrayKind::Struct) {
                TVynRpcItem& element = static_cast<TVynRpcStructArray&>(array).AddNew();
                LoadStructure(element, parser);
            } else {
                parser.SkipContainer();
            }
            continue;
        }
        switch (array.ArrayKind()) {
        // AddAsString's conversion failure is rewritten to name the element and the array class.
        case RpcArrayKind::Integer: try { array.AddAsString(parser.Value());
            } catch (const common::ConvertError&) {
                throw common::AdrelonError("Invalid element " + Shown(parser.Value()) + " in " +
                                           Quoted(array.ClassName()) + ": a whole number of 32 bits was expected.");
            }
            break;
        case RpcArrayKind::String: {
            auto& strings = static_cast<TVynRpcStringArray&>(array);
            // A null element adds an empty string, so element positions are kept.
            if (parser.Event() == JsonEvent::Null)
                strings.Add({});
            else
                strings.Add(strings.IsBinary() ? common::Base64Decode(parser.Value()) : parser.Value());
            break;
        }
        case RpcArrayKind::Struct: break; // a scalar is no structure
        }
    }
}

// One parameter value (call-form result, or an event-form positional parameter).
void LoadParameter(TVynRpcParameters& params, const RpcField& field, TVynJsonParser& parser) {
    // A container must match the object of the field (see TargetObject). A scalar for an object
    // field is accepted only as null, which leaves the object unchanged.
    if (parser.IsStart()) {
        JsonLoadValue(TargetObject(params, field, parser), parser);
    } else if (field.IsObject()) {
        if (parser.Event() != JsonEvent::Null)
            throw common::AdrelonError("Unknown data type while loading json data in " + Quoted(params.ClassName()) +
                                       ".");
    } else {
        SetScalar(params, field, parser);
    }
}

// Event form: the "params" member, at its start event.
void LoadParamsMember(TVynRpcParameters& params, TVynJsonParser& parser) {
    // Named parameters are matched by name, exactly like structure members.
    if (parser.Event() == JsonEvent::ObjectStart) { // named parameters
        LoadStructure(params, parser);
        return;
    }
    if (parser.Event() != JsonEvent::ArrayStart) {
        // A null "params" loads nothing.
        if (parser.Event() == JsonEvent::Null) return;
        throw common::AdrelonError("The parameters in the JSON data for " + Quoted(params.ClassName()) +
                                   " are neither a list nor an object.");
    }
    const size_t depth = parser.Depth();
    // Values are given to incoming fields in order, and other fields are skipped. For example,
    // with fields A (in), B (out) and C (in), [1,2] sets A=1 and C=2.
    std::span<const RpcField> fields = params.Fields();
    size_t next = 0;
    while (parser.Next()) {
        // Nested containers are consumed inside LoadParameter, so the end event reached here
        // closes the params list.
        if (parser.IsEnd() && parser.Depth() == depth) return;
        while (next < fields.size() && !params.IsIncoming(fields[next])) ++next;
        if (next >= fields.size()) { // more values than parameters: the rest is not read
            if (parser.IsStart()) parser.SkipContainer();
            continue;
        }
        LoadParameter(params, fields[next++], parser);
    }
}

void LoadParameters(TVynRpcParameters& params, TVynJsonParser& parser) {
    // Only a top-level object is accepted. Members other than the wanted one are passed over.
    if (parser.Event() != JsonEvent::ObjectStart)
        throw JsonError("Failed to parse JSON: a JSON-RPC message must be an object.");
    const RpcField* returnField = params.ReturnField();
    const std::string_view wanted = params.Form() == pfCall ? "result" : "params";
    while (parser.Next()) {
        // After Next, depth 0 means the top-level object has closed.
        if (parser.Depth() == 0) break; // the end of the top-level object
        if (parser.Name() != wanted) {
            parser.SkipContainer();
            continue;
        }
        if (params.Form() == pfEvent) {
            LoadParamsMember(params, parser);
        } else if (returnField) {
            LoadParameter(params, *returnField, parser);
        } else {
            // A call-form record without a Return field reads nothing from "result".
            parser.SkipContainer();
        }
    }
}

} // namespace

std::string JsonSave(const TVynRpcItem& item) { return SaveValue(item); }

// The parser must be at the value's start event. Structures and arrays check it here, and
// parameter records check it in LoadParameters.
void JsonLoadValue(TVynRpcItem& item, TVynJsonParser& parser) {
    switch (item.Family()) {
    case RpcFamily::Structure:
        if (parser.Event() != JsonEvent::ObjectStart)
            throw common::AdrelonError("The JSON data for " + Quoted(item.ClassName()) + " is not an object.");
        LoadStructure(item, parser);
        break;
    case RpcFamily::Array:
        if (parser.Event() != JsonEvent::ArrayStart)
            throw common::AdrelonError("The JSON data for " + Quoted(item.ClassName()) + " is not an array.");
        LoadArray(static_cast<TVynRpcArray&>(item), parser);
        break;
    case RpcFamily::Parameters: LoadParameters(static_cast<TVynRpcParameters&>(item), parser); break;
    }
}

void JsonLoad(TVynRpcItem& item, std::string_view text) {
    // A structure whose fields are all initial saves to empty text; loading that changes
    // nothing. A message (parameter record) must hold a value.
    if (item.Family() != RpcFamily::Parameters && text.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
    TVynJsonParser parser(text);
    // Moves to the first event, which JsonLoadValue expects as its current one.
    parser.Next();
    JsonLoadValue(item, parser);
}

// paramsText is inserted without change, so it must already be a SaveParameters list. Build("X.Y",
// "1,\"a\"") gives {"version":"1.1","method":"X.Y","params":[1,"a"]}, and "null" gives
// "params":[null].
std::string TVynRpcJsonRequest::Build(std::string_view method, std::string_view paramsText) {
    std::string out = "{\"version\":\"1.1\",\"method\":\"";
    out += JsonEscape(method);
    out += "\",\"params\":[";
    out += paramsText;
    out += "]}";
    return out;
}

void TVynRpcJsonResponse::Parse(std::string_view text) {
    // Clears earlier results, so a reused response never keeps a previous error.
    isError_ = false;
    errorCode_ = 0;
    errorMessage_.clear();
    TVynJsonParser parser(text);
    parser.Next();
    if (parser.Event() != JsonEvent::ObjectStart)
        throw JsonError("Failed to parse JSON: a JSON-RPC response must be an object.");
    bool versionSeen = false;
    while (parser.Next()) {
        if (parser.Depth() == 0) break;
        const std::string name = parser.Name();
        if (name == "version") {
            // The raw text is compared, so a string "1.1" or a number 1.1 passes, while 1.10
            // fails.
            if ((parser.Event() != JsonEvent::String && parser.Event() != JsonEvent::Number) || parser.Value() != "1.1")
                throw common::AdrelonError("Failed to parse JSON: Invalid JSON-RPC version (version 1.1 expected).");
            versionSeen = true;
        } else if (name == "error" && parser.Event() == JsonEvent::ObjectStart) {
            isError_ = true;
            // Reads until the depth falls back to 1 at the error object's end. Only direct members
            // code and message are taken, and nested containers are skipped.
            while (parser.Next() && parser.Depth() > 1) {
                if (parser.IsStart()) {
                    parser.SkipContainer();
                } else if (parser.Depth() == 2 && parser.Name() == "code" && parser.IsScalar()) {
                    int64_t code = 0;
                    const std::string& v = parser.Value();
                    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), code);
                    // A code that is not a whole number, such as 12.0, is stored as 0.
                    errorCode_ = (ec == std::errc() && end == v.data() + v.size()) ? code : 0;
                } else if (parser.Depth() == 2 && parser.Name() == "message" && parser.IsScalar() &&
                           parser.Event() != JsonEvent::Null) {
                    errorMessage_ = parser.Value();
                }
            }
        } else if (name == "error") {
            // A non-object error counts unless it is null or false. An array sets the error
            // without a message, and a scalar's text becomes the message.
            if (parser.IsStart()) {
                isError_ = true;
                parser.SkipContainer();
            } else if (parser.Event() != JsonEvent::Null && parser.Event() != JsonEvent::False) {
                isError_ = true;
                errorMessage_ = parser.Value();
            }
        } else {
            parser.SkipContainer();
        }
    }
    // Checked after the whole object is read, so a missing version raises even when an error was
    // found.
    if (!versionSeen)
        throw common::AdrelonError("Failed to parse JSON: Missing JSON-RPC version (version 1.1 expected).");
}

void TVynRpcJsonResponse::RaiseIfError() const {
    if (!isError_) return;
    std::string message = errorMessage_;
    // An empty message is replaced. For example, code 5 gives "The server reported error 5 without
    // a message."
    if (message.empty()) message = "The server reported error " + std::to_string(errorCode_) + " without a message.";
    RaiseRpcError(errorCode_, message);
}

} // namespace adrelon::rpc
