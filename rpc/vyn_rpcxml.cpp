/*
 * Converts RPC items to and from XML-RPC markup. Saving builds strings recursively by the item's
 * family. Structures leave out initial fields and may come out empty, parameters write each
 * outgoing field as one positional param, and arrays write every element. Loading walks a
 * TVynXmlReader as a cursor: each loader starts on its element's start tag, returns with the
 * reader on its end tag, and skips unknown elements. ReadValue stops on a struct or array start
 * tag so the caller can load it into the field it names. Parameter fields are filled in order from
 * consecutive params, and a fault in a response is raised as an RPC error.
 */
#include "rpc/vyn_rpcxml.h"

#include <charconv>
#include <cmath>

#include "common/vyn_charset.h"
#include "common/vyn_coding.h"
#include "common/vyn_text.h"
#include "rpc/vyn_rpcerror.h"
#include "rpc/vyn_rpcutils.h"

namespace vyn {

namespace {

using Part = TVynXmlPart;

// The type element of a value; a value without one is text (tcString).
enum TypeCode { tcInt, tcI8, tcBoolean, tcDouble, tcDate, tcString, tcBase64, tcStruct, tcArray, tcNil };

// Extension types are read as other readers do: a namespace prefix ("ex:nil") is ignored,
// i1 and i2 are integers, biginteger is a 64-bit integer, float and bigdecimal are doubles.
TypeCode TypeCodeOf(std::string_view name) {
    // Only the part after the last colon counts, so ex:nil and nil both give tcNil; any name not
    // listed, including string, falls to tcString.
    if (const size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    if (SameText(name, "i4") || SameText(name, "int") || SameText(name, "i2") || SameText(name, "i1")) return tcInt;
    if (SameText(name, "i8") || SameText(name, "biginteger")) return tcI8;
    if (SameText(name, "boolean")) return tcBoolean;
    if (SameText(name, "double") || SameText(name, "float") || SameText(name, "bigdecimal")) return tcDouble;
    if (SameText(name, "dateTime.iso8601")) return tcDate;
    if (SameText(name, "base64")) return tcBase64;
    if (SameText(name, "struct")) return tcStruct;
    if (SameText(name, "array")) return tcArray;
    if (SameText(name, "nil")) return tcNil;
    return tcString;
}

const char* TypeLabel(TypeCode type) {
    switch (type) {
    case tcInt: return "the integer";
    case tcI8: return "the 64-bit integer";
    case tcBoolean: return "the boolean";
    case tcDouble: return "the double";
    case tcDate: return "the date-time";
    case tcString: return "the text";
    case tcBase64: return "the base64 value";
    case tcStruct: return "the struct";
    case tcArray: return "the array";
    case tcNil: return "nil";
    }
    return "the value";
}

std::string Quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// Cuts long text to its first 40 bytes and marks the cut with three dots.
std::string Shown(std::string_view text) {
    return Quoted(text.size() > 40 ? std::string(text.substr(0, 40)) + "..." : std::string(text));
}

bool IsBlank(std::string_view text) {
    return Trim(text).empty();
}

[[noreturn]] void RaiseInvalidValue(const TVynRpcField& field, const TVynRpcItem& item, const std::string& why) {
    throw EVynError("Invalid value for property " + Quoted(field.name) + " in object " + Quoted(item.ClassName()) +
                    ": " + why);
}

[[noreturn]] void RaiseNotAssigned(const TVynRpcField& field, const TVynRpcItem& item) {
    throw EVynError("Property " + Quoted(field.name) + " is not assigned or has invalid data type while loading xml data in " +
                    Quoted(item.ClassName()) + ".");
}

// The document ended, or was cut, before the value of owner was complete.
[[noreturn]] void RaiseEnded(std::string_view owner) {
    throw EVynError("Failed to parse XML in " + Quoted(owner) + ".");
}

[[noreturn]] void RaiseMalformed(std::string_view owner, const std::string& what) {
    throw EVynError("Failed to parse XML in " + Quoted(owner) + ": " + what);
}

[[noreturn]] void RaiseInvalidResponse() {
    throw EVynError("Failed to parse XML: Invalid method response.");
}

bool IsTag(const TVynXmlReader& r) {
    return r.Part() == Part::StartTag || r.Part() == Part::EmptyTag;
}

bool IsTag(const TVynXmlReader& r, std::string_view name) {
    return IsTag(r) && SameText(r.Name(), name);
}

// ---- saving ----

std::string SaveValue(const TVynRpcItem& item);

// Runs a conversion and names the field when it fails.
template <class F>
std::string Converted(const TVynRpcField& field, const TVynRpcItem& item, F convert) {
    // Only EConvertError is turned into a message naming the field and its class; other exceptions
    // pass unchanged.
    try {
        return convert();
    } catch (const EConvertError& e) {
        RaiseInvalidValue(field, item, e.what());
    }
}

// The markup inside <value> of a scalar field.
std::string ScalarMarkup(const TVynRpcItem& item, const TVynRpcField& field) {
    switch (field.kind) {
    case TVynRpcKind::Integer:
    case TVynRpcKind::Enumeration: return "<i4>" + std::to_string(item.GetOrdinal(field)) + "</i4>";
    case TVynRpcKind::Set:  // <i4> is signed: the mask's 32 bits as such
        // Example: a mask with only bit 31 set is 2147483648 as unsigned and is sent as
        // -2147483648.
        return "<i4>" + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(item.GetOrdinal(field)))) + "</i4>";
    case TVynRpcKind::Boolean: return item.GetOrdinal(field) ? "<boolean>1</boolean>" : "<boolean>0</boolean>";
    case TVynRpcKind::Int64: return "<i8>" + std::to_string(item.GetOrdinal(field)) + "</i8>";
    case TVynRpcKind::Double:
        return "<double>" + Converted(field, item, [&] { return RpcFloatText(item.GetFloat(field)); }) + "</double>";
    case TVynRpcKind::DateTime:
        return "<dateTime.iso8601>" + Converted(field, item, [&] { return IsoOut(item.GetFloat(field)); }) +
               "</dateTime.iso8601>";
    // Text is sent without a type element; an untyped value is read as a string, as ReadValue does
    // with tcString.
    case TVynRpcKind::String: return XmlEscape(item.GetText(field));
    case TVynRpcKind::Binary: return "<base64>" + Base64Encode(item.GetText(field), false) + "</base64>";
    case TVynRpcKind::Record:
    // Object fields are written by SaveStructure and SaveParameters themselves; these kinds give
    // empty markup here.
    case TVynRpcKind::Array: break;
    }
    return {};
}

std::string SaveStructure(const TVynRpcItem& item) {
    std::string out;
    for (const TVynRpcField& field : item.Fields()) {
        // A field is written only when it is outgoing and carries something. A null object, an
        // empty array, an object that saves to nothing, and a scalar still at its initial value
        // are all left out.
        if (!item.IsOutgoing(field)) continue;
        std::string value;
        if (field.IsObject()) {
            const TVynRpcItem* object = item.GetObject(field);
            if (!object) continue;
            if (object->Family() == TVynRpcFamily::Array && static_cast<const TVynRpcArray*>(object)->Count() == 0)
                continue;
            value = SaveValue(*object);
            if (value.empty()) continue;
        } else {
            if (item.IsInitial(field)) continue;
            value = ScalarMarkup(item, field);
        }
        // The struct start tag is written with the first member, so a structure with nothing to
        // write gives empty text. XmlLoad and the struct array loader read empty text back as an
        // all-initial item.
        out += out.empty() ? "<struct><member><name>" : "<member><name>";
        out += field.name;
        out += "</name><value>";
        out += value;
        out += "</value></member>";
    }
    if (!out.empty()) out += "</struct>";
    return out;
}

std::string SaveArray(const TVynRpcArray& array) {
    std::string out = "<array><data>";
    switch (array.ArrayKind()) {
    case TVynRpcArrayKind::Integer: {
        const auto& a = static_cast<const TVynRpcIntegerArray&>(array);
        for (int i = 0; i < a.Count(); ++i) out += "<value><i4>" + std::to_string(a.Items(i)) + "</i4></value>";
        break;
    }
    case TVynRpcArrayKind::String: {
        const auto& a = static_cast<const TVynRpcStringArray&>(array);
        for (int i = 0; i < a.Count(); ++i) {
            out += a.IsBinary() ? "<value><base64>" + Base64Encode(a.Items(i), false) + "</base64></value>"
                                : "<value>" + XmlEscape(a.Items(i)) + "</value>";
        }
        break;
    }
    case TVynRpcArrayKind::Struct: {
        const auto& a = static_cast<const TVynRpcStructArray&>(array);
        // An all-initial element gives an empty value element, which keeps its index on reading.
        for (int i = 0; i < a.Count(); ++i) out += "<value>" + SaveStructure(a.Items(i)) + "</value>";
        break;
    }
    }
    out += "</data></array>";
    return out;
}

std::string SaveParameters(const TVynRpcParameters& params) {
    std::string out;
    // Unlike structures, every outgoing field is written, initial or not, because the receiver
    // matches params by position.
    for (const TVynRpcField& field : params.Fields()) {
        if (!params.IsOutgoing(field)) continue;
        out += "<param><value>";
        if (field.IsObject()) {
            const TVynRpcItem* object = params.GetObject(field);
            // A null object cannot be left out without shifting the params after it, so it is an
            // error.
            if (!object)
                throw EVynError(std::string("Object for property ") + field.declaredClass().name +
                                " is not assigned in object " + params.ClassName() + ".");
            out += SaveValue(*object);
        } else {
            out += ScalarMarkup(params, field);
        }
        out += "</value></param>";
    }
    return out;
}

std::string SaveValue(const TVynRpcItem& item) {
    switch (item.Family()) {
    case TVynRpcFamily::Structure: return SaveStructure(item);
    case TVynRpcFamily::Array: return SaveArray(static_cast<const TVynRpcArray&>(item));
    case TVynRpcFamily::Parameters: return SaveParameters(static_cast<const TVynRpcParameters&>(item));
    }
    return {};
}

// ---- reading values ----

// A <value> as read so far: a scalar with its text, or a container whose start tag the
// reader stands on.
struct XmlValue {
    TypeCode type = tcString;
    std::string text;             // a scalar's text; text of blanks only is empty
    bool container = false;       // the reader stands on <struct> or <array> with content
    bool emptyContainer = false;  // <struct/> or <array/>
};

// The text of the element whose start tag the reader stands on, up to its end tag.
std::string ReadElementText(TVynXmlReader& r, std::string_view owner) {
    const std::string element = r.Name();
    std::string text;
    // Nested elements are refused, so the first end tag met is the element's own.
    while (r.Next()) {
        switch (r.Part()) {
        case Part::Text: text += r.Text(); break;
        case Part::EndTag: return text;
        case Part::StartTag:
        case Part::EmptyTag: RaiseMalformed(owner, "the element <" + r.Name() + "> stands inside <" + element + ">.");
        case Part::Other: break;
        }
    }
    RaiseEnded(owner);
}

// Reads a <value> whose start tag the reader stands on: through its end tag for a scalar,
// up to the start tag of a struct or array.
XmlValue ReadValue(TVynXmlReader& r, std::string_view owner) {
    XmlValue v;
    if (r.Part() == Part::EmptyTag) return v;  // <value/>: empty text
    std::string raw;
    bool typed = false;
    while (r.Next()) {
        switch (r.Part()) {
        // Text before a type element is collected as the untyped value; once a type element
        // appears, any further text must be blank.
        case Part::Text:
            if (!typed)
                raw += r.Text();
            else if (!IsBlank(r.Text()))
                RaiseMalformed(owner, "text stands beside the typed value of a <value>.");
            break;
        case Part::StartTag:
        case Part::EmptyTag:
            if (typed) RaiseMalformed(owner, "a <value> holds more than one element.");
            if (!IsBlank(raw)) RaiseMalformed(owner, "text stands beside the typed value of a <value>.");
            typed = true;
            v.type = TypeCodeOf(r.Name());
            if (v.type == tcStruct || v.type == tcArray) {
                // The reader is left on the container's start tag; the caller must load or skip
                // the container and then call FinishValue to reach the value's end tag.
                if (r.Part() == Part::StartTag) {
                    v.container = true;
                    return v;
                }
                // An empty struct or array has no end tag, so reading goes on to the value's end
                // tag.
                v.emptyContainer = true;
            } else if (r.Part() == Part::StartTag) {
                // An empty type element, such as an empty i4, leaves the text empty.
                v.text = ReadElementText(r, owner);
            }
            break;
        case Part::EndTag:
            if (!typed) v.text = std::move(raw);
            // Blank text counts as empty, so a string of only spaces arrives as an empty string,
            // and a blank number or date as zero.
            if (IsBlank(v.text)) v.text.clear();
            return v;
        case Part::Other: break;
        }
    }
    RaiseEnded(owner);
}

// After the end tag of a container: reads through the </value> around it.
void FinishValue(TVynXmlReader& r, std::string_view owner) {
    while (r.Next()) {
        switch (r.Part()) {
        case Part::EndTag: return;
        case Part::Text:
            if (!IsBlank(r.Text())) RaiseMalformed(owner, "text stands beside the typed value of a <value>.");
            break;
        case Part::StartTag:
        case Part::EmptyTag: RaiseMalformed(owner, "a <value> holds more than one element.");
        case Part::Other: break;
        }
    }
    RaiseEnded(owner);
}

int64_t WholeNumber(std::string_view text, const TVynRpcField& field, const TVynRpcItem& item) {
    std::string_view digits = text;
    // from_chars takes no plus sign, so one leading plus is dropped; +-5 keeps its plus and fails.
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range)
        RaiseInvalidValue(field, item, Shown(text) + " is too large for a 64-bit integer.");
    // The whole text must parse: 12a stops early and fails, and empty text parses nothing.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        RaiseInvalidValue(field, item, Shown(text) + " is not a whole number.");
    return value;
}

