/*
 * Turns libxml2's text reader into a pull reader that reports one start tag, empty tag, end tag or
 * text at a time. The constructor prepares the document before libxml2 sees it: it bounds the
 * size, drops a UTF-8 byte order mark, converts text runs that are not UTF-8 and refuses a DOCTYPE
 * in the prolog. It then installs OnXmlError, so libxml2's first error lands in errors_. Next
 * checks that state after each read and keeps open_ as the stack of unclosed element names, which
 * RaiseParseError uses to report a cut-off document. SkipElement is built on Next and the element
 * depth.
 */
#include "rpc/xml_reader.h"

#include <climits>
#include <mutex>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include "common/charset.h"
#include "common/text.h"

namespace adrelon::rpc {

namespace {

#if LIBXML_VERSION >= 21200
using XmlErrorArg = const xmlError*;
#else
using XmlErrorArg = xmlErrorPtr;
#endif

// Records only the first error's message and line, so errors that follow from it do not replace
// it; warnings are dropped. A fatal error sets the flag that makes Next raise even when the read
// itself returned success.
void OnXmlError(void* state, XmlErrorArg error) {
    auto* errors = static_cast<XmlErrorState*>(state);
    if (!error || error->level < XML_ERR_ERROR) return;
    if (error->level == XML_ERR_FATAL) errors->fatal = true;
    if (errors->message.empty()) {
        errors->message = common::Trim(error->message ? error->message : "unknown error");
        errors->line = error->line;
    }
}

// Network, DTD loading, entity substitution and XInclude stay off. The built-in limits on
// text size are lifted (a picture in base64 may exceed 10 MB); the document size and the
// depth are bounded here instead.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_HUGE;

bool StartsWith(std::string_view s, size_t pos, std::string_view prefix) {
    return s.substr(pos, prefix.size()) == prefix;
}

// Refuses an empty text, a text that is no markup at all, and a document type declaration.
// The latter can only stand in the prolog: after the XML declaration, white space, comments
// and processing instructions, before the root element.
void CheckProlog(std::string_view doc) {
    size_t pos = 0;
    while (pos < doc.size()) {
        const char c = doc[pos];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++pos;
        } else if (StartsWith(doc, pos, "<?")) {
            const size_t end = doc.find("?>", pos + 2);
            if (end == std::string_view::npos) return;
            pos = end + 2;
        } else if (StartsWith(doc, pos, "<!--")) {
            const size_t end = doc.find("-->", pos + 4);
            if (end == std::string_view::npos) return;
            pos = end + 3;
        } else {
            // Any other first character of content ends the prolog scan: "hello" raises here,
            // while "<root>" returns.
            if (c != '<')
                throw XmlError("Failed to parse XML: the text is no XML document (it does not start with \"<\").");
            // Only these two spellings are caught here; Next also refuses a document type node if
            // libxml2 reports one.
            if (StartsWith(doc, pos, "<!DOCTYPE") || StartsWith(doc, pos, "<!doctype"))
                throw XmlError("Failed to parse XML: the document holds a document type declaration (DOCTYPE), "
                               "which is not accepted from the server.");
            return;
        }
    }
    throw XmlError("Failed to parse XML: the document is empty.");
}

// Each run of text between markup characters that is not valid UTF-8 is read as
// Windows-1252, the rest is kept; "<" and ">" never occur inside a UTF-8 sequence.
std::string ToUtf8(std::string_view doc) {
    std::string out;
    out.reserve(doc.size() + doc.size() / 8);
    size_t begin = 0;
    while (begin < doc.size()) {
        // The run ends just after the next "<" or ">", so the markup character travels with the
        // text before it; "a\xE9<b>" splits into "a\xE9<" (converted) and "b>" (kept).
        size_t end = doc.find_first_of("<>", begin);
        end = end == std::string_view::npos ? doc.size() : end + 1;
        const std::string_view run = doc.substr(begin, end - begin);
        if (common::IsValidUtf8(run))
            out += run;
        else
            out += common::AnsiToUtf8(run);
        begin = end;
    }
    return out;
}

} // namespace

