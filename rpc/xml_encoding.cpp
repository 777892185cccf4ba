/*
 * Converts RPC records to and from XML-RPC markup. Saving dispatches on the record's family. A
 * structure becomes a <struct> with a <member> for each outgoing field that has something to send,
 * an array becomes <array><data>, and a parameter record becomes a run of <param> elements that
 * TVynRpcXmlRequest::Build wraps in a <methodCall>. Loading moves an XmlReader down through
 * struct, member, array and param elements and skips unknown elements whole. Params are matched to
 * incoming fields in declaration order through an index shared by the whole message.
 * TVynRpcXmlResponse::Walk reads a whole <methodResponse>, requires exactly one <params> or
 * <fault> body, and keeps the fault for RaiseIfFault.
 */
#include "rpc/xml_encoding.h"

#include "common/charset.h"
#include "common/coding.h"
#include "common/text.h"
#include "rpc/vyn_rpcerror.h"
#include "rpc/vyn_rpcutils.h"
#include "rpc/xml_value.h"

namespace adrelon::rpc {

namespace {

using namespace xmlrpc;

// Raised when a response's root is not <methodResponse>, its body count is wrong, or its fault
// cannot be read.
[[noreturn]] void RaiseInvalidResponse() {
    throw common::AdrelonError("Failed to parse XML: Invalid method response.");
}

// ---- saving ----

std::string SaveValue(const TVynRpcItem& item);

// Runs a conversion and names the field when it fails.
template <class F> std::string Converted(const RpcField& field, const TVynRpcItem& item, F convert) {
    // Only ConvertError is caught and reported against the field; other exceptions pass through
    // unchanged.
    try {
        return convert();
    } catch (const common::ConvertError& e) {
        RaiseInvalidValue(field, item, e.what());
    }
}

// The markup inside <value> of a scalar field.
std::string ScalarMarkup(const TVynRpcItem& item, const RpcField& field) {
    switch (field.kind) {
    case RpcKind::Integer:
    // Integers and enumerations both go out as their ordinal inside <i4>.
    case RpcKind::Enumeration: return "<i4>" + std::to_string(item.GetOrdinal(field)) + "</i4>";
    case RpcKind::Set: // <i4> is signed: the mask's 32 bits as such
        // A set mask keeps its 32 bits but is printed as a signed number, so a mask with only the
        // top bit set, 0x80000000, is written as -2147483648.
        return "<i4>" + std::to_string(static_cast<int32_t>(static_cast<uint32_t>(item.GetOrdinal(field)))) + "</i4>";
    // Any nonzero ordinal is written as 1.
    case RpcKind::Boolean: return item.GetOrdinal(field) ? "<boolean>1</boolean>" : "<boolean>0</boolean>";
    case RpcKind::Int64: return "<i8>" + std::to_string(item.GetOrdinal(field)) + "</i8>";
    case RpcKind::Double:
        return "<double>" + Converted(field, item, [&] { return RpcFloatText(item.GetFloat(field)); }) + "</double>";
    case RpcKind::DateTime:
        return "<dateTime.iso8601>" + Converted(field, item, [&] { return IsoOut(item.GetFloat(field)); }) +
               "</dateTime.iso8601>";
    // Strings are written as escaped bare text with no <string> tag, which XML-RPC reads as a
    // string.
    case RpcKind::String: return XmlEscape(item.GetText(field));
    case RpcKind::Binary: return "<base64>" + common::Base64Encode(item.GetText(field), false) + "</base64>";
    case RpcKind::Record:
    // Record and array fields are objects that the callers write through SaveValue, so they
    // produce no markup here.
    case RpcKind::Array: break;
    }
    return {};
}

// Returns empty text when no member is written. An all-initial structure therefore saves as
// nothing, and a member holding it is dropped as well.
std::string SaveStructure(const TVynRpcItem& item) {
    std::string out;
    for (const RpcField& field : item.Fields()) {
        if (!item.IsOutgoing(field)) continue;
        std::string value;
        if (field.IsObject()) {
            const TVynRpcItem* object = item.ObjectToSave(field);
            if (!object) continue;
            value = SaveValue(*object);
            // Empty markup means the nested object had nothing to send, so the whole member is
            // left out.
            if (value.empty()) continue;
        } else {
            // Scalars still at their initial value are left out; loading a struct without them
            // leaves those fields unchanged.
            if (item.IsInitial(field)) continue;
            value = ScalarMarkup(item, field);
        }
        // The opening <struct> is added together with the first member, so a structure with no
        // members produces no tags at all.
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
    case RpcArrayKind::Integer: {
        const auto& a = static_cast<const TVynRpcIntegerArray&>(array);
        for (int i = 0; i < a.Count(); ++i) out += "<value><i4>" + std::to_string(a.Items(i)) + "</i4></value>";
        break;
    }
    case RpcArrayKind::String: {
        const auto& a = static_cast<const TVynRpcStringArray&>(array);
        for (int i = 0; i < a.Count(); ++i) {
            // Binary string arrays send each item as base64; other string arrays send escaped bare
            // text.
            out += a.IsBinary() ? "<value><base64>" + common::Base64Encode(a.Items(i), false) + "</base64></value>"
                                : "<value>" + XmlEscape(a.Items(i)) + "</value>";
        }
        break;
    }
    case RpcArrayKind::Struct: {
        const auto& a = static_cast<const TVynRpcStructArray&>(array);
        // Every element is written, even when SaveStructure returns empty text and gives
        // <value></value>, so element positions are kept; AddScalarElement reads such a value back
        // as a new element.
        for (int i = 0; i < a.Count(); ++i) out += "<value>" + SaveStructure(a.Items(i)) + "</value>";
        break;
    }
    }
    out += "</data></array>";
    return out;
}

std::string SaveParameters(const TVynRpcParameters& params) {
    std::string out;
    for (const RpcField& field : params.Fields()) {
        // Every outgoing parameter is written, initial or not. LoadParam matches params to fields
        // by position, so leaving one out would shift all the params after it.
        if (!params.IsOutgoing(field)) continue;
        out += "<param><value>";
        if (field.IsObject()) {
            const TVynRpcItem* object = params.GetObject(field);
            // A missing object cannot be skipped, for the same positional reason, so it is an
            // error.
            if (!object)
                throw common::AdrelonError(std::string("Object for property ") + field.declaredClass().name +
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
    case RpcFamily::Structure: return SaveStructure(item);
    case RpcFamily::Array: return SaveArray(static_cast<const TVynRpcArray&>(item));
    case RpcFamily::Parameters: return SaveParameters(static_cast<const TVynRpcParameters&>(item));
    }
    return {};
}

// ---- loading records ----

void LoadStructure(TVynRpcItem& item, XmlReader& r);
void LoadArray(TVynRpcArray& array, XmlReader& r);

// A struct or array value for an object-typed field; the reader stands on its start tag.
void LoadIntoField(TVynRpcItem& item, const RpcField& field, XmlReader& r) {
    // A field that is not an object and an object field with nothing assigned are both reported as
    // not assigned.
    if (!field.IsObject()) RaiseNotAssigned(field, item);
    TVynRpcItem* object = item.GetObject(field);
    if (!object) RaiseNotAssigned(field, item);
    // Recurses through XmlLoadValue, which dispatches on the object's family and refuses parameter
    // records.
    XmlLoadValue(*object, r);
}

// A scalar value for an object-typed field: blank text stands for an all-initial record
// and changes nothing; anything else is the wrong type.
void CheckBlankForObject(TVynRpcItem& item, const RpcField& field, const XmlValue& v) {
    // Empty text or an explicit nil is accepted: <value></value> for a record field leaves the
    // record as it is.
    if (!v.text.empty() && v.type != TypeCode::Nil) RaiseNotAssigned(field, item);
}

void LoadMember(TVynRpcItem& item, XmlReader& r) {
    std::string name;
    XmlValue scalar;
    // A scalar is only applied at </member> because <name> may come after <value>. A container is
    // loaded as soon as it is met, so its name must come first.
    bool haveScalar = false;
    bool haveValue = false;
    while (r.Next()) {
        if (r.Part() == Part::EndTag) { // </member>
            // A member with an unknown name, or one that is not incoming, is dropped quietly.
            if (haveScalar && !name.empty()) {
                const RpcField* field = item.RpcClass().FindField(name);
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
            // An empty <name/> resets the name to empty, and the member's scalar is then dropped.
            name = r.Part() == Part::StartTag ? common::Trim(ReadElementText(r, item.ClassName())) : std::string();
        } else if (IsTag(r, "value")) {
            if (haveValue) RaiseMalformed(item.ClassName(), "a <member> holds more than one <value>.");
            haveValue = true;
            XmlValue v = ReadValue(r, item.ClassName());
            // A container is loaded straight from the reader while it stands on the struct or
            // array start tag.
            if (v.container) {
                if (name.empty())
                    throw common::AdrelonError("Cannot find name for struct while loading xml data in " +
                                               Quoted(item.ClassName()) + " (xml file in wrong order?).");
                const RpcField* field = item.RpcClass().FindField(name);
                if (field && item.IsIncoming(*field))
                    LoadIntoField(item, *field, r);
                else
                    r.SkipElement(); // an unknown member is passed over whole
                FinishValue(r, item.ClassName());
            } else if (!v.emptyContainer) { // an empty struct or array changes nothing
                scalar = std::move(v);
                haveScalar = true;
            }
        } else if (r.Part() == Part::StartTag) {
            r.SkipElement();
        }
    }
    // The input ran out before </member>.
    RaiseEnded(item.ClassName());
}

void LoadStructure(TVynRpcItem& item, XmlReader& r) {
    if (!common::SameText(r.Name(), "struct"))
        throw common::AdrelonError("XML element is not struct (it's " + Quoted(r.Name()) + ") in " +
                                   Quoted(item.ClassName()) + ".");
    // An empty <struct/> loads nothing.
    if (r.Part() == Part::EmptyTag) return;
    while (r.Next()) {
        if (r.Part() == Part::EndTag) return; // </struct>: every child was read whole
        if (r.Part() != Part::StartTag) continue;
        if (common::SameText(r.Name(), "member"))
            LoadMember(item, r);
        else
            r.SkipElement();
    }
    RaiseEnded(item.ClassName());
}

[[noreturn]] void RaiseBadElement(const TVynRpcArray& array, const XmlValue& v, const char* expected) {
    throw common::AdrelonError("Invalid element " + Shown(v.text) + " in " + Quoted(array.ClassName()) + ": " +
                               expected + " was expected.");
}

void AddScalarElement(TVynRpcArray& array, const XmlValue& v) {
    switch (array.ArrayKind()) {
    case RpcArrayKind::Integer: {
        const std::string text = common::Trim(v.text);
        // Integer elements accept <i4>, <i8> or untyped text, but not blank text.
        if ((v.type != TypeCode::Int && v.type != TypeCode::I8 && v.type != TypeCode::String) || text.empty())
            RaiseBadElement(array, v, "a whole number of 32 bits");
        try {
            // A leading plus sign is removed before the text is added, so "+5" is added as "5"; a
            // lone "+" is passed on unchanged.
            array.AddAsString(text.size() > 1 && text[0] == '+' ? text.substr(1) : text);
        } catch (const common::ConvertError&) {
            RaiseBadElement(array, v, "a whole number of 32 bits");
        }
        break;
    }
    case RpcArrayKind::String: {
        auto& strings = static_cast<TVynRpcStringArray&>(array);
        // Nil adds an empty string. Binary arrays decode both base64 and untyped text, while text
        // arrays decode only base64 and pass it through TextFromPeer.
        if (v.type == TypeCode::Nil)
            strings.Add({});
        else if (strings.IsBinary())
            strings.Add(v.type == TypeCode::Base64 || v.type == TypeCode::String ? common::Base64Decode(v.text)
                                                                                 : v.text);
        else
            strings.Add(v.type == TypeCode::Base64 ? common::TextFromPeer(common::Base64Decode(v.text)) : v.text);
        break;
    }
    case RpcArrayKind::Struct:
        // An all-initial element is sent as <value></value> and keeps its place.
        if (!v.text.empty() && v.type != TypeCode::Nil) RaiseBadElement(array, v, "a struct");
        static_cast<TVynRpcStructArray&>(array).AddNew();
        break;
    }
}

void LoadArrayData(TVynRpcArray& array, XmlReader& r) {
    while (r.Next()) {
        if (r.Part() == Part::EndTag) return; // </data>
        if (IsTag(r, "value")) {
            XmlValue v = ReadValue(r, array.ClassName());
            // A struct element may arrive as a full struct or as an empty container; any other
            // container is skipped without adding an element.
            const bool structElement = array.ArrayKind() == RpcArrayKind::Struct && v.type == TypeCode::Struct;
            if (v.container) {
                if (structElement)
                    LoadStructure(static_cast<TVynRpcStructArray&>(array).AddNew(), r);
                else
                    r.SkipElement(); // a container that is no element of this array
                FinishValue(r, array.ClassName());
            } else if (v.emptyContainer) {
                // An empty <struct/> still adds an element, so the positions match the sender's
                // array.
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

void LoadArray(TVynRpcArray& array, XmlReader& r) {
    if (!common::SameText(r.Name(), "array"))
        throw common::AdrelonError("XML element is not array (it's " + Quoted(r.Name()) + ") in " +
                                   Quoted(array.ClassName()) + ".");
    if (r.Part() == Part::EmptyTag) return;
    while (r.Next()) {
        if (r.Part() == Part::EndTag) return; // </array>
        if (r.Part() != Part::StartTag) continue;
        if (common::SameText(r.Name(), "data"))
            LoadArrayData(array, r);
        else
            r.SkipElement();
    }
    RaiseEnded(array.ClassName());
}

[[noreturn]] void RaiseFault(int64_t code, const std::string& message) {
    // A fault with no text still gets a message naming its code: code 4 gives "The server reported
    // error 4 without a message."
    RaiseRpcError(code, message.empty() ? "The server reported error " + std::to_string(code) + " without a message."
                                        : message);
}

// ---- parameter records ----

const RpcField* NextIncoming(const TVynRpcParameters& params, size_t& next) {
    // next is shared across all <param> elements of one message, so the nth value fills the nth
    // incoming field; fields that are only outgoing are passed over.
    std::span<const RpcField> fields = params.Fields();
    while (next < fields.size() && !params.IsIncoming(fields[next])) ++next;
    // Post-increment: the returned field is used up, and next now points past it.
    return next < fields.size() ? &fields[next++] : nullptr;
}

void LoadParam(TVynRpcParameters& params, XmlReader& r, size_t& next) {
    bool haveValue = false;
    while (r.Next()) {
        if (r.Part() == Part::EndTag) return; // </param>
        if (!IsTag(r, "value")) {
            r.SkipElement();
            continue;
        }
        if (haveValue) RaiseMalformed(params.ClassName(), "a <param> holds more than one <value>.");
        haveValue = true;
        XmlValue v = ReadValue(r, params.ClassName());
        const RpcField* field = NextIncoming(params, next);
        if (!field) {
            if (v.type == TypeCode::Nil) continue; // "no result" as some servers send it for a call without one
            throw common::AdrelonError("Too many parameters while loading xml data in " + Quoted(params.ClassName()) +
                                       ".");
        }
        if (v.container) {
            LoadIntoField(params, *field, r);
            FinishValue(r, params.ClassName());
        } else if (v.emptyContainer) {
            // An empty container is accepted only for an object field that has an object assigned,
            // and it leaves that object unchanged.
            if (!field->IsObject() || !params.GetObject(*field)) RaiseNotAssigned(*field, params);
        } else if (field->IsObject()) {
            CheckBlankForObject(params, *field, v);
        } else {
            SetScalar(params, *field, v);
        }
    }
    RaiseEnded(params.ClassName());
}

void LoadParamList(TVynRpcParameters& params, XmlReader& r, size_t& next) {
    while (r.Next()) {
        if (r.Part() == Part::EndTag) return; // </params>
        if (IsTag(r, "param") && r.Part() == Part::StartTag)
            LoadParam(params, r, next);
        else
            r.SkipElement();
    }
    RaiseEnded(params.ClassName());
}

void LoadMessage(TVynRpcParameters& params, std::string_view text) {
    // A call's parameters are loaded from a methodResponse; parameters of any other form are
    // loaded from a methodCall.
    const char* root = params.Form() == pfCall ? "methodResponse" : "methodCall";
    XmlReader r(text);
    bool rootSeen = false;
    size_t next = 0;
    while (r.Next()) {
        // Text and declarations before the root are passed over; the first tag met must be the
        // root.
        if (!IsTag(r)) continue;
        if (!common::SameText(r.Name(), root))
            RaiseMalformed(params.ClassName(), "the document is a <" + r.Name() + ">, not a <" + root + ">.");
        rootSeen = true;
        if (r.Part() == Part::EmptyTag) continue;
        // This inner loop consumes the root's children up to its end tag; the outer loop then
        // reads on to the end of the input.
        while (r.Next() && r.Part() != Part::EndTag) { // the children of the root
            if (IsTag(r, "params")) {
                if (r.Part() == Part::StartTag) LoadParamList(params, r, next);
            } else if (IsTag(r, "fault") && params.Form() == pfCall && r.Part() == Part::StartTag) {
                int64_t code = 0;
                std::string message;
                if (!ReadFault(r, code, message)) RaiseInvalidResponse();
                RaiseFault(code, message);
            } else {
                r.SkipElement();
            }
        }
    }
    // A document with no root element at all is reported as ended early.
    if (!rootSeen) RaiseEnded(params.ClassName());
}

} // namespace

std::string XmlSave(const TVynRpcItem& item) { return SaveValue(item); }

void XmlLoadValue(TVynRpcItem& item, XmlReader& reader) {
    switch (item.Family()) {
    case RpcFamily::Structure: LoadStructure(item, reader); break;
    case RpcFamily::Array: LoadArray(static_cast<TVynRpcArray&>(item), reader); break;
    case RpcFamily::Parameters:
        // Parameter records load only as a whole message, through XmlLoad.
        throw common::AdrelonError("The parameters " + Quoted(item.ClassName()) +
                                   " cannot be loaded as a nested XML value.");
    }
}

void XmlLoad(TVynRpcItem& item, std::string_view text) {
    if (item.Family() == RpcFamily::Parameters) {
        LoadMessage(static_cast<TVynRpcParameters&>(item), text);
        return;
    }
    // A structure whose fields are all initial saves to empty text; loading that changes nothing.
    if (IsBlank(text)) return;
    XmlReader r(text);
    bool loaded = false;
    while (r.Next()) {
        if (!IsTag(r)) continue;
        XmlLoadValue(item, r); // a second root element is refused by the reader
        loaded = true;
    }
    // Non-blank text that holds no element, such as only a declaration, is refused.
    if (!loaded) RaiseEnded(item.ClassName());
}

std::string TVynRpcXmlRequest::Build(std::string_view method, std::string_view paramsText) {
    // The parameter markup is inserted as given, so it must be the <param> run that XmlSave
    // produces for a parameter record.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><methodCall><methodName>";
    out += XmlEscape(method);
    out += "</methodName><params>";
    out += paramsText;
    out += "</params></methodCall>";
    return out;
}

void TVynRpcXmlResponse::ParseInto(std::string_view text, TVynRpcParameters& params) {
    // Only call-form parameters can take the values of a response.
    if (params.Form() != pfCall)
        throw common::AdrelonError("The parameters " + Quoted(params.ClassName()) + " are no call's.");
    Walk(text, &params);
}

// Checks the document and reads any fault, but skips the content of <params>.
void TVynRpcXmlResponse::Parse(std::string_view text) { Walk(text, nullptr); }

void TVynRpcXmlResponse::Walk(std::string_view text, TVynRpcParameters* params) {
    // isFault_ is set only after the whole document has passed, so a parse that throws leaves it
    // false.
    isFault_ = false;
    faultCode_ = 0;
    faultString_.clear();
    XmlReader r(text);
    bool rootSeen = false;
    int bodies = 0; // <params> and <fault> elements in the root
    bool faultSeen = false;
    size_t next = 0;
    while (r.Next()) { // to the end, so that a cut or malformed document is noticed
        if (!IsTag(r)) continue;
        if (!common::SameText(r.Name(), "methodResponse")) RaiseInvalidResponse();
        rootSeen = true;
        if (r.Part() == Part::EmptyTag) continue;
        while (r.Next() && r.Part() != Part::EndTag) {
            if (IsTag(r, "params")) {
                ++bodies;
                if (!params)
                    r.SkipElement();
                else if (r.Part() == Part::StartTag)
                    LoadParamList(*params, r, next);
            } else if (IsTag(r, "fault")) {
                ++bodies;
                faultSeen = true;
                // An empty <fault/>, or a fault whose code and string cannot be read, makes the
                // whole response invalid.
                if (r.Part() != Part::StartTag || !ReadFault(r, faultCode_, faultString_)) RaiseInvalidResponse();
            } else {
                r.SkipElement();
            }
        }
    }
    // Exactly one body is required. A response with both <params> and <fault>, with two <params>,
    // or with neither is rejected; an empty <methodResponse/> leaves bodies at 0.
    if (!rootSeen || bodies != 1) RaiseInvalidResponse();
    isFault_ = faultSeen;
}

void TVynRpcXmlResponse::RaiseIfFault() const {
    // Throws through RaiseFault, so an empty fault string gets the generated message that names
    // the code.
    if (isFault_) RaiseFault(faultCode_, faultString_);
}

} // namespace adrelon::rpc