double FloatNumber(std::string_view text, const TVynRpcField& field, const TVynRpcItem& item) {
    std::string_view digits = text;
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range)
        RaiseInvalidValue(field, item, Shown(text) + " is out of the range of a double.");
    // from_chars also reads inf and nan, which the finiteness check refuses.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || !std::isfinite(value))
        RaiseInvalidValue(field, item, Shown(text) + " is not a valid floating point value.");
    return value;
}

// Sets a scalar field from a received value.
void SetScalar(TVynRpcItem& item, const TVynRpcField& field, const XmlValue& v) {
    // Numbers and dates use the trimmed text; strings keep v.text as it was received.
    const std::string text = Trim(v.text);
    const auto wrongType = [&]() {
        RaiseInvalidValue(field, item, std::string(TypeLabel(v.type)) + " " + Shown(v.text) +
                                           " does not fit a field of kind " + KindName(field.kind) + ".");
    };
    if (v.type == tcNil) {  // no value: the field's initial value
        switch (field.kind) {
        case TVynRpcKind::Double:
        case TVynRpcKind::DateTime: item.SetFloat(field, 0.0); break;
        case TVynRpcKind::String:
        case TVynRpcKind::Binary: item.SetText(field, {}); break;
        default: item.SetOrdinal(field, 0); break;
        }
        return;
    }
    switch (field.kind) {
    case TVynRpcKind::Integer:
    case TVynRpcKind::Set:
    case TVynRpcKind::Enumeration:
    case TVynRpcKind::Boolean:
        // Ordinal kinds take the words true and false only inside a boolean element. A boolean 1
        // or 0, an i4 or an i8 is parsed as a number, and an empty one gives 0.
        if (v.type == tcBoolean && (SameText(text, "true") || SameText(text, "false")))
            item.SetOrdinal(field, SameText(text, "true") ? 1 : 0);
        else if (v.type == tcInt || v.type == tcI8 || v.type == tcBoolean)
            item.SetOrdinal(field, text.empty() ? 0 : WholeNumber(text, field, item));
        else
            wrongType();
        break;
    case TVynRpcKind::Int64:
        // Only integer elements fit an Int64 field; a boolean is refused here, unlike for the
        // other ordinal kinds.
        if (v.type != tcInt && v.type != tcI8) wrongType();
        item.SetOrdinal(field, text.empty() ? 0 : WholeNumber(text, field, item));
        break;
    case TVynRpcKind::Double:
    case TVynRpcKind::DateTime: {
        double value = 0.0;
        // Double and DateTime fields each accept both double and dateTime elements: a double
        // 45000.5 in a DateTime field is stored as that day count.
        if (v.type == tcDouble) {
            value = text.empty() ? 0.0 : FloatNumber(text, field, item);
        } else if (v.type == tcDate) {
            try {
                value = text.empty() ? 0.0 : IsoIn(text);
            } catch (const EConvertError& e) {
                RaiseInvalidValue(field, item, e.what());
            }
        } else {
            wrongType();
        }
        // Checked after parsing, so a date-time sent as a double must also lie in the years 1 to
        // 9999; 0 stays allowed as the empty date.
        if (field.kind == TVynRpcKind::DateTime && value != 0.0 && !IsRpcDateTime(value))
            RaiseInvalidValue(field, item, Shown(text) + " is not a date in the years 1 to 9999.");
        item.SetFloat(field, value);
        break;
    }
    case TVynRpcKind::String:
        // A base64 value for a text field is decoded and then passed through TextFromPeer.
        if (v.type == tcString)
            item.SetText(field, v.text);
        else if (v.type == tcBase64)
            item.SetText(field, TextFromPeer(Base64Decode(v.text)));
        else
            wrongType();
        break;
    case TVynRpcKind::Binary:
        // For binary fields, untyped text is stored as it is, while base64 is decoded to raw
        // bytes.
        if (v.type == tcString)
            item.SetText(field, v.text);
        else if (v.type == tcBase64)
            item.SetText(field, Base64Decode(v.text));
        else
            wrongType();
        break;
    case TVynRpcKind::Record:
    case TVynRpcKind::Array: break;
    }
}

