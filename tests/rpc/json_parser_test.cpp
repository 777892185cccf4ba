// The JSON pull parser: events, decoding of strings, and clear errors on malformed input.

#include <gtest/gtest.h>

#include "rpc/vyn_jsonparser.h"
#include "rpc/vyn_rpcutils.h"

using adrelon::rpc::JsonEvent;
using adrelon::rpc::TVynJsonParser;

namespace {

// The event stream as text: one token per event, "name=" before members.
std::string Events(std::string_view text) {
    TVynJsonParser p(text);
    std::string out;
    // Next returns false once the top-level value has ended, so text after it yields no events;
    // the case with trailing words relies on that.
    while (p.Next()) {
        if (!out.empty()) out += ' ';
        // Every token starts with the depth the parser reports; an end event carries the same
        // depth as its start, so in the first case the array of b opens and closes at 1 while its
        // items sit at 2.
        out += std::to_string(p.Depth()) + ":";
        // Only non-end events inside an object carry their member name, so closing braces and
        // brackets print none, and an empty member name prints as a bare "=", as in the {"":[[]]}
        // case.
        if (p.InObject() && !p.IsEnd()) out += p.Name() + "=";
        switch (p.Event()) {
        case JsonEvent::ObjectStart: out += "{"; break;
        case JsonEvent::ObjectEnd: out += "}"; break;
        case JsonEvent::ArrayStart: out += "["; break;
        case JsonEvent::ArrayEnd: out += "]"; break;
        case JsonEvent::String: out += "s'" + p.Value() + "'"; break;
        case JsonEvent::Number: out += "n" + p.Value(); break;
        case JsonEvent::True: out += "true"; break;
        case JsonEvent::False: out += "false"; break;
        case JsonEvent::Null: out += "null"; break;
        // None is not expected after a successful Next; printing it as "?" makes a stray one show
        // up in the comparison instead of vanishing.
        case JsonEvent::None: out += "?"; break;
        }
    }
    return out;
}

// Reads to the end and returns the message of the first JsonError, or an empty string when the
// value parses; other exception types are not caught here and fail the test. maxDepth defaults to
// the parser's own limit so the nesting test can lower it.
std::string ErrorOf(std::string_view text, size_t maxDepth = TVynJsonParser::kDefaultMaxDepth) {
    TVynJsonParser p(text, maxDepth);
    try {
        while (p.Next()) {
        }
    } catch (const adrelon::rpc::JsonError& e) {
        return e.what();
    }
    return "";
}

std::string Decoded(std::string_view jsonString) {
    TVynJsonParser p(jsonString);
    // A failed check is recorded but Value() is still read, so the case also shows up as a
    // mismatch.
    EXPECT_TRUE(p.Next());
    return p.Value();
}

} // namespace

TEST(JsonParser, ReportsEventsWithDepthAndNames) {
    struct Case {
        const char* text;
        const char* events;
    } cases[] = {
        {R"({"a":1,"b":[true,false,null],"c":{"d":"x"}})",
         "0:{ 1:a=n1 1:b=[ 2:true 2:false 2:null 1:] 1:c={ 2:d=s'x' 1:} 0:}"},
        {" \r\n\t[ ]  trailing text is ignored", "0:[ 0:]"},
        {"{}", "0:{ 0:}"},
        {"[-0.5e+3,0,12]", "0:[ 1:n-0.5e+3 1:n0 1:n12 0:]"},
        {"\"top\"", "0:s'top'"},
        {"\xEF\xBB\xBF{\"k\":\"v\"}", "0:{ 1:k=s'v' 0:}"},
        {R"({"":[[]]})", "0:{ 1:=[ 2:[ 2:] 1:] 0:}"},
    };
    for (const Case& c : cases) EXPECT_EQ(Events(c.text), c.events) << c.text;
}

