#pragma once
// Reading one XML-RPC value and setting a field from it: the pieces the record loaders and
// the response check of the XML-RPC encoding share. Internal to that encoding.

#include <cstdint>
#include <string>
#include <string_view>

#include "rpc/vyn_rpcitem.h"
#include "rpc/xml_reader.h"

namespace adrelon::rpc::xmlrpc {

using Part = XmlPart;

// The type element of a value; a value without one is text (TypeCode::String).
enum class TypeCode { Int, I8, Boolean, Double, Date, String, Base64, Struct, Array, Nil };

// The type of a type element's name. Extension types are read as other readers do: a
// namespace prefix ("ex:nil") is ignored, i1 and i2 are integers, biginteger is a 64-bit
// integer, float and bigdecimal are doubles; any other name is text.
TypeCode TypeCodeOf(std::string_view name);

// A <value> as read so far: a scalar with its text, or a container whose start tag the
// reader stands on.
struct XmlValue {
    TypeCode type = TypeCode::String;
    std::string text;            // a scalar's text; text of blanks only is empty
    bool container = false;      // the reader stands on <struct> or <array> with content
    bool emptyContainer = false; // <struct/> or <array/>
};

std::string Quoted(std::string_view s);
// Quoted, cut to 40 characters.
std::string Shown(std::string_view text);
// Empty, or blanks and control characters only.
bool IsBlank(std::string_view text);
// A start tag or an empty-element tag (of that name, ASCII case ignored).
bool IsTag(const XmlReader& r);
bool IsTag(const XmlReader& r, std::string_view name);

[[noreturn]] void RaiseInvalidValue(const RpcField& field, const TVynRpcItem& item, const std::string& why);
[[noreturn]] void RaiseNotAssigned(const RpcField& field, const TVynRpcItem& item);
// The document ended, or was cut, before the value of owner was complete.
[[noreturn]] void RaiseEnded(std::string_view owner);
[[noreturn]] void RaiseMalformed(std::string_view owner, const std::string& what);

// The text of the element whose start tag the reader stands on, up to its end tag.
std::string ReadElementText(XmlReader& r, std::string_view owner);
// Reads a <value> whose start tag the reader stands on: through its end tag for a scalar,
// up to the start tag of a struct or array.
XmlValue ReadValue(XmlReader& r, std::string_view owner);
// After the end tag of a container: reads through the </value> around it.
void FinishValue(XmlReader& r, std::string_view owner);
// Sets a scalar field from a received value by the type's rules.
void SetScalar(TVynRpcItem& item, const RpcField& field, const XmlValue& v);
// A <fault> whose start tag the reader stands on, through its end tag. False when it is not
// a struct with an integer faultCode.
bool ReadFault(XmlReader& r, int64_t& code, std::string& message);

} // namespace adrelon::rpc::xmlrpc