XmlReader::XmlReader(std::string_view document) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });

    if (document.size() > kMaxDocumentSize)
        throw XmlError("Failed to parse XML: the document is " + std::to_string(document.size()) +
                       " bytes long; at most " + std::to_string(kMaxDocumentSize) + " bytes are accepted.");
    if (document.substr(0, 3) == "\xEF\xBB\xBF") document.remove_prefix(3); // UTF-8 byte order mark
    // converted_ is a member, so the view that the reader works on stays valid for the reader's
    // lifetime.
    if (!common::IsValidUtf8(document)) {
        converted_ = ToUtf8(document);
        document = converted_;
    }
    CheckProlog(document);
    // Guards the narrowing to int that xmlReaderForMemory takes, since conversion can make the
    // text larger than kMaxDocumentSize.
    if (document.size() > static_cast<size_t>(INT_MAX))
        throw XmlError("Failed to parse XML: the document is too large.");
    // "UTF-8" together with XML_PARSE_IGNORE_ENC makes libxml2 read the prepared UTF-8 text,
    // whatever encoding the declaration names.
    reader_ = xmlReaderForMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8", kParseOptions);
    if (!reader_) throw XmlError("Failed to parse XML: the XML reader could not be created (out of memory?).");
    xmlTextReaderSetStructuredErrorHandler(reader_, OnXmlError, &errors_);
}

XmlReader::~XmlReader() {
    if (reader_) xmlFreeTextReader(reader_);
}

void XmlReader::RaiseParseError() const {
    std::string message = "Failed to parse XML: ";
    // libxml2's reader reports a document cut off inside an element as extra content.
    if (!open_.empty() && (errors_.message.empty() || errors_.message.starts_with("Extra content at the end")))
        throw XmlError(message + "the document ends before </" + open_.back() + "> (was it cut off?).");
    message += errors_.message.empty() ? "the document is not well-formed" : errors_.message;
    if (errors_.line > 0) message += " (line " + std::to_string(errors_.line) + ")";
    message += '.';
    throw XmlError(message);
}

bool XmlReader::Next() {
    name_.clear();
    text_.clear();
    const int rc = xmlTextReaderRead(reader_);
    // A negative result, a fatal error recorded by the handler, or the reader's error state all
    // count as a malformed document.
    if (rc < 0 || errors_.fatal || xmlTextReaderReadState(reader_) == XML_TEXTREADER_MODE_ERROR) RaiseParseError();
    if (rc == 0) {
        part_ = XmlPart::Other;
        return false;
    }
    depth_ = xmlTextReaderDepth(reader_);
    // The root is at depth 0, so up to 129 nested levels pass (depths 0 to 128).
    if (depth_ > kMaxDepth)
        throw XmlError("Failed to parse XML: elements are nested more than " + std::to_string(kMaxDepth) +
                       " levels deep.");
    const auto asText = [](const xmlChar* s) {
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    switch (xmlTextReaderNodeType(reader_)) {
    case XML_READER_TYPE_ELEMENT:
        // Only a start tag with content is pushed, because an empty tag is followed by no end
        // element that would pop it.
        part_ = xmlTextReaderIsEmptyElement(reader_) == 1 ? XmlPart::EmptyTag : XmlPart::StartTag;
        name_ = asText(xmlTextReaderConstName(reader_));
        if (part_ == XmlPart::StartTag) open_.push_back(name_);
        break;
    case XML_READER_TYPE_END_ELEMENT:
        part_ = XmlPart::EndTag;
        name_ = asText(xmlTextReaderConstName(reader_));
        if (!open_.empty()) open_.pop_back();
        break;
    case XML_READER_TYPE_TEXT:
    case XML_READER_TYPE_CDATA:
    case XML_READER_TYPE_WHITESPACE:
    case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        part_ = XmlPart::Text;
        text_ = asText(xmlTextReaderConstValue(reader_));
        break;
    case XML_READER_TYPE_DOCUMENT_TYPE:
        throw XmlError("Failed to parse XML: the document holds a document type declaration (DOCTYPE), "
                       "which is not accepted from the server.");
    case XML_READER_TYPE_ENTITY_REFERENCE:
    case XML_READER_TYPE_ENTITY:
        throw XmlError("Failed to parse XML: the document refers to an entity, which is not accepted from the server.");
    default: part_ = XmlPart::Other; break;
    }
    return true;
}

void XmlReader::SkipElement() {
    // The matching end tag is the first end tag back at the start tag's depth; if Next reaches the
    // end of the document first, the document is reported as malformed.
    if (part_ != XmlPart::StartTag) return;
    const int depth = depth_;
    while (Next()) {
        if (part_ == XmlPart::EndTag && depth_ == depth) return;
    }
    RaiseParseError();
}

} // namespace adrelon::rpc
