/*
 * Walks the text with one cursor and a stack of frames, one for each open object or array. Next()
 * reads one value, or closes a container, per call. Each frame records what may come next, so
 * misplaced commas, colons and closers fail at once. ReadValue classifies scalars and pushes
 * frames, and ReadString finds a string's end before TryJsonUnescape decodes it. Failures carry a
 * 1-based position.
 */
#include "rpc/vyn_jsonparser.h"

#include "rpc/vyn_rpcutils.h"

namespace adrelon::rpc {

namespace {

// A literal or number is read as one run of these characters and classified afterwards, so "tru"
// or "1e" fails as a whole invalid value.
bool IsLiteralChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '+' || c == '-' ||
           c == '.';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number grammar of RFC 8259: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view s) {
    // Example: "-0.5e+3" reaches the end and passes; "01" stops after the leading zero at i = 1
    // and fails the final check; "1." fails at the missing fraction digit.
    size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    if (i >= s.size()) return false;
    if (s[i] == '0') {
        ++i;
    } else if (IsDigit(s[i])) {
        while (i < s.size() && IsDigit(s[i])) ++i;
    } else {
        return false;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (i >= s.size() || !IsDigit(s[i])) return false;
        while (i < s.size() && IsDigit(s[i])) ++i;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (i >= s.size() || !IsDigit(s[i])) return false;
        while (i < s.size() && IsDigit(s[i])) ++i;
    }
    return i == s.size();
}

} // namespace

TVynJsonParser::TVynJsonParser(std::string_view text, size_t maxDepth) : maxDepth_(maxDepth) { SetData(text); }

void TVynJsonParser::SetData(std::string_view text) {
    text_ = text;
    Reset();
}

void TVynJsonParser::Reset() {
    pos_ = 0;
    stack_.clear();
    started_ = false;
    finished_ = false;
    event_ = JsonEvent::None;
    depth_ = 0;
    inObject_ = false;
    name_.clear();
    value_.clear();
}

// Printable ASCII is shown quoted and any other byte in hex, e.g. a newline becomes "byte 0x0A".
std::string TVynJsonParser::Describe(size_t pos) const {
    if (pos >= text_.size()) return "end of text";
    const unsigned char c = static_cast<unsigned char>(text_[pos]);
    if (c >= 0x20 && c < 0x7F) return std::string("\"") + static_cast<char>(c) + "\"";
    static const char kHex[] = "0123456789ABCDEF";
    return std::string("byte 0x") + kHex[c >> 4] + kHex[c & 0xF];
}

void TVynJsonParser::FailAt(const std::string& what, size_t pos) const {
    // Positions are stored 0-based and shown 1-based, so an error at index 0 reads "position 1".
    throw JsonError("Failed to parse JSON: " + what + " at position " + std::to_string(pos + 1) + ".");
}

void TVynJsonParser::Fail(const std::string& what) const { FailAt(what, pos_); }

void TVynJsonParser::SkipWhitespace() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

void TVynJsonParser::Push(bool isObject) {
    // The size is checked before the push, so with the default of 64 the 65th nested opening
    // fails.
    if (stack_.size() >= maxDepth_) Fail("the text nests deeper than " + std::to_string(maxDepth_) + " levels");
    stack_.push_back(Frame{isObject, isObject ? Expect::FirstMember : Expect::FirstElement});
}

void TVynJsonParser::ReadString(std::string& out) {
    // Unterminated strings are reported at start - 1, the opening quote, not where the text ran
    // out.
    const size_t start = ++pos_; // after the opening quote
    while (true) {
        if (pos_ >= text_.size()) FailAt("unterminated string", start - 1);
        const char c = text_[pos_];
        if (c == '"') break;
        // A backslash skips the next character so that \" does not end the string; whether the
        // escape is valid is left to TryJsonUnescape.
        if (c == '\\') {
            if (pos_ + 1 >= text_.size()) FailAt("unterminated string", start - 1);
            pos_ += 2;
            continue;
        }
        ++pos_;
    }
    std::string error;
    size_t offset = 0;
    // The unescaper's offset counts from the string's content, so start is added to give a
    // position in the whole text.
    if (!TryJsonUnescape(text_.substr(start, pos_ - start), out, offset, error)) FailAt(error, start + offset);
    ++pos_; // the closing quote
}