// ---- loading records ----

void LoadStructure(TVynRpcItem& item, TVynXmlReader& r);
void LoadArray(TVynRpcArray& array, TVynXmlReader& r);

// A struct or array value for an object-typed field; the reader stands on its start tag.
void LoadIntoField(TVynRpcItem& item, const TVynRpcField& field, TVynXmlReader& r) {
    // The field must be an object field with an assigned object; the object is filled in place by
    // its own family's loader.
    if (!field.IsObject()) RaiseNotAssigned(field, item);
    TVynRpcItem* object = item.GetObject(field);
    if (!object) RaiseNotAssigned(field, item);
    XmlLoadValue(*object, r);
}

// A scalar value for an object-typed field: blank text stands for an all-initial record
// and changes nothing; anything else is the wrong type.
void CheckBlankForObject(TVynRpcItem& item, const TVynRpcField& field, const XmlValue& v) {
    // Accepts a nil or empty value and leaves the object as it is.
    if (!v.text.empty() && v.type != tcNil) RaiseNotAssigned(field, item);
}

void LoadMember(TVynRpcItem& item, TVynXmlReader& r) {
    std::string name;
    XmlValue scalar;
    bool haveScalar = false;
    bool haveValue = false;
    while (r.Next()) {
        // The end tag met at this level is the member's own, because name and value elements are
        // read through their ends and other elements are skipped.
        if (r.Part() == Part::EndTag) {  // </member>
            // The scalar is applied only here, so name and value may come in either order. A
            // member without a name, or one naming an unknown or non-incoming field, is dropped.
            if (haveScalar && !name.empty()) {
                const TVynRpcField* field = item.RpcClass().FindField(name);
                if (field && item.IsIncoming(*field)) {
                    if (field->IsObject())
                        CheckBlankForObject(item, *field, scalar);
                    else
                        SetScalar(item, *field, scalar);
                }
            }
            return;
        }
        if (IsTag(r, "name")) {
            // An empty name element gives an empty name.
            name = r.Part() == Part::StartTag ? Trim(ReadElementText(r, item.ClassName())) : std::string();
        } else if (IsTag(r, "value")) {
            if (haveValue) RaiseMalformed(item.ClassName(), "a <member> holds more than one <value>.");
            haveValue = true;
            XmlValue v = ReadValue(r, item.ClassName());
            if (v.container) {
                // A container has to be loaded while the reader stands on it, so its name must
                // already be known.
                if (name.empty())
                    throw EVynError("Cannot find name for struct while loading xml data in " + Quoted(item.ClassName()) +
                                    " (xml file in wrong order?).");
                const TVynRpcField* field = item.RpcClass().FindField(name);
                if (field && item.IsIncoming(*field))
                    LoadIntoField(item, *field, r);
                else
                    r.SkipElement();  // an unknown member is passed over whole
                // Moves from the container's end tag to the value's end tag, refusing anything
                // else inside the value.
                FinishValue(r, item.ClassName());
            } else if (!v.emptyContainer) {  // an empty struct or array changes nothing
                scalar = std::move(v);
                haveScalar = true;
            }
        } else if (r.Part() == Part::StartTag) {
            // Empty tags other than name and value need no skipping; start tags of other elements
            // are skipped along with their content.
            r.SkipElement();
        }
    }
    RaiseEnded(item.ClassName());
}

