/*
 * Converts RPC items (structures, arrays and parameter records) to and from JSON text, and builds
 * and reads JSON-RPC 1.1 envelopes. Saving dispatches on the item's family and recurses through
 * object fields, leaving out fields that are not outgoing and structure members still at their
 * initial value. Loading drives a pull parser: JsonLoad moves it to the first event, JsonLoadValue
 * dispatches by family, and each loader consumes events until the end event at the depth where its
 * container began, recursing into nested objects through TargetObject. Response parsing resets its
 * error state, scans the top-level members for the version and the error, and RaiseIfError later
 * turns a recorded error into an exception.
 */
#include "rpc/vyn_rpcjson.h"

#include <charconv>
#include <cmath>

#include "common/vyn_coding.h"
#include "common/vyn_text.h"
#include "rpc/vyn_rpcerror.h"
#include "rpc/vyn_rpcutils.h"

namespace vyn {

namespace {

// Adds quotes without escaping; the result is only used inside error messages.
std::string Quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

[[noreturn]] void RaiseInvalidValue(const TVynRpcField& field, const TVynRpcItem& item, const std::string& why) {
    throw EVynError("Invalid value for property " + Quoted(field.name) + " in object " + Quoted(item.ClassName()) +
                    ": " + why);
}

[[noreturn]] void RaiseNotAssigned(const TVynRpcField& field, const TVynRpcItem& item) {
    throw EVynError("Property " + Quoted(field.name) + " is not assigned or has invalid data type while loading json data in " +
                    Quoted(item.ClassName()) + ".");
}

// Cuts long text for messages, e.g. a 50-character value shows its first 40 characters followed by
// "...".
std::string Shown(std::string_view text) {
    return Quoted(text.size() > 40 ? std::string(text.substr(0, 40)) + "..." : std::string(text));
}

// ---- saving ----

std::string SaveValue(const TVynRpcItem& item);

// Runs a conversion and names the field when it fails.
template <class F>
std::string Converted(const TVynRpcField& field, const TVynRpcItem& item, F convert) {
    // Only EConvertError is caught and renamed with the field and class; other exceptions pass
    // through unchanged.
    try {
        return convert();
    } catch (const EConvertError& e) {
        RaiseInvalidValue(field, item, e.what());
    }
}

// Record and Array kinds yield empty text, because object fields are written through SaveValue
// instead. Booleans become true or false, and the other ordinal kinds become their decimal number.
std::string ScalarText(const TVynRpcItem& item, const TVynRpcField& field) {
    switch (field.kind) {
    case TVynRpcKind::Boolean: return item.GetOrdinal(field) ? "true" : "false";
    case TVynRpcKind::Integer:
    case TVynRpcKind::Int64:
    case TVynRpcKind::Enumeration:
    case TVynRpcKind::Set: return std::to_string(item.GetOrdinal(field));
    case TVynRpcKind::Double:
        return Converted(field, item, [&] { return RpcFloatText(item.GetFloat(field)); });
    case TVynRpcKind::DateTime:
        return Converted(field, item, [&] { return UnixOutText(item.GetFloat(field)); });
    case TVynRpcKind::String: return "\"" + JsonEscape(item.GetText(field)) + "\"";
    case TVynRpcKind::Binary: return "\"" + Base64Encode(item.GetText(field), false) + "\"";
    case TVynRpcKind::Record:
    case TVynRpcKind::Array: break;
    }
    return {};
}

// Returns empty text rather than "{}" when no member is written, so a parent can drop the whole
// member. JsonLoad treats that empty text as "change nothing".
std::string SaveStructure(const TVynRpcItem& item) {
    std::string out;
    for (const TVynRpcField& field : item.Fields()) {
        if (!item.IsOutgoing(field)) continue;
        std::string value;
        if (field.IsObject()) {
            const TVynRpcItem* object = item.ObjectToSave(field);
            if (!object) continue;
            value = SaveValue(*object);
            if (value.empty()) continue;
        } else {
            // A scalar still at its initial value is left out, e.g. fields a=0 (initial) and b=5
            // save as {"b":5}.
            if (item.IsInitial(field)) continue;
            value = ScalarText(item, field);
        }
        // The first written member opens the brace, so braces appear only when at least one member
        // is written.
        out += out.empty() ? "{\"" : ",\"";
        out += field.name;
        out += "\":";
        out += value;
    }
    if (!out.empty()) out += '}';
    return out;
}

// Unlike structures, an array always writes its brackets, so an empty array saves as "[]".
std::string SaveArray(const TVynRpcArray& array) {
    std::string out = "[";
    bool first = true;
    const auto append = [&](const std::string& element) {
        if (!first) out += ',';
        out += element;
        first = false;
    };
    switch (array.ArrayKind()) {
    case TVynRpcArrayKind::Integer: {
        const auto& a = static_cast<const TVynRpcIntegerArray&>(array);
        for (int i = 0; i < a.Count(); ++i) append(std::to_string(a.Items(i)));
        break;
    }
    case TVynRpcArrayKind::String: {
        const auto& a = static_cast<const TVynRpcStringArray&>(array);
        for (int i = 0; i < a.Count(); ++i)
            append("\"" + (a.IsBinary() ? Base64Encode(a.Items(i), false) : JsonEscape(a.Items(i))) + "\"");
        break;
    }
    case TVynRpcArrayKind::Struct: {
        const auto& a = static_cast<const TVynRpcStructArray&>(array);
        for (int i = 0; i < a.Count(); ++i) {
            std::string element = SaveStructure(a.Items(i));
            if (!element.empty()) append(element);  // an all-initial element is left out
        }
        break;
    }
    }
    out += ']';
    return out;
}

// Writes positional values joined by commas with no brackets. Unlike a structure, initial scalars
// are written too, because each value's position identifies its parameter.
std::string SaveParameters(const TVynRpcParameters& params) {
    std::string out;
    for (const TVynRpcField& field : params.Fields()) {
        if (!params.IsOutgoing(field)) continue;
        std::string value;
        if (field.IsObject()) {
            const TVynRpcItem* object = params.GetObject(field);
            if (!object)
                throw EVynError(std::string("Object for property ") + field.declaredClass().name +
                                " is not assigned in object " + params.ClassName() + ".");
            value = SaveValue(*object);
            // An assigned object with nothing to save still takes its place as "{}", so later
            // positions keep their alignment.
            if (value.empty()) value = "{}";
        } else {
            value = ScalarText(params, field);
        }
        if (!out.empty()) out += ',';
        out += value;
    }
    // A record with no outgoing parameters saves as the literal null, never as empty text.
    return out.empty() ? "null" : out;
}

std::string SaveValue(const TVynRpcItem& item) {
    switch (item.Family()) {
    case TVynRpcFamily::Structure: return SaveStructure(item);
    case TVynRpcFamily::Array: return SaveArray(static_cast<const TVynRpcArray&>(item));
    case TVynRpcFamily::Parameters: return SaveParameters(static_cast<const TVynRpcParameters&>(item));
    }
    return {};
}

// ---- loading ----

int64_t WholeNumber(std::string_view text, const TVynRpcField& field, const TVynRpcItem& item) {
    int64_t value = 0;
    // The whole text must be consumed, so "12abc", "3.5" and "1e3" are rejected, as are empty
    // text, leading spaces and a leading "+". Overflow is tested first so that its message
    // differs.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range)
        RaiseInvalidValue(field, item, Shown(text) + " is too large for a 64-bit integer.");
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        RaiseInvalidValue(field, item, Shown(text) + " is not a whole number.");
    return value;
}

double FloatNumber(std::string_view text, const TVynRpcField& field, const TVynRpcItem& item) {
    double value = 0;
    // from_chars accepts "inf" and "nan", which is why the finiteness test below is needed to
    // reject them.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range)
        RaiseInvalidValue(field, item, Shown(text) + " is out of the range of a double.");
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        RaiseInvalidValue(field, item, Shown(text) + " is not a valid floating point value.");
    return value;
}

// true and false, as literals or (compared without case) as strings.
bool IsTrueOrFalse(TVynJsonEvent event, const std::string& value) {
    if (event == TVynJsonEvent::True || event == TVynJsonEvent::False) return true;
    return event == TVynJsonEvent::String && (SameText(value, "true") || SameText(value, "false"));
}

bool IsWholeText(std::string_view text) {
    // Chooses the date path, e.g. "86400" is read as whole seconds while "43200.0" or "4.32e4" go
    // through the floating-point path.
    return text.find_first_of(".eE") == std::string_view::npos;
}

// Sets a scalar field from the parser's current scalar event.
void SetScalar(TVynRpcItem& item, const TVynRpcField& field, const TVynJsonParser& parser) {
    const TVynJsonEvent event = parser.Event();
    const std::string& value = parser.Value();
    // This branch covers any kind, including strings, so a null String field is reset rather than
    // set to empty text.
    if (event == TVynJsonEvent::Null) {  // no value: the field's initial value
        item.ClearScalar(field);
        return;
    }
    switch (field.kind) {
    case TVynRpcKind::Integer:
    case TVynRpcKind::Int64:
    case TVynRpcKind::Boolean:
    case TVynRpcKind::Enumeration:
    case TVynRpcKind::Set:
        // Ordinal kinds accept true and false, as literals or as strings in any case, and store
        // them as 1 or 0. Only Int64 rejects them.
        if (IsTrueOrFalse(event, value)) {
            if (field.kind == TVynRpcKind::Int64) RaiseInvalidValue(field, item, value + " is not a whole number.");
            item.SetOrdinal(field, event == TVynJsonEvent::True || SameText(value, "true") ? 1 : 0);
        } else {
            // An empty JSON string stores 0. Any other text, quoted or not, must be a whole 64-bit
            // number, so "7" and 7 both store 7.
            item.SetOrdinal(field, value.empty() && event == TVynJsonEvent::String ? 0 : WholeNumber(value, field, item));
        }
        break;
    case TVynRpcKind::Double:
        if (event == TVynJsonEvent::True || event == TVynJsonEvent::False)
            RaiseInvalidValue(field, item, value + " is not a valid floating point value.");
        // The text is parsed whatever its event, so the string "2.5" is accepted like the number
        // 2.5, and an empty value stores 0.0.
        item.SetFloat(field, value.empty() ? 0.0 : FloatNumber(value, field, item));
        break;
    case TVynRpcKind::DateTime:
        if (event == TVynJsonEvent::True || event == TVynJsonEvent::False)
            RaiseInvalidValue(field, item, value + " is not a date.");
        if (value.empty()) {
            item.SetFloat(field, 0.0);
        } else {
            // Fractional seconds become days plus an offset, e.g. "43200.0" gives 43200/86400 +
            // 25569 = 25569.5. Whole seconds are passed to UnixIn instead.
            const double date = IsWholeText(value) ? UnixIn(WholeNumber(value, field, item))
                                                   : FloatNumber(value, field, item) / 86400.0 + 25569.0;
            // The year-range test applies to both paths, after conversion.
            if (!IsRpcDateTime(date))
                RaiseInvalidValue(field, item, Shown(value) + " seconds is not a date in the years 1 to 9999.");
            item.SetFloat(field, date);
        }
        break;
    case TVynRpcKind::String: item.SetText(field, value); break;
    // Binary fields arrive as base64 text and are stored decoded.
    case TVynRpcKind::Binary: item.SetText(field, Base64Decode(value)); break;
    case TVynRpcKind::Record:
    case TVynRpcKind::Array: break;
    }
}

// The object of an object-typed field, checked against the container the parser is at.
TVynRpcItem& TargetObject(TVynRpcItem& item, const TVynRpcField& field, const TVynJsonParser& parser) {
    // The field must be an assigned object, and the JSON container must match its family: an array
    // item needs an array, and any other item needs a non-array container. Every mismatch raises
    // the same "not assigned or has invalid data type" error.
    if (!field.IsObject()) RaiseNotAssigned(field, item);
    TVynRpcItem* object = item.GetObject(field);
    if (!object) RaiseNotAssigned(field, item);
    const bool isArray = object->Family() == TVynRpcFamily::Array;
    if (isArray != (parser.Event() == TVynJsonEvent::ArrayStart)) RaiseNotAssigned(field, item);
    return *object;
}

void LoadStructure(TVynRpcItem& item, TVynJsonParser& parser) {
    // The starting depth is recorded so that end events of nested containers, which arrive at
    // deeper depths, do not stop the loop.
    const size_t depth = parser.Depth();
    while (parser.Next()) {
        if (parser.IsEnd()) {
            if (parser.Depth() == depth) return;
            continue;
        }
        const TVynRpcField* field = item.RpcClass().FindField(parser.Name());
        const bool wanted = field && item.IsIncoming(*field);
        // A container under an unknown, non-incoming or scalar field is skipped whole. A scalar
        // under an object field falls through both branches and is ignored, leaving the object as
        // it was.
        if (parser.IsStart()) {
            if (wanted && field->IsObject())
                JsonLoadValue(TargetObject(item, *field, parser), parser);
            else
                parser.SkipContainer();  // unknown members are passed over whole
        } else if (wanted && !field->IsObject()) {
            SetScalar(item, *field, parser);
        }
    }
}

// Elements are appended to whatever the array already holds; nothing here clears it.
void LoadArray(TVynRpcArray& array, TVynJsonParser& parser) {
    const size_t depth = parser.Depth();
    while (parser.Next()) {
        if (parser.IsEnd()) {
            if (parser.Depth() == depth) return;
            continue;
        }
        if (parser.IsStart()) {
            // Only struct arrays take nested objects, one new element each. Nested arrays, and
            // objects inside other array kinds, are skipped.
            if (parser.Event() == TVynJsonEvent::ObjectStart && array.ArrayKind() == TVynRpcArrayKind::Struct) {
                TVynRpcItem& element = static_cast<TVynRpcStructArray&>(array).AddNew();
                LoadStructure(element, parser);
            } else {
                parser.SkipContainer();
            }
            continue;
        }
        switch (array.ArrayKind()) {
        case TVynRpcArrayKind::Integer:
            try {
                // AddAsString does the conversion, and its EConvertError is replaced by a message
                // that names the element and the class.
                array.AddAsString(parser.Value());
            } catch (const EConvertError&) {
                throw EVynError("Invalid element " + Shown(parser.Value()) + " in " + Quoted(array.ClassName()) +
                                ": a whole number of 32 bits was expected.");
            }
            break;
        case TVynRpcArrayKind::String: {
            auto& strings = static_cast<TVynRpcStringArray&>(array);
            // A null element in a string array becomes an empty entry.
            if (parser.Event() == TVynJsonEvent::Null)
                strings.Add({});
            else
                strings.Add(strings.IsBinary() ? Base64Decode(parser.Value()) : parser.Value());
            break;
        }
        case TVynRpcArrayKind::Struct: break;  // a scalar is no structure
        }
    }
}

// One parameter value (call-form result, or an event-form positional parameter).
void LoadParameter(TVynRpcParameters& params, const TVynRpcField& field, TVynJsonParser& parser) {
    // A container must match the field's object (checked in TargetObject). A scalar for an object
    // parameter is accepted only as null, which leaves the object untouched.
    if (parser.IsStart()) {
        JsonLoadValue(TargetObject(params, field, parser), parser);
    } else if (field.IsObject()) {
        if (parser.Event() != TVynJsonEvent::Null)
            throw EVynError("Unknown data type while loading json data in " + Quoted(params.ClassName()) + ".");
    } else {
        SetScalar(params, field, parser);
    }
}

// Event form: the "params" member, at its start event.
void LoadParamsMember(TVynRpcParameters& params, TVynJsonParser& parser) {
    if (parser.Event() == TVynJsonEvent::ObjectStart) {  // named parameters
        LoadStructure(params, parser);
        return;
    }
    // A null "params" loads nothing, while any other scalar is rejected.
    if (parser.Event() != TVynJsonEvent::ArrayStart) {
        if (parser.Event() == TVynJsonEvent::Null) return;
        throw EVynError("The parameters in the JSON data for " + Quoted(params.ClassName()) +
                        " are neither a list nor an object.");
    }
    const size_t depth = parser.Depth();
    // Positional values are matched to incoming fields in declared order, skipping fields that are
    // not incoming. For example, with fields a (not incoming), b and c, [1,2,3] sets b=1 and c=2,
    // and 3 is passed over.
    std::span<const TVynRpcField> fields = params.Fields();
    size_t next = 0;
    while (parser.Next()) {
        // Nested containers are consumed whole by LoadParameter, so only the list's own end event
        // can reach this depth.
        if (parser.IsEnd() && parser.Depth() == depth) return;
        while (next < fields.size() && !params.IsIncoming(fields[next])) ++next;
        if (next >= fields.size()) {  // more values than parameters: the rest is not read
            if (parser.IsStart()) parser.SkipContainer();
            continue;
        }
        LoadParameter(params, fields[next++], parser);
    }
}

void LoadParameters(TVynRpcParameters& params, TVynJsonParser& parser) {
    // The call form reads the "result" member and the event form reads "params"; every other
    // member is skipped.
    if (parser.Event() != TVynJsonEvent::ObjectStart)
        throw EVynJsonError("Failed to parse JSON: a JSON-RPC message must be an object.");
    const TVynRpcField* returnField = params.ReturnField();
    const std::string_view wanted = params.Form() == pfCall ? "result" : "params";
    while (parser.Next()) {
        // Depth 0 is reached only at the end event of the top-level object.
        if (parser.Depth() == 0) break;  // the end of the top-level object
        if (parser.Name() != wanted) {
            parser.SkipContainer();
            continue;
        }
        if (params.Form() == pfEvent) {
            LoadParamsMember(params, parser);
        } else if (returnField) {
            LoadParameter(params, *returnField, parser);
        } else {
            parser.SkipContainer();
        }
    }
}

} // namespace

// A structure may save to empty text, while a parameter record saves to at least null.
std::string JsonSave(const TVynRpcItem& item) {
    return SaveValue(item);
}

// The parser must already be at the item's start event. Structures and arrays check it here, and
// parameter records check it in LoadParameters.
void JsonLoadValue(TVynRpcItem& item, TVynJsonParser& parser) {
    switch (item.Family()) {
    case TVynRpcFamily::Structure:
        if (parser.Event() != TVynJsonEvent::ObjectStart)
            throw EVynError("The JSON data for " + Quoted(item.ClassName()) + " is not an object.");
        LoadStructure(item, parser);
        break;
    case TVynRpcFamily::Array:
        if (parser.Event() != TVynJsonEvent::ArrayStart)
            throw EVynError("The JSON data for " + Quoted(item.ClassName()) + " is not an array.");
        LoadArray(static_cast<TVynRpcArray&>(item), parser);
        break;
    case TVynRpcFamily::Parameters: LoadParameters(static_cast<TVynRpcParameters&>(item), parser); break;
    }
}

void JsonLoad(TVynRpcItem& item, std::string_view text) {
    // A structure whose fields are all initial saves to empty text; loading that changes
    // nothing. A message (parameter record) must hold a value.
    if (item.Family() != TVynRpcFamily::Parameters &&
        text.find_first_not_of(" \t\r\n") == std::string_view::npos)
        return;
    TVynJsonParser parser(text);
    // The first Next moves the parser onto the opening event that JsonLoadValue expects.
    parser.Next();
    JsonLoadValue(item, parser);
}

// paramsText is inserted verbatim inside the brackets, so it must be bare comma-joined values,
// e.g. Build("Sum", "1,2") gives {"version":"1.1","method":"Sum","params":[1,2]}. Only the method
// name is escaped.
std::string TVynRpcJsonRequest::Build(std::string_view method, std::string_view paramsText) {
    std::string out = "{\"version\":\"1.1\",\"method\":\"";
    out += JsonEscape(method);
    out += "\",\"params\":[";
    out += paramsText;
    out += "]}";
    return out;
}

void TVynRpcJsonResponse::Parse(std::string_view text) {
    // The state is reset first, so a reused response carries no error left over from an earlier
    // parse.
    isError_ = false;
    errorCode_ = 0;
    errorMessage_.clear();
    TVynJsonParser parser(text);
    parser.Next();
    if (parser.Event() != TVynJsonEvent::ObjectStart)
        throw EVynJsonError("Failed to parse JSON: a JSON-RPC response must be an object.");
    bool versionSeen = false;
    while (parser.Next()) {
        if (parser.Depth() == 0) break;
        const std::string name = parser.Name();
        if (name == "version") {
            // The version must be exactly "1.1", either quoted or as a number. A missing version
            // is only detected after all members have been scanned.
            if ((parser.Event() != TVynJsonEvent::String && parser.Event() != TVynJsonEvent::Number) ||
                parser.Value() != "1.1")
                throw EVynError("Failed to parse JSON: Invalid JSON-RPC version (version 1.1 expected).");
            versionSeen = true;
        } else if (name == "error" && parser.Event() == TVynJsonEvent::ObjectStart) {
            isError_ = true;
            // The loop stops on the error object's own end event, which returns the depth to 1.
            // Only its direct members at depth 2 are read, and nested containers are skipped.
            while (parser.Next() && parser.Depth() > 1) {
                if (parser.IsStart()) {
                    parser.SkipContainer();
                } else if (parser.Depth() == 2 && parser.Name() == "code" && parser.IsScalar()) {
                    int64_t code = 0;
                    const std::string& v = parser.Value();
                    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), code);
                    // A code that is not a whole number is stored as 0 rather than raising.
                    errorCode_ = (ec == std::errc() && end == v.data() + v.size()) ? code : 0;
                } else if (parser.Depth() == 2 && parser.Name() == "message" && parser.IsScalar() &&
                           parser.Event() != TVynJsonEvent::Null) {
                    errorMessage_ = parser.Value();
                }
            }
        } else if (name == "error") {
            // A non-object error still marks failure: an array marks it without a message, and a
            // scalar other than null or false marks it and becomes the message, e.g.
            // "error":"boom" gives the message boom.
            if (parser.IsStart()) {
                isError_ = true;
                parser.SkipContainer();
            } else if (parser.Event() != TVynJsonEvent::Null && parser.Event() != TVynJsonEvent::False) {
                isError_ = true;
                errorMessage_ = parser.Value();
            }
        } else {
            parser.SkipContainer();
        }
    }
    if (!versionSeen) throw EVynError("Failed to parse JSON: Missing JSON-RPC version (version 1.1 expected).");
}

void TVynRpcJsonResponse::RaiseIfError() const {
    if (!isError_) return;
    std::string message = errorMessage_;
    // An error without text gets a generic message, e.g. code 42 gives "The server reported error
    // 42 without a message.".
    if (message.empty()) message = "The server reported error " + std::to_string(errorCode_) + " without a message.";
    RaiseRpcError(errorCode_, message);
}

} // namespace vyn