void TVynJsonParser::ReadValue() {
    SkipWhitespace();
    if (AtEnd()) Fail("unexpected end of text, a value was expected");
    const char c = text_[pos_];
    // Taken before Push, so a container's start event gets the depth outside it, the same depth
    // its end event gets.
    depth_ = stack_.size();
    value_.clear();
    if (c == '{' || c == '[') {
        Push(c == '{');
        ++pos_;
        event_ = c == '{' ? JsonEvent::ObjectStart : JsonEvent::ArrayStart;
        return;
    }
    if (c == '"') {
        ReadString(value_);
        event_ = JsonEvent::String;
        return;
    }
    const size_t start = pos_;
    while (pos_ < text_.size() && IsLiteralChar(text_[pos_])) ++pos_;
    if (pos_ == start) Fail("unexpected " + Describe(pos_) + ", a value was expected");
    std::string_view literal = text_.substr(start, pos_ - start);
    if (literal == "true") {
        event_ = JsonEvent::True;
    } else if (literal == "false") {
        event_ = JsonEvent::False;
    } else if (literal == "null") {
        event_ = JsonEvent::Null;
    } else if (IsJsonNumber(literal)) {
        event_ = JsonEvent::Number;
    } else {
        // Only the first 40 characters of a long bad literal are quoted, with "..." marking the
        // cut.
        std::string shown(literal.substr(0, 40));
        FailAt("invalid value \"" + shown + (literal.size() > 40 ? "..." : "") + "\"", start);
    }
    value_.assign(literal);
}

bool TVynJsonParser::Next() {
    if (finished_) return false;
    name_.clear();
    if (!started_) {
        started_ = true;
        SkipWhitespace();
        // A UTF-8 byte order mark before the value is allowed.
        if (text_.substr(pos_, 3) == "\xEF\xBB\xBF") pos_ += 3;
        if (AtEnd()) {
            finished_ = true;
            Fail("the text holds no JSON value");
        }
        inObject_ = false;
        ReadValue();
        // A top-level scalar is the whole text, so the following Next() returns false.
        if (!IsStart()) finished_ = true;
        return true;
    }
    if (stack_.empty()) {
        finished_ = true;
        return false;
    }
    Frame& top = stack_.back();
    SkipWhitespace();
    if (AtEnd()) Fail("unexpected end of text inside an " + std::string(top.isObject ? "object" : "array"));
    const char c = text_[pos_];
    const char closer = top.isObject ? '}' : ']';
    // After a comma the frame expects Member or Element, which stops the closer check below from
    // accepting a trailing comma such as "[1,]".
    if (top.expect == Expect::CommaOrEnd) {
        if (c == ',') {
            ++pos_;
            top.expect = top.isObject ? Expect::Member : Expect::Element;
        } else if (c != closer) {
            Fail("unexpected " + Describe(pos_) + ", \",\" or \"" + closer + "\" was expected");
        }
    }
    SkipWhitespace();
    if (AtEnd()) Fail("unexpected end of text inside an " + std::string(top.isObject ? "object" : "array"));
    // A closer is taken at FirstMember or FirstElement ("{}", "[]") or after a value, never right
    // after a comma.
    if (text_[pos_] == closer && top.expect != Expect::Member && top.expect != Expect::Element) {
        ++pos_;
        const bool wasObject = top.isObject;
        stack_.pop_back();
        event_ = wasObject ? JsonEvent::ObjectEnd : JsonEvent::ArrayEnd;
        depth_ = stack_.size();
        value_.clear();
        // The end event is placed in the container that now encloses it.
        inObject_ = !stack_.empty() && stack_.back().isObject;
        if (stack_.empty())
            finished_ = true;
        else
            stack_.back().expect = Expect::CommaOrEnd;
        return true;
    }
    if (top.isObject) {
        if (text_[pos_] != '"') Fail("unexpected " + Describe(pos_) + ", a member name was expected");
        ReadString(name_);
        SkipWhitespace();
        if (AtEnd() || text_[pos_] != ':') Fail("unexpected " + Describe(pos_) + ", \":\" was expected");
        ++pos_;
    }
    inObject_ = top.isObject;
    // Set before ReadValue, because ReadValue may push a frame and move the vector's storage,
    // leaving top dangling.
    top.expect = Expect::CommaOrEnd; // for the container holding this value
    ReadValue();
    return true;
}

void TVynJsonParser::SkipContainer() {
    if (!IsStart()) return;
    // The matching end has this same depth, since start and end events share their depth.
    const size_t depth = depth_;
    while (Next()) {
        if (IsEnd() && depth_ == depth) return;
    }
}

} // namespace adrelon::rpc