void LoadStructure(TVynRpcItem& item, TVynXmlReader& r) {
    if (!SameText(r.Name(), "struct"))
        throw EVynError("XML element is not struct (it's " + Quoted(r.Name()) + ") in " + Quoted(item.ClassName()) + ".");
    if (r.Part() == Part::EmptyTag) return;
    while (r.Next()) {
        if (r.Part() == Part::EndTag) return;  // </struct>: every child was read whole
        // Text and other parts between members are ignored.
        if (r.Part() != Part::StartTag) continue;
        if (SameText(r.Name(), "member"))
            LoadMember(item, r);
        else
            r.SkipElement();
    }
    RaiseEnded(item.ClassName());
}

[[noreturn]] void RaiseBadElement(const TVynRpcArray& array, const XmlValue& v, const char* expected) {
    throw EVynError("Invalid element " + Shown(v.text) + " in " + Quoted(array.ClassName()) + ": " + expected +
                    " was expected.");
}

void AddScalarElement(TVynRpcArray& array, const XmlValue& v) {
    switch (array.ArrayKind()) {
    case TVynRpcArrayKind::Integer: {
        const std::string text = Trim(v.text);
        // Elements of an integer array may be i4, i8 or untyped text; a nil, a double or an empty
        // element is refused.
        if ((v.type != tcInt && v.type != tcI8 && v.type != tcString) || text.empty())
            RaiseBadElement(array, v, "a whole number of 32 bits");
        try {
            // A leading plus is removed, and conversion errors from AddAsString become the
            // bad-element message.
            array.AddAsString(text.size() > 1 && text[0] == '+' ? text.substr(1) : text);
        } catch (const EConvertError&) {
            RaiseBadElement(array, v, "a whole number of 32 bits");
        }
        break;
    }
    case TVynRpcArrayKind::String: {
        auto& strings = static_cast<TVynRpcStringArray&>(array);
        // A nil adds empty text. A binary array decodes untyped text as base64 too, unlike a
        // Binary field, which keeps untyped text raw. A text array decodes only typed base64,
        // through TextFromPeer.
        if (v.type == tcNil)
            strings.Add({});
        else if (strings.IsBinary())
            strings.Add(v.type == tcBase64 || v.type == tcString ? Base64Decode(v.text) : v.text);
        else
            strings.Add(v.type == tcBase64 ? TextFromPeer(Base64Decode(v.text)) : v.text);
        break;
    }
    case TVynRpcArrayKind::Struct:
        // An all-initial element is sent as <value></value> and keeps its place.
        if (!v.text.empty() && v.type != tcNil) RaiseBadElement(array, v, "a struct");
        static_cast<TVynRpcStructArray&>(array).AddNew();
        break;
    }
}

