/*
 * Checks the text helpers against fixed inputs and expected outputs: splitting with trim and
 * keep-empty options, case-blind last-position search, padding, trimming, ASCII-only comparison,
 * and URL encoding and decoding. For decoding it checks that malformed escapes pass through
 * unchanged.
 */
#include <gtest/gtest.h>

#include "common/text.h"

using namespace adrelon::common;

TEST(Text, SplitStringCases) {
    struct Case {
        const char* input;
        bool trim, keepEmpty;
        std::vector<std::string> parts;
    } cases[] = {
        {"a,,b", false, true, {"a", "", "b"}},
        {"a,,b", false, false, {"a", "b"}},
        {"", false, true, {""}},
        {"", false, false, {}},
        {" a , b ,", true, true, {"a", "b", ""}},
        {" a , b ,", false, false, {" a ", " b "}},
        {"\ta\r\n", true, false, {"a"}},
        {"no delimiter", false, false, {"no delimiter"}},
    };
    // An empty input yields one empty part only with keepEmpty set. Trimming comes before the
    // empty check, so " a , b ," keeps a trailing "" when empties are kept.
    for (const Case& c : cases) {
        std::vector<std::string> parts;
        SplitString(c.input, ",", parts, c.trim, c.keepEmpty);
        EXPECT_EQ(parts, c.parts) << '"' << c.input << '"';
    }
    // SplitString appends to the vector it is given instead of replacing its contents.
    std::vector<std::string> appended{"kept"};
    SplitString("x;y", ";", appended, false, false);
    EXPECT_EQ(appended, (std::vector<std::string>{"kept", "x", "y"}));
}

TEST(Text, LastPosIgnoresCaseAndHonoursStart) {
    // Positions are 1-based and 0 means not found: the last '.' in "a.b.c" is at 4.
    EXPECT_EQ(LastPos(".", "a.b.c"), 4u);
    EXPECT_EQ(LastPos("AB", "xabyab"), 5u);
    // With a start of 4, the match at 5 lies beyond it, so the earlier one at 2 is returned.
    EXPECT_EQ(LastPos("ab", "xabyab", 4), 2u);
    EXPECT_EQ(LastPos("", "abc"), 0u);
    EXPECT_EQ(LastPos("abcd", "abc"), 0u);
    EXPECT_EQ(LastPos("z", "abc"), 0u);
}

TEST(Text, SmallHelpers) {
    EXPECT_EQ(PadLeft("7", '0', 3), "007");
    EXPECT_EQ(PadLeft("1234", '0', 3), "1234");
    EXPECT_EQ(RemoveChars("a b\r\nc\f", std::string("\n\f\r ", 4)), "abc");
    EXPECT_EQ(Trim("  \t x y \r\n"), "x y");
    EXPECT_TRUE(SameText("Content-Type", "content-TYPE"));
    EXPECT_FALSE(SameText("\xC3\xA4", "\xC3\x84")); // only ASCII folds
}

TEST(Text, UrlEncodingRoundTrips) {
    EXPECT_EQ(UrlEncode("a b&c"), "a+b%26c");
    // Letters, digits, '-', '_' and '.' pass unchanged and a space becomes '+'. Everything else,
    // '~' and '/' included, becomes %XX with uppercase hex, byte by byte for UTF-8.
    EXPECT_EQ(UrlEncode("Az09-_.~/\xC3\xA4"), "Az09-_.%7E%2F%C3%A4");
    EXPECT_EQ(UrlDecode("a+b%26c"), "a b&c");
    // Decoding also accepts lowercase hex digits.
    EXPECT_EQ(UrlDecode("%41%c3%a4"), "A\xC3\xA4");
    const std::string all = [] {
        std::string s;
        for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
        return s;
    }();
    // Every byte value 0..255 must survive an encode and decode round trip.
    EXPECT_EQ(UrlDecode(UrlEncode(all)), all);
}

TEST(Text, UrlDecodeNeverMakesNulFromBadEscapes) {
    const std::pair<const char*, const char*> cases[] = {
        {"%zz", "%zz"}, {"100%", "100%"}, {"%4", "%4"}, {"%4g", "%4g"}, {"a%%41", "a%A"},
    };
    for (const auto& [input, expected] : cases) {
        const std::string out = UrlDecode(input);
        EXPECT_EQ(out, expected) << input;
        EXPECT_EQ(out.find('\0'), std::string::npos);
    }
    EXPECT_EQ(UrlDecode("%00"), std::string(1, '\0')); // an explicit NUL escape stays what it says
}
