#pragma once
// A bounded pull parser for JSON texts (RFC 8259). Each Next() reports one event: the
// start or end of an object or array, or a scalar value. Inside an object the event
// carries the member's name. Malformed input raises JsonError naming the position;
// nesting is limited; nothing is read past the end of the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace adrelon::rpc {

// Malformed JSON text: "Failed to parse JSON: <what> at position <n>."
class JsonError : public common::AdrelonError {
public:
    using common::AdrelonError::AdrelonError;
};

enum class JsonEvent : uint8_t {
    None,
    ObjectStart,
    ObjectEnd,
    ArrayStart,
    ArrayEnd,
    String, // Value: the decoded text (UTF-8)
    Number, // Value: the number as written
    True,
    False,
    Null,
};

class TVynJsonParser {
public:
    static constexpr size_t kDefaultMaxDepth = 64;

    explicit TVynJsonParser(std::string_view text = {}, size_t maxDepth = kDefaultMaxDepth);

    // Starts over on a new text. The text must outlive the parser's use of it.
    void SetData(std::string_view text);
    // Starts over on the same text.
    void Reset();

    // Advances to the next event; false once the top-level value is complete (anything
    // after it is ignored). Raises JsonError on malformed text, including a text that
    // ends inside a value or holds no value at all.
    bool Next();
    // After an ObjectStart or ArrayStart: reads up to and including the matching end, so
    // that the next Next() continues after the container. Does nothing for other events.
    void SkipContainer();

    JsonEvent Event() const { return event_; }
    bool IsScalar() const { return event_ >= JsonEvent::String; }
    bool IsStart() const { return event_ == JsonEvent::ObjectStart || event_ == JsonEvent::ArrayStart; }
    bool IsEnd() const { return event_ == JsonEvent::ObjectEnd || event_ == JsonEvent::ArrayEnd; }
    // Containers around the event's value: 0 for the top-level value, 1 for its members.
    // The end event of a container has the depth of its start.
    size_t Depth() const { return depth_; }
    // The member name of a value inside an object (decoded); empty otherwise.
    const std::string& Name() const { return name_; }
    bool InObject() const { return inObject_; }
    // String: the decoded text; Number: the text as written; true/false/null: the literal.
    const std::string& Value() const { return value_; }
    // 1-based position of the next character to read.
    size_t Position() const { return pos_ + 1; }

private:
    enum class Expect : uint8_t { FirstMember, Member, CommaOrEnd, FirstElement, Element };
    struct Frame {
        bool isObject;
        Expect expect;
    };

    [[noreturn]] void Fail(const std::string& what) const;
    [[noreturn]] void FailAt(const std::string& what, size_t pos) const;
    void SkipWhitespace();
    bool AtEnd() const { return pos_ >= text_.size(); }
    // Reads the string starting at the quote under pos_ into out.
    void ReadString(std::string& out);
    // Reads one value starting at pos_ and sets the event.
    void ReadValue();
    void Push(bool isObject);
    std::string Describe(size_t pos) const;

    std::string_view text_;
    size_t maxDepth_;
    size_t pos_ = 0;
    std::vector<Frame> stack_;
    bool started_ = false;
    bool finished_ = false;
    JsonEvent event_ = JsonEvent::None;
    size_t depth_ = 0;
    bool inObject_ = false;
    std::string name_;
    std::string value_;
};

} // namespace adrelon::rpc