TEST(JsonParser, DecodesEscapesToFullCharacters) {
    struct Case {
        const char* json;
        const char* text;
    } cases[] = {
        {R"("\u00df")", "\xC3\x9F"},                       // ß
        {R"("\u20ac")", "\xE2\x82\xAC"},                   // € (not its low 8 bits)
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},         // 😀 from a surrogate pair
        {R"("\ud83dx")", "\xEF\xBF\xBDx"},                 // high surrogate alone -> U+FFFD
        {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // low first, then a lone high
        {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
        {R"("\u0041\u0000z")", "A\0z"},
        {"\"Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87\"", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87"}, // UTF-8 kept
        {"\"Gr\xFC\xDF \x80\"", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"}, // not UTF-8: read as Windows-1252
    };
    for (const Case& c : cases) {
        std::string expected = c.text;
        // A const char* ends at its first NUL, so the table's "A\0z" would read as just "A"; for
        // this one case the expected text is rebuilt with an explicit length of 3.
        if (std::string_view(c.json) == R"("\u0041\u0000z")") expected = std::string("A\0z", 3);
        EXPECT_EQ(Decoded(c.json), expected) << c.json;
    }
}

// Positions count from 1 and point at the offending byte or the start of the bad token, or one
// past the last byte at end of text: three spaces report 4, "[1,]" reports its "]" at 4, and an
// unterminated string reports its opening quote.
TEST(JsonParser, MalformedInputGivesAClearError) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Failed to parse JSON: the text holds no JSON value at position 1."},
        {"   ", "Failed to parse JSON: the text holds no JSON value at position 4."},
        {"{\"a\":1", "Failed to parse JSON: unexpected end of text inside an object at position 7."},
        {"{\"a\":", "Failed to parse JSON: unexpected end of text, a value was expected at position 6."},
        {"{\"a", "Failed to parse JSON: unterminated string at position 2."},
        {"[1,2", "Failed to parse JSON: unexpected end of text inside an array at position 5."},
        {"[1,]", "Failed to parse JSON: unexpected \"]\", a value was expected at position 4."},
        {"{\"a\":1,}", "Failed to parse JSON: unexpected \"}\", a member name was expected at position 8."},
        {"{\"a\" 1}", "Failed to parse JSON: unexpected \"1\", \":\" was expected at position 6."},
        {"[1 2]", "Failed to parse JSON: unexpected \"2\", \",\" or \"]\" was expected at position 4."},
        {"[01]", "Failed to parse JSON: invalid value \"01\" at position 2."},
        {"[1.]", "Failed to parse JSON: invalid value \"1.\" at position 2."},
        {"[nul]", "Failed to parse JSON: invalid value \"nul\" at position 2."},
        {"[\"\\x\"]", "Failed to parse JSON: invalid escape \"\\x\" at position 3."},
        {"[\"\\u12G4\"]", "Failed to parse JSON: \\u is not followed by four hexadecimal digits at position 3."},
        {"[\"\\u12\"]", "Failed to parse JSON: \\u is not followed by four hexadecimal digits at position 3."},
        {"[\"abc\\", "Failed to parse JSON: unterminated string at position 2."},
        {"{\"a\":1}}", ""}, // text after the top-level value is ignored
        {"[\x01]", "Failed to parse JSON: unexpected byte 0x01, a value was expected at position 2."},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

TEST(JsonParser, NestingIsLimited) {
    std::string deep(100000, '[');
    // The error is raised at the 65th bracket, position 65, while exactly 64 levels still parse.
    EXPECT_EQ(ErrorOf(deep), "Failed to parse JSON: the text nests deeper than 64 levels at position 65.");
    std::string ok = std::string(64, '[') + std::string(64, ']');
    EXPECT_EQ(ErrorOf(ok), "");
    std::string objects;
    for (int i = 0; i < 10; ++i) objects += "{\"a\":";
    objects += "1";
    objects += std::string(10, '}');
    // Each prefix {"a": is five bytes, so the tenth "{", the first past a limit of 9, starts at
    // offset 45 and is reported at position 46; objects count toward depth as arrays do.
    EXPECT_EQ(ErrorOf(objects, 9), "Failed to parse JSON: the text nests deeper than 9 levels at position 46.");
}

TEST(JsonParser, SkipContainerPassesOverNestedValues) {
    TVynJsonParser p(R"({"skip":{"x":[1,{"y":2}],"z":"}"},"keep":3})");
    ASSERT_TRUE(p.Next());
    ASSERT_TRUE(p.Next());
    EXPECT_EQ(p.Name(), "skip");
    // The parser stands on the ObjectStart of "skip"; SkipContainer consumes through its matching
    // end without being misled by the "}" inside a string value, so the next event is the member
    // "keep".
    p.SkipContainer();
    ASSERT_TRUE(p.Next());
    EXPECT_EQ(p.Name(), "keep");
    EXPECT_EQ(p.Value(), "3");
    ASSERT_TRUE(p.Next());
    EXPECT_EQ(p.Event(), JsonEvent::ObjectEnd);
    EXPECT_FALSE(p.Next());
}

TEST(JsonParser, ResetStartsOver) {
    TVynJsonParser p("[1]");
    while (p.Next()) {
    }
    // Reset rewinds a parser that has already reached the end to the start of the same text.
    p.Reset();
    ASSERT_TRUE(p.Next());
    EXPECT_EQ(p.Event(), JsonEvent::ArrayStart);
}