void LoadArrayData(TVynRpcArray& array, TVynXmlReader& r) {
    while (r.Next()) {
        if (r.Part() == Part::EndTag) return;  // </data>
        if (IsTag(r, "value")) {
            XmlValue v = ReadValue(r, array.ClassName());
            // Only a struct inside a struct array is an element; an array inside a struct array,
            // or a struct inside an integer array, is skipped and adds nothing.
            const bool structElement = array.ArrayKind() == TVynRpcArrayKind::Struct && v.type == tcStruct;
            if (v.container) {
                if (structElement)
                    LoadStructure(static_cast<TVynRpcStructArray&>(array).AddNew(), r);
                else
                    r.SkipElement();  // a container that is no element of this array
                FinishValue(r, array.ClassName());
            } else if (v.emptyContainer) {
                // An empty struct still adds an all-initial element to a struct array, and adds
                // nothing to other arrays.
                if (structElement) static_cast<TVynRpcStructArray&>(array).AddNew();
            } else {
                AddScalarElement(array, v);
            }
        } else if (r.Part() == Part::StartTag) {
            r.SkipElement();
        }
    }
    RaiseEnded(array.ClassName());
}

void LoadArray(TVynRpcArray& array, TVynXmlReader& r) {
    if (!SameText(r.Name(), "array"))
        throw EVynError("XML element is not array (it's " + Quoted(r.Name()) + ") in " + Quoted(array.ClassName()) + ".");
    if (r.Part() == Part::EmptyTag) return;
    while (r.Next()) {
        if (r.Part() == Part::EndTag) return;  // </array>
        if (r.Part() != Part::StartTag) continue;
        // Elements are read only from data children; other children of the array are skipped.
        if (SameText(r.Name(), "data"))
            LoadArrayData(array, r);
        else
            r.SkipElement();
    }
    RaiseEnded(array.ClassName());
}

