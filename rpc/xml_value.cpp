/*
 * Reads XML-RPC values from an XmlReader and stores the scalar ones into a record's fields.
 * TypeCodeOf maps a type element's name to a TypeCode. ReadValue consumes a <value> and returns
 * its type and text, or it stops on the start tag of a struct or array, so the caller can load
 * that and then call FinishValue for the rest of the <value>. SetScalar converts the text by the
 * field's kind and raises AdrelonError, naming the property and class, on a mismatch. ReadFault
 * uses the same readers for a fault envelope, turning those errors into false while letting
 * XmlError through.
 */
#include "rpc/xml_value.h"

#include <charconv>
#include <cmath>

#include "common/charset.h"
#include "common/coding.h"
#include "common/text.h"
#include "rpc/vyn_rpcutils.h"

namespace adrelon::rpc::xmlrpc {

namespace {

const char* TypeLabel(TypeCode type) {
    switch (type) {
    case TypeCode::Int: return "the integer";
    case TypeCode::I8: return "the 64-bit integer";
    case TypeCode::Boolean: return "the boolean";
    case TypeCode::Double: return "the double";
    case TypeCode::Date: return "the date-time";
    case TypeCode::String: return "the text";
    case TypeCode::Base64: return "the base64 value";
    case TypeCode::Struct: return "the struct";
    case TypeCode::Array: return "the array";
    case TypeCode::Nil: return "nil";
    }
    return "the value";
}

// std::from_chars takes no leading "+", so one is removed unless a "-" follows, which leaves "+-5"
// to fail. Example: "+42" gives 42, while "42x" stops early and "9223372036854775808" overflows;
// both raise, quoting the text as received.
int64_t WholeNumber(std::string_view text, const RpcField& field, const TVynRpcItem& item) {
    std::string_view digits = text;
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Tested before the other failures, so an overflow is reported as too large rather than as no
    // number.
    if (ec == std::errc::result_out_of_range)
        RaiseInvalidValue(field, item, Shown(text) + " is too large for a 64-bit integer.");
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        RaiseInvalidValue(field, item, Shown(text) + " is not a whole number.");
    return value;
}

double FloatNumber(std::string_view text, const RpcField& field, const TVynRpcItem& item) {
    std::string_view digits = text;
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc::result_out_of_range)
        RaiseInvalidValue(field, item, Shown(text) + " is out of the range of a double.");
    // The isfinite test rejects "inf", "infinity" and "nan", which from_chars accepts; the "+"
    // handling is the same as in WholeNumber.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || !std::isfinite(value))
        RaiseInvalidValue(field, item, Shown(text) + " is not a valid floating point value.");
    return value;
}

// Trim without a copy: blanks and control characters at both ends left out.
std::string_view TrimmedView(std::string_view s) {
    // The cast to unsigned keeps the bytes of multibyte UTF-8 characters, which are 0x80 and
    // above, from counting as blanks.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

} // namespace

// Extension types are read as other readers do: a namespace prefix ("ex:nil") is ignored,
// i1 and i2 are integers, biginteger is a 64-bit integer, float and bigdecimal are doubles.
TypeCode TypeCodeOf(std::string_view name) {
    // rfind keeps the part after the last colon, so "ex:nil" and "a:b:nil" both read as nil.
    if (const size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    if (common::SameText(name, "i4") || common::SameText(name, "int") || common::SameText(name, "i2") ||
        common::SameText(name, "i1"))
        return TypeCode::Int;
    if (common::SameText(name, "i8") || common::SameText(name, "biginteger")) return TypeCode::I8;
    if (common::SameText(name, "boolean")) return TypeCode::Boolean;
    if (common::SameText(name, "double") || common::SameText(name, "float") || common::SameText(name, "bigdecimal"))
        return TypeCode::Double;
    if (common::SameText(name, "dateTime.iso8601")) return TypeCode::Date;
    if (common::SameText(name, "base64")) return TypeCode::Base64;
    if (common::SameText(name, "struct")) return TypeCode::Struct;
    if (common::SameText(name, "array")) return TypeCode::Array;
    if (common::SameText(name, "nil")) return TypeCode::Nil;
    // Names not listed above, "string" among them, read as text.
    return TypeCode::String;
}

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Text longer than 40 bytes is cut to its first 40 and marked with "...", which keeps error
// messages short.
std::string Shown(std::string_view text) {
    return Quoted(text.size() > 40 ? std::string(text.substr(0, 40)) + "..." : std::string(text));
}

bool IsBlank(std::string_view text) { return TrimmedView(text).empty(); }

[[noreturn]] void RaiseInvalidValue(const RpcField& field, const TVynRpcItem& item, const std::string& why) {
    throw common::AdrelonError("Invalid value for property " + Quoted(field.name) + " in object " +
                               Quoted(item.ClassName()) + ": " + why);
}

[[noreturn]] void RaiseNotAssigned(const RpcField& field, const TVynRpcItem& item) {
    throw common::AdrelonError("Property " + Quoted(field.name) +
                               " is not assigned or has invalid data type while loading xml data in " +
                               Quoted(item.ClassName()) + ".");
}

// The document ended, or was cut, before the value of owner was complete.
[[noreturn]] void RaiseEnded(std::string_view owner) {
    throw common::AdrelonError("Failed to parse XML in " + Quoted(owner) + ".");
}

[[noreturn]] void RaiseMalformed(std::string_view owner, const std::string& what) {
    throw common::AdrelonError("Failed to parse XML in " + Quoted(owner) + ": " + what);
}

bool IsTag(const XmlReader& r) { return r.Part() == Part::StartTag || r.Part() == Part::EmptyTag; }

// Element names compare without regard to ASCII letter case, so <Value> matches "value".
bool IsTag(const XmlReader& r, std::string_view name) { return IsTag(r) && common::SameText(r.Name(), name); }

// The text of the element whose start tag the reader stands on, up to its end tag.
std::string ReadElementText(XmlReader& r, std::string_view owner) {
    const std::string element = r.Name();
    std::string text;
    // libxml2 may report the content as several text and CDATA parts, so they are joined. The
    // reader must stand on a StartTag, not an EmptyTag, or this would read past the element.
    while (r.Next()) {
        switch (r.Part()) {
        case Part::Text: text += r.Text(); break;
        // Nested elements raise, so the first end tag met here is this element's own.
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
XmlValue ReadValue(XmlReader& r, std::string_view owner) {
    XmlValue v;
    if (r.Part() == Part::EmptyTag) return v; // <value/>: empty text
    std::string raw;
    bool typed = false;
    while (r.Next()) {
        switch (r.Part()) {
        case Part::Text:
            // Untyped content is text and collects in raw; after a type element, only blank text
            // such as indentation may follow.
            if (!typed)
                raw += r.Text();
            else if (!IsBlank(r.Text()))
                RaiseMalformed(owner, "text stands beside the typed value of a <value>.");
            break;
        case Part::StartTag:
        case Part::EmptyTag:
            if (typed) RaiseMalformed(owner, "a <value> holds more than one element.");
            // Text before the type element is allowed only when it is blank, e.g. a newline before
            // <int>.
            if (!IsBlank(raw)) RaiseMalformed(owner, "text stands beside the typed value of a <value>.");
            typed = true;
            v.type = TypeCodeOf(r.Name());
            if (v.type == TypeCode::Struct || v.type == TypeCode::Array) {
                // A container with content returns with the reader still on its <struct> or
                // <array> start tag; the caller loads it and then calls FinishValue.
                if (r.Part() == Part::StartTag) {
                    v.container = true;
                    return v;
                }
                // <struct/> or <array/> has no end tag, so reading goes on to </value>.
                v.emptyContainer = true;
            } else if (r.Part() == Part::StartTag) {
                v.text = ReadElementText(r, owner);
            }
            break;
        // Type elements were read through their own end tags above, so this end tag is </value>.
        case Part::EndTag:
            if (!typed) v.text = std::move(raw);
            // Blank content becomes empty, so "<value>  </value>" gives "", while non-blank text
            // keeps its surrounding spaces.
            if (IsBlank(v.text)) v.text.clear();
            return v;
        case Part::Other: break;
        }
    }
    RaiseEnded(owner);
}

// After the end tag of a container: reads through the </value> around it.
void FinishValue(XmlReader& r, std::string_view owner) {
    while (r.Next()) {
        switch (r.Part()) {
        // Only blank text may stand between the container and the end of its <value>, so the first
        // end tag met is </value>.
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

// Sets a scalar field from a received value.
void SetScalar(TVynRpcItem& item, const RpcField& field, const XmlValue& v) {
    // Numbers and dates are read from the trimmed text; String and Binary fields take v.text as
    // received.
    const std::string_view text = TrimmedView(v.text);
    const auto wrongType = [&]() {
        RaiseInvalidValue(field, item,
                          std::string(TypeLabel(v.type)) + " " + Shown(v.text) + " does not fit a field of kind " +
                              KindName(field.kind) + ".");
    };
    if (v.type == TypeCode::Nil) { // no value: the field's initial value
        item.ClearScalar(field);
        return;
    }
    switch (field.kind) {
    case RpcKind::Integer:
    case RpcKind::Set:
    case RpcKind::Enumeration:
    case RpcKind::Boolean:
        // A boolean is accepted as "true" or "false" in any letter case, or as a whole number:
        // <boolean>TRUE</boolean> and <boolean>1</boolean> both set ordinal 1, while a blank value
        // sets 0.
        if (v.type == TypeCode::Boolean && (common::SameText(text, "true") || common::SameText(text, "false")))
            item.SetOrdinal(field, common::SameText(text, "true") ? 1 : 0);
        else if (v.type == TypeCode::Int || v.type == TypeCode::I8 || v.type == TypeCode::Boolean)
            item.SetOrdinal(field, text.empty() ? 0 : WholeNumber(text, field, item));
        else
            wrongType();
        break;
    case RpcKind::Int64:
        // Unlike the kinds above, a 64-bit field refuses a boolean.
        if (v.type != TypeCode::Int && v.type != TypeCode::I8) wrongType();
        item.SetOrdinal(field, text.empty() ? 0 : WholeNumber(text, field, item));
        break;
    case RpcKind::Double:
    // Doubles and dates cross over: a <double> may fill a date-time field and a <dateTime.iso8601>
    // a double field, and both are stored through SetFloat.
    case RpcKind::DateTime: {
        double value = 0.0;
        if (v.type == TypeCode::Double) {
            value = text.empty() ? 0.0 : FloatNumber(text, field, item);
        } else if (v.type == TypeCode::Date) {
            try {
                value = text.empty() ? 0.0 : IsoIn(text);
            } catch (const common::ConvertError& e) {
                RaiseInvalidValue(field, item, e.what());
            }
        } else {
            wrongType();
        }
        // Zero, which blank text gives, is stored without the year check.
        if (field.kind == RpcKind::DateTime && value != 0.0 && !IsRpcDateTime(value))
            RaiseInvalidValue(field, item, Shown(text) + " is not a date in the years 1 to 9999.");
        item.SetFloat(field, value);
        break;
    }
    case RpcKind::String:
        if (v.type == TypeCode::String)
            item.SetText(field, v.text);
        else if (v.type == TypeCode::Base64)
            item.SetText(field, common::TextFromPeer(common::Base64Decode(v.text)));
        else
            wrongType();
        break;
    case RpcKind::Binary:
        if (v.type == TypeCode::String)
            item.SetText(field, v.text);
        else if (v.type == TypeCode::Base64)
            item.SetText(field, common::Base64Decode(v.text));
        else
            wrongType();
        break;
    case RpcKind::Record:
    case RpcKind::Array: break;
    }
}

// A <fault> whose start tag the reader stands on, through its end tag. False when it is not
// a struct with an integer faultCode.
bool ReadFault(XmlReader& r, int64_t& code, std::string& message) {
    static const char* const kOwner = "fault";
    bool valid = false;
    bool haveValue = false;
    // Malformed markup raises XmlError, which propagates. The AdrelonError from RaiseMalformed,
    // RaiseEnded or a failed value read becomes false instead. XmlError has to be caught first,
    // because it derives from AdrelonError.
    try {
        while (r.Next()) {
            // Everything nested is consumed by SkipElement, ReadValue or FinishValue, so an end
            // tag met at this level is </fault>.
            if (r.Part() == Part::EndTag) return valid; // </fault>
            if (!IsTag(r, "value")) {
                r.SkipElement();
                continue;
            }
            if (haveValue) return false;
            haveValue = true;
            XmlValue v = ReadValue(r, kOwner);
            // A scalar value has been read through its </value> and leaves valid false.
            if (!v.container) continue;
            if (v.type != TypeCode::Struct) {
                // An array is skipped to its end tag, and then the rest of its <value> is read.
                r.SkipElement();
                FinishValue(r, kOwner);
                continue;
            }
            while (r.Next() && r.Part() != Part::EndTag) { // the members, up to </struct>
                if (!IsTag(r, "member")) {
                    r.SkipElement();
                    continue;
                }
                if (r.Part() == Part::EmptyTag) continue;
                std::string name;
                XmlValue member;
                while (r.Next() && r.Part() != Part::EndTag) { // up to </member>
                    if (IsTag(r, "name") && r.Part() == Part::StartTag) {
                        name = common::Trim(ReadElementText(r, kOwner));
                    } else if (IsTag(r, "value")) {
                        member = ReadValue(r, kOwner);
                        if (member.container) {
                            // A container member is passed over whole, from its start tag through
                            // </value>.
                            r.SkipElement();
                            FinishValue(r, kOwner);
                        }
                    } else {
                        r.SkipElement();
                    }
                }
                if (member.container || member.emptyContainer) continue;
                // Only int, i4, i2 and i1 read as TypeCode::Int, so an <i8> code is refused.
                // Example: <name>FaultCode</name><value><int> 4 </int></value> gives code 4.
                if (common::SameText(name, "faultCode") && member.type == TypeCode::Int) {
                    const std::string text = common::Trim(member.text);
                    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
                    // Text like "4x", or an empty <int/>, makes the whole fault invalid.
                    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
                    valid = true;
                } else if (common::SameText(name, "faultString")) {
                    // A value of any non-container type is taken as the message; base64 is decoded
                    // first.
                    message = member.type == TypeCode::Base64 ? common::TextFromPeer(common::Base64Decode(member.text))
                                                              : member.text;
                }
            }
            FinishValue(r, kOwner);
        }
    } catch (const XmlError&) {
        throw;
    } catch (const common::AdrelonError&) {
        return false;
    }
    // Reached when the document ends before </fault>.
    return false;
}

} // namespace adrelon::rpc::xmlrpc
