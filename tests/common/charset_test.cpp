/*
 * Tests the character-set layer: conversion between Windows-1252 and UTF-8, UTF-8 validation,
 * encoding and decoding of single code points, UTF-8/UTF-16 conversion, and conversion from and to
 * other named charsets. The Windows-1252 tests use the system iconv as an external reference.
 * Temporary files carry the bytes to iconv because Shell runs a command line. Each test that
 * writes such files unlinks them at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "common/charset.h"
#include "tests/support/hex.h"
#include "tests/support/process.h"

using namespace adrelon::common;
using adrelon::testing::Shell;

namespace {

// These five positions have no character in Windows-1252. They are excluded from the iconv
// comparison and tested on their own below.
bool IsUndefinedInWin1252(int b) { return b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D; }

std::string DefinedWin1252Bytes() {
    // The loop starts at 1, so the NUL byte is never part of the data handed to iconv.
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        if (!IsUndefinedInWin1252(b)) bytes.push_back(static_cast<char>(b));
    return bytes;
}

// mkstemp makes a unique file name. The descriptor is closed, and the file is rewritten in binary
// mode, so newline bytes stay unchanged. The caller must unlink the returned path.
std::string WriteTempFile(const std::string& data) {
    char name[] = "/tmp/adrelon-charset-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    ::close(fd);
    std::ofstream(name, std::ios::binary) << data;
    return name;
}

} // namespace

// iconv is the reference for every byte Windows-1252 defines, in both directions.
TEST(Win1252, MatchesIconvForEveryDefinedByte) {
    const std::string bytes = DefinedWin1252Bytes();
    const std::string file = WriteTempFile(bytes);
    // iconv's output for every defined byte becomes the expected UTF-8 for both directions.
    const std::string expectedUtf8 = Shell("iconv -f CP1252 -t UTF-8 " + file);
    EXPECT_EQ(AnsiToUtf8(bytes), expectedUtf8);

    const std::string utf8File = WriteTempFile(expectedUtf8);
    // The reverse direction must give back exactly the original byte string, checked with iconv
    // first and then with Utf8ToAnsi.
    EXPECT_EQ(Shell("iconv -f UTF-8 -t CP1252 " + utf8File), bytes);
    EXPECT_EQ(Utf8ToAnsi(expectedUtf8, true), bytes);
    ::unlink(file.c_str());
    ::unlink(utf8File.c_str());
}

TEST(Win1252, UndefinedBytesMapToC1ControlsBothWays) {
    for (const int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        SCOPED_TRACE(b);
        // An undefined byte maps to the code point with the same number, for example 0x81 to
        // U+0081. Mapping that code point back must return the same byte.
        EXPECT_EQ(Win1252ToCodePoint(static_cast<unsigned char>(b)), static_cast<char32_t>(b));
        unsigned char back = 0;
        ASSERT_TRUE(CodePointToWin1252(static_cast<char32_t>(b), back));
        EXPECT_EQ(back, b);
    }
}

TEST(Win1252, Utf8ToAnsiCases) {
    struct Case {
        const char* name;
        std::string input;
        bool force;
        std::string expected;
    } cases[] = {
        {"euro and umlaut", "\xE2\x82\xAC \xC3\xA4", false, "\x80 \xE4"},
        {"characters Windows-1252 lacks become ?",
         "\xC5\x82\xC3\xB3"
         "d\xC5\xBA \xF0\x9F\x98\x80",
         false,
         "?\xF3"
         "d? ?"},
        {"pure ASCII passes", "plain", false, "plain"},
        {"8-bit text that is not UTF-8 passes unless forced", "M\xFCller", false, "M\xFCller"},
        {"forced, a broken byte becomes ?", "M\xFCller", true, "M?ller"},
    };
    // The force flag matters only for input that is not valid UTF-8. Without it, such text passes
    // through untouched. With it, each broken byte becomes '?'.
    for (const Case& c : cases) EXPECT_EQ(Utf8ToAnsi(c.input, c.force), c.expected) << c.name;
}

// Whether text survives the trip to Windows-1252; iconv, which refuses what the code page
// lacks, agrees on every well-formed case.
TEST(Win1252, FitsWin1252Cases) {
    struct Case {
        const char* name;
        std::string text;
        bool fits;
    } cases[] = {
        {"empty", "", true},
        {"ASCII", "Meier & Co. <info@meier.de>", true},
        {"German umlauts and sharp s",
         "M\xC3\xBCller Stra\xC3\x9F"
         "e \xC3\x84\xC3\x96\xC3\x9C",
         true},
        {"euro sign", "5 \xE2\x82\xAC", true},
        {"Polish Z with dot above", "\xC5\xBBuraw", false},
        {"Czech r with caron", "Dvo\xC5\x99\xC3\xA1k", false},
        {"emoji",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xF0\x9F\x98\x80",
         false},
        {"a byte that is not UTF-8", "M\xFCller", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitsWin1252(c.text), c.fits);
        // Whether text fits must equal whether a forced conversion to Windows-1252 and back
        // reproduces it exactly.
        EXPECT_EQ(FitsWin1252(c.text), AnsiToUtf8(Utf8ToAnsi(c.text, true)) == c.text) << "the round trip";
        // iconv is only asked about well-formed UTF-8, because the "not UTF-8" case has no agreed
        // meaning there.
        if (!IsValidUtf8(c.text)) continue;
        const std::string file = WriteTempFile(c.text);
        // A zero exit status means iconv converted the whole file. Its output is discarded, since
        // only acceptance is compared.
        const bool iconvTakes = std::system(("iconv -f UTF-8 -t CP1252 " + file + " >/dev/null 2>&1").c_str()) == 0;
        EXPECT_EQ(iconvTakes, c.fits);
        ::unlink(file.c_str());
    }
}

// IsUtf8 is true only when the text holds at least one valid multibyte sequence and nothing
// invalid, so ASCII and the empty string give false. IsValidUtf8 below accepts both.
TEST(Utf8, IsUtf8Cases) {
    struct Case {
        std::string input;
        bool expected;
    } cases[] = {
        {"abc", false}, // pure ASCII
        {"", false},
        {"\xC3\xA4", true},
        {"x\xC3\xA4y", true},
        {"\xE4", false},     // Latin-1 umlaut
        {"\xC0\x80", false}, // overlong NUL
        {"\xC1\xBF", false},
        {"\xE0\x80\x80", false},     // overlong three-byte
        {"\xED\x9F\xBF", true},      // U+D7FF
        {"\xED\xA0\x80", false},     // UTF-16 surrogate U+D800
        {"\xED\xBF\xBF", false},     // surrogate U+DFFF
        {"\xEE\x80\x80", true},      // U+E000
        {"\xF0\x9F\x98\x80", true},  // emoji
        {"\xF0\x8F\xBF\xBF", false}, // overlong four-byte
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x82", false},     // cut short
        {"\xC3\xA4\x80", false}, // stray continuation byte
    };
    for (const Case& c : cases) EXPECT_EQ(IsUtf8(c.input), c.expected) << adrelon::testing::Hex(c.input);
    EXPECT_TRUE(IsValidUtf8("abc"));
    EXPECT_TRUE(IsValidUtf8(""));
    EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));
}

// For each boundary code point, decoding reads back the same value and leaves pos at the end of
// what AppendUtf8 wrote.
TEST(Utf8, EncodeDecodeRoundTripAtBoundaries) {
    for (const char32_t cp :
         {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
        std::string text;
        AppendUtf8(text, cp);
        size_t pos = 0;
        EXPECT_EQ(DecodeUtf8(text, pos), cp);
        EXPECT_EQ(pos, text.size());
    }
    for (const char32_t bad : {0xD800u, 0xDFFFu, 0x110000u}) {
        // Surrogates and values above U+10FFFF are never encoded. The replacement character U+FFFD
        // is written instead.
        std::string text;
        AppendUtf8(text, bad);
        EXPECT_EQ(text, "\xEF\xBF\xBD");
    }
    size_t pos = 0;
    // An invalid lead byte decodes to U+FFFD and advances pos by one, so decoding continues at the
    // 'z'.
    EXPECT_EQ(DecodeUtf8("\xFFz", pos), 0xFFFDu);
    EXPECT_EQ(pos, 1u);
}

// UTF-16 as ODBC's SQLWCHAR holds it: every byte that starts no well-formed sequence gives
// one U+FFFD, and so does every surrogate without its partner.
TEST(Utf16, ConversionCases) {
    // One U+FFFD unit; the expected values repeat it once for each byte that starts no well-formed
    // sequence.
    const std::u16string r(1, 0xFFFD);
    const struct {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    } toUtf16[] = {
        {"empty", "", u""},
        {"ascii with NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"latin", "M\xC3\xBCller", u"M\u00FCller"},
        {"three-byte", "\xE2\x82\xAC \xE2\x80\x93", u"\u20AC \u2013"},
        {"astral becomes a pair", "x\xF0\x9F\x98\x80y", u"x\xD83D\xDE00y"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        {"cut sequences", "a\xC3(b\xF0\x9F", u"a" + r + u"(b" + r + r},
        {"overlong two bytes", "\xC0\xAF", r + r},
        {"overlong three bytes", "\xE0\x80\x80", r + r + r},
        {"encoded surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"five-byte form", "\xF8\x88\x80\x80\x80", r + r + r + r + r},
        {"lone continuation", "\x80x", r + u"x"},
        {"byte 0xFF", "\xFF", r},
    };
    for (const auto& c : toUtf16) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.name;

    const std::string replacement = "\xEF\xBF\xBD";
    const struct {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    } toUtf8[] = {
        {"empty", u"", ""},
        {"NUL", std::u16string(1, 0), std::string(1, '\0')},
        {"pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"highest BMP unit", std::u16string(1, 0xFFFF), "\xEF\xBF\xBF"},
        {"lone high in the middle", {u'x', 0xD800, u'y'}, "x" + replacement + "y"},
        {"lone high at the end", {u'x', 0xDBFF}, "x" + replacement},
        {"lone low", {0xDC00, u'a'}, replacement + "a"},
        {"pair in the wrong order", {0xDC00, 0xD800}, replacement + replacement},
        {"high before a pair", {0xD83D, 0xD83D, 0xDE00}, replacement + "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : toUtf8) EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.name;

    // Well-formed text, including NUL-free multibyte and astral characters, must survive UTF-8 to
    // UTF-16 and back unchanged.
    for (const std::string text : {"", "M\xC3\xBCller", "\xC5\x81\xC3\xB3\x64\xC5\xBA \xC4\xB0stanbul",
                                   "\xE2\x80\x9Cquotes\xE2\x80\x9D", "emoji \xF0\x9F\x98\x80 end"}) {
        EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text) << adrelon::testing::Hex(text);
    }
}

TEST(Utf8, TextFromPeerReadsInvalidUtf8AsWin1252) {
    // Valid UTF-8 comes back unchanged. A string that is not valid UTF-8 is converted as a whole
    // from Windows-1252, so ASCII stays ASCII and each high byte becomes a multibyte sequence.
    EXPECT_EQ(TextFromPeer("M\xC3\xBCller \xC5\x81\xC3\xB3\x64\xC5\xBA"), "M\xC3\xBCller \xC5\x81\xC3\xB3\x64\xC5\xBA");
    EXPECT_EQ(TextFromPeer("M\xFCller \x80"), "M\xC3\xBCller \xE2\x82\xAC");
    EXPECT_EQ(TextFromPeer("ascii"), "ascii");
}

TEST(Charsets, ConversionsToAndFromWin1252) {
    // From ISO-8859-15: the euro sign and the letters that replace Latin-1's symbols.
    EXPECT_EQ(CharsetToAnsi("\xA4\xA6\xA8\xB4\xB8\xBC\xBD\xBE", "iso-8859-15", false),
              "\x80\x8A\x9A\x8E\x9E\x8C\x9C\x9F");
    // ISO-8859-1 byte 0x85 is a C1 control that Windows-1252 has no byte for, so it becomes '?'.
    // The Latin-1 letter keeps its byte.
    EXPECT_EQ(CharsetToAnsi("a\x85z\xE4", "ISO-8859-1", false), "a?z\xE4");
    // Charset names are matched regardless of case and hyphen, as "iso-8859-15" and "utf8" show.
    // For a name the code does not handle, such as KOI8-R, the bytes pass through unchanged.
    EXPECT_EQ(CharsetToAnsi("\xC3\xA4", "utf8", false), "\xE4");
    EXPECT_EQ(CharsetToAnsi("\xC3\xA4", "KOI8-R", false), "\xC3\xA4");
    // To ISO-8859-1/-15: 0x80..0x9F replaced by look-alikes, Latin-9's own bytes replaced too.
    EXPECT_EQ(AnsiToCharset("\x80\x8A\x93\x9C", "ISO-8859-1"), "ES\"\xE6");
    EXPECT_EQ(AnsiToCharset("\x80\x8A\x9F\xA4\xBD", "ISO-8859-15"), "\xA4\xA6\xBEo?");
    // Converting to UTF-8 turns each Windows-1252 byte into its UTF-8 sequence.
    EXPECT_EQ(AnsiToCharset("\xE4", "UTF-8"), "\xC3\xA4");
}