// ---- faults ----

// A <fault> whose start tag the reader stands on, through its end tag. False when it is not
// a struct with an integer faultCode.
bool ReadFault(TVynXmlReader& r, int64_t& code, std::string& message) {
    static const char* const kOwner = "fault";
    // valid becomes true only when a faultCode member parses as an integer; a faultString alone
    // leaves the fault invalid.
    bool valid = false;
    bool haveValue = false;
    try {
        while (r.Next()) {
            if (r.Part() == Part::EndTag) return valid;  // </fault>
            if (!IsTag(r, "value")) {
                r.SkipElement();
                continue;
            }
            // A fault that holds a second value is not a valid fault.
            if (haveValue) return false;
            haveValue = true;
            XmlValue v = ReadValue(r, kOwner);
            // A scalar value has already been read through its end and leaves the fault invalid.
            if (!v.container) continue;
            if (v.type != tcStruct) {
                r.SkipElement();
                FinishValue(r, kOwner);
                continue;
            }
            // These loops end at the first end tag on their level, taken as the struct's own and
            // then the member's own.
            while (r.Next() && r.Part() != Part::EndTag) {  // the members, up to </struct>
                if (!IsTag(r, "member")) {
                    r.SkipElement();
                    continue;
                }
                if (r.Part() == Part::EmptyTag) continue;
                std::string name;
                XmlValue member;
                while (r.Next() && r.Part() != Part::EndTag) {  // up to </member>
                    if (IsTag(r, "name") && r.Part() == Part::StartTag) {
                        name = Trim(ReadElementText(r, kOwner));
                    } else if (IsTag(r, "value")) {
                        member = ReadValue(r, kOwner);
                        if (member.container) {
                            r.SkipElement();
                            FinishValue(r, kOwner);
                        }
                    } else {
                        r.SkipElement();
                    }
                }
                // A member whose value was a container gives neither code nor message; for each
                // name, the last member wins.
                if (member.container || member.emptyContainer) continue;
                // faultCode counts only as i4, int, i2 or i1; an i8 code leaves the fault invalid.
                if (SameText(name, "faultCode") && member.type == tcInt) {
                    const std::string text = Trim(member.text);
                    // No plus sign is stripped here, and the text must parse throughout; a bad
                    // code makes the whole fault invalid at once.
                    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
                    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
                    valid = true;
                } else if (SameText(name, "faultString")) {
                    message = member.type == tcBase64 ? TextFromPeer(Base64Decode(member.text)) : member.text;
                }
            }
            FinishValue(r, kOwner);
        }
    } catch (const EVynXmlError&) {
        // Errors of the XML reader itself propagate; any other EVynError from the value readers,
        // such as a value holding two type elements, makes the fault invalid.
        throw;
    } catch (const EVynError&) {
        return false;
    }
    return false;
}

