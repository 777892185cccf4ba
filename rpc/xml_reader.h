#pragma once
// A pull reader over one XML document received from a peer (libxml2's xmlTextReader).
//
// Hardened for outside input: no network, no DTD, no entity expansion; a document type
// declaration is refused before the parser sees it; the document size and the element
// depth are bounded. Each text that is not valid UTF-8 is read as Windows-1252, and the
// encoding the document declares is ignored, so every name and text it reports is UTF-8.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

struct _xmlTextReader;

namespace adrelon::rpc {

// What libxml2 reported while reading: its first error and whether it stopped the parse.
struct XmlErrorState {
    std::string message;
    int line = 0;
    bool fatal = false;
};

// Malformed, hostile or oversized XML.
class XmlError : public common::AdrelonError {
public:
    using common::AdrelonError::AdrelonError;
};

// The parts of a document as the reader reports them.
enum class XmlPart : unsigned char {
    StartTag, // <name> (an element with content follows, then its EndTag)
    EmptyTag, // <name/> (no EndTag follows)
    EndTag,   // </name>
    Text,     // character data, CDATA and white space, entities and character references resolved
    Other,    // XML declaration, comment, processing instruction
};

class XmlReader {
public:
    // Largest document accepted.
    static constexpr size_t kMaxDocumentSize = 64u * 1024u * 1024u;
    // Deepest element nesting accepted (the root is at depth 0).
    static constexpr int kMaxDepth = 128;

    // The reader keeps a view of document when no conversion was needed; document must
    // outlive the reader. Raises XmlError for an oversized document or a DOCTYPE.
    explicit XmlReader(std::string_view document);
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // Moves to the next part; false at the end of the document. Raises XmlError when the
    // document is not well-formed, nests too deeply or holds an entity reference.
    bool Next();
    XmlPart Part() const { return part_; }
    // The element name of a tag, as written.
    const std::string& Name() const { return name_; }
    // The text of a Text part.
    const std::string& Text() const { return text_; }
    // Depth of the current part (the root element is at 0, its content at 1).
    int Depth() const { return depth_; }
    // On a StartTag: moves to its matching EndTag, passing over everything inside. On any
    // other part: nothing.
    void SkipElement();

private:
    [[noreturn]] void RaiseParseError() const;

    std::string converted_; // the document as UTF-8, when it had to be converted
    _xmlTextReader* reader_ = nullptr;
    XmlErrorState errors_;
    XmlPart part_ = XmlPart::Other;
    std::string name_;
    std::string text_;
    int depth_ = 0;
    std::vector<std::string> open_; // names of the elements not yet closed
};

} // namespace adrelon::rpc