[[noreturn]] void RaiseFault(int64_t code, const std::string& message) {
    // An empty message is replaced: code 4 gives "The server reported error 4 without a message."
    RaiseRpcError(code, message.empty() ? "The server reported error " + std::to_string(code) + " without a message."
                                        : message);
}

// ---- parameter records ----

const TVynRpcField* NextIncoming(const TVynRpcParameters& params, size_t& next) {
    std::span<const TVynRpcField> fields = params.Fields();
    while (next < fields.size() && !params.IsIncoming(fields[next])) ++next;
    // next is left past the returned field. Example: with the fields outgoing A, incoming B and
    // incoming C and next at 0, B is returned and next becomes 2.
    return next < fields.size() ? &fields[next++] : nullptr;
}

void LoadParam(TVynRpcParameters& params, TVynXmlReader& r, size_t& next) {
    bool haveValue = false;
    while (r.Next()) {
        if (r.Part() == Part::EndTag) return;  // </param>
        if (!IsTag(r, "value")) {
            r.SkipElement();
            continue;
        }
        if (haveValue) RaiseMalformed(params.ClassName(), "a <param> holds more than one <value>.");
        haveValue = true;
        XmlValue v = ReadValue(r, params.ClassName());
        // Params fill the incoming fields in order; next is shared by every params list of the
        // message.
        const TVynRpcField* field = NextIncoming(params, next);
        if (!field) {
            if (v.type == tcNil) continue;  // "no result" as some servers send it for a call without one
            throw EVynError("Too many parameters while loading xml data in " + Quoted(params.ClassName()) + ".");
        }
        if (v.container) {
            LoadIntoField(params, *field, r);
            FinishValue(r, params.ClassName());
        } else if (v.emptyContainer) {
            // An empty struct or array is accepted only for a field that holds an object, and it
            // leaves that object unchanged.
            if (!field->IsObject() || !params.GetObject(*field)) RaiseNotAssigned(*field, params);
        } else if (field->IsObject()) {
            CheckBlankForObject(params, *field, v);
        } else {
            SetScalar(params, *field, v);
        }
    }
    RaiseEnded(params.ClassName());
}

void LoadParamList(TVynRpcParameters& params, TVynXmlReader& r, size_t& next) {
    while (r.Next()) {
        if (r.Part() == Part::EndTag) return;  // </params>
        if (IsTag(r, "param") && r.Part() == Part::StartTag)
            LoadParam(params, r, next);
        else
            r.SkipElement();
    }
    RaiseEnded(params.ClassName());
}

void LoadMessage(TVynRpcParameters& params, std::string_view text) {
    // Call parameters receive a response, so for pfCall a methodResponse is expected; other forms
    // read the methodCall sent to them.
    const char* root = params.Form() == pfCall ? "methodResponse" : "methodCall";
    TVynXmlReader r(text);
    bool rootSeen = false;
    size_t next = 0;
    while (r.Next()) {
        if (!IsTag(r)) continue;
        // Every element the outer loop meets is a root, and a root of any other name is refused.
        if (!SameText(r.Name(), root))
            RaiseMalformed(params.ClassName(), "the document is a <" + r.Name() + ">, not a <" + root + ">.");
        rootSeen = true;
        if (r.Part() == Part::EmptyTag) continue;
        while (r.Next() && r.Part() != Part::EndTag) {  // the children of the root
            if (IsTag(r, "params")) {
                if (r.Part() == Part::StartTag) LoadParamList(params, r, next);
            } else if (IsTag(r, "fault") && params.Form() == pfCall && r.Part() == Part::StartTag) {
                int64_t code = 0;
                std::string message;
                // An invalid fault is reported as an invalid response rather than with its partial
                // code.
                if (!ReadFault(r, code, message)) RaiseInvalidResponse();
                RaiseFault(code, message);
            } else {
                // This also passes over methodName when a call is read.
                r.SkipElement();
            }
        }
    }
    // A document in which no root element was found fails here.
    if (!rootSeen) RaiseEnded(params.ClassName());
}

} // namespace

std::string XmlSave(const TVynRpcItem& item) {
    // For parameters this gives only the param elements, without the params and methodCall
    // elements around them.
    return SaveValue(item);
}

void XmlLoadValue(TVynRpcItem& item, TVynXmlReader& reader) {
    switch (item.Family()) {
    case TVynRpcFamily::Structure: LoadStructure(item, reader); break;
    case TVynRpcFamily::Array: LoadArray(static_cast<TVynRpcArray&>(item), reader); break;
    case TVynRpcFamily::Parameters:
        throw EVynError("The parameters " + Quoted(item.ClassName()) + " cannot be loaded as a nested XML value.");
    }
}

void XmlLoad(TVynRpcItem& item, std::string_view text) {
    if (item.Family() == TVynRpcFamily::Parameters) {
        LoadMessage(static_cast<TVynRpcParameters&>(item), text);
        return;
    }
    // A structure whose fields are all initial saves to empty text; loading that changes nothing.
    if (IsBlank(text)) return;
    TVynXmlReader r(text);
    bool loaded = false;
    while (r.Next()) {
        if (!IsTag(r)) continue;
        XmlLoadValue(item, r);  // a second root element is refused by the reader
        loaded = true;
    }
    // Text that is not blank but holds no element fails here.
    if (!loaded) RaiseEnded(item.ClassName());
}

std::string TVynRpcXmlRequest::Build(std::string_view method, std::string_view paramsText) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><methodCall><methodName>";
    // The method name is escaped, but paramsText goes in unchanged, so it must already be markup.
    out += XmlEscape(method);
    out += "</methodName><params>";
    out += paramsText;
    out += "</params></methodCall>";
    return out;
}

void TVynRpcXmlResponse::Parse(std::string_view text) {
    // Reset first, so that a response that fails to parse reports no fault left from an earlier
    // one.
    isFault_ = false;
    faultCode_ = 0;
    faultString_.clear();
    TVynXmlReader r(text);
    bool rootSeen = false;
    int bodies = 0;  // <params> and <fault> elements in the root
    bool faultSeen = false;
    while (r.Next()) {  // to the end, so that a cut or malformed document is noticed
        if (!IsTag(r)) continue;
        if (!SameText(r.Name(), "methodResponse")) RaiseInvalidResponse();
        rootSeen = true;
        if (r.Part() == Part::EmptyTag) continue;
        while (r.Next() && r.Part() != Part::EndTag) {
            if (IsTag(r, "params")) {
                ++bodies;
                // A params body is only counted; its values are not read here.
                r.SkipElement();
            } else if (IsTag(r, "fault")) {
                ++bodies;
                faultSeen = true;
                if (r.Part() != Part::StartTag || !ReadFault(r, faultCode_, faultString_)) RaiseInvalidResponse();
            } else {
                r.SkipElement();
            }
        }
    }
    // Exactly one params or fault element must stand in the root: none, two params, or a params
    // beside a fault is an invalid response.
    if (!rootSeen || bodies != 1) RaiseInvalidResponse();
    // Set only once the whole document has been checked, so a throw above leaves isFault_ false.
    isFault_ = faultSeen;
}

void TVynRpcXmlResponse::RaiseIfFault() const {
    if (isFault_) RaiseFault(faultCode_, faultString_);
}

} // namespace vyn
