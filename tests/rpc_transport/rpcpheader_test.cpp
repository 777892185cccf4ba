/*
 * Tests the RPCP header codec. Write turns a TVynRpcpHeader into raw bytes and escapes them into
 * one line, and Read parses such a line back. Raw undoes the escaping, so tests can compare exact
 * bytes. The fixed part is a 7-byte magic and version text, three single bytes, ContentLength and
 * StatusCode as four-byte little-endian integers, one length byte per text field and a four-byte
 * Timeout. Each text follows its length byte and is converted to Windows-1252, so the 255-byte
 * limit counts converted bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "rpc/transport/vyn_rpcpheader.h"

using adrelon::transport::TVynRpcpHeader;
using namespace std::string_literals;

namespace {

// Fails the test if Write refuses the header, then unescapes the line so callers see the raw
// header bytes.
std::string Raw(const TVynRpcpHeader& header) {
    std::string line;
    EXPECT_TRUE(header.Write(line));
    return adrelon::transport::RpcpUnescape(line);
}

} // namespace

TEST(RpcpHeader, EmptyHeaderHasTheFixedLayout) {
    TVynRpcpHeader header;
    header.Kind = TVynRpcpHeader::kCallRequest;
    header.KeepAlive = true;
    header.ContentLength = 0x01020304;
    header.StatusCode = -2;
    header.Timeout = 1000;
    // ContentLength 0x01020304 is written low byte first as 04 03 02 01, StatusCode -2 as FE FF FF
    // FF, the six empty texts as six zero length bytes, and Timeout 1000 = 0x3E8 as E8 03 00 00; 7
    // + 3 + 4 + 4 + 6 + 4 = 28 bytes, the fixed size.
    const std::string expected =
        "RPCP1.0\x03\x00\x01\x04\x03\x02\x01\xFE\xFF\xFF\xFF"s + std::string(6, '\0') + "\xE8\x03\x00\x00"s;
    EXPECT_EQ(Raw(header), expected);
    EXPECT_EQ(expected.size(), TVynRpcpHeader::kFixedSize);
}

TEST(RpcpHeader, TextsFollowTheirLengthBytesInOrder) {
    TVynRpcpHeader header;
    header.Message = "m";
    header.Method = "RpcItems.New";
    header.FileName = "f.txt";
    header.Username = "u";
    header.Password = "pw";
    header.UserAgent = "KALMIRODE RPC Client 1.0.0 build 1";
    const std::string raw = Raw(header);
    // Texts start at offset 18, after 7 + 3 + 4 + 4 bytes. Each text is a length byte followed by
    // its bytes: 0x0C for the 12 characters of RpcItems.New and 0x22 for the 34 of the user agent.
    // The default Timeout 60000 = 0xEA60 ends the header.
    EXPECT_EQ(raw.substr(18), "\x01m\x0CRpcItems.New\x05"
                              "f.txt\x01u\x02pw\x22"s +
                                  "KALMIRODE RPC Client 1.0.0 build 1" + "\x60\xEA\x00\x00"s);
}

TEST(RpcpHeader, RoundTripKeepsEveryFieldThroughEscaping) {
    TVynRpcpHeader header;
    header.Kind = TVynRpcpHeader::kResponse;
    header.Compressed = true;
    header.KeepAlive = true;
    header.ContentLength = 10; // 0x0A must travel escaped
    // 0x5C0A and 0x0A0A5C5C put backslash and newline bytes into the integers, so escaping must
    // cover binary fields as well as texts.
    header.StatusCode = 0x5C0A;
    header.Message = "line\nbreak";
    header.Password = "back\\slash\\n";
    header.Username = "Grüße €";
    header.UserAgent = std::string("nul\0cr\r", 7);
    header.Timeout = 0x0A0A5C5C;
    std::string line;
    ASSERT_TRUE(header.Write(line));
    // Whatever the fields hold, the written line contains no newline byte.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    TVynRpcpHeader read;
    ASSERT_TRUE(read.Read(line));
    EXPECT_EQ(read.Kind, header.Kind);
    EXPECT_TRUE(read.Compressed);
    EXPECT_TRUE(read.KeepAlive);
    EXPECT_EQ(read.ContentLength, 10u);
    EXPECT_EQ(read.StatusCode, 0x5C0A);
    EXPECT_EQ(read.Message, header.Message);
    EXPECT_EQ(read.Password, header.Password);
    EXPECT_EQ(read.Username, header.Username);
    EXPECT_EQ(read.UserAgent, header.UserAgent);
    EXPECT_EQ(read.Timeout, header.Timeout);
}

TEST(RpcpHeader, TextsAreWindows1252OnTheWire) {
    TVynRpcpHeader header;
    header.Method = "Grüße €";
    const std::string raw = Raw(header);
    // Offset 19 is Method's length byte, after Message's empty one at 18. The length 7 counts
    // converted bytes, with ü, ß and € taking one byte each.
    EXPECT_EQ(raw.substr(19, 8), std::string("\x07Gr\xFC\xDF"
                                             "e \x80"));
    // A character Windows-1252 lacks becomes "?".
    header.Method = "\xE2\x82\xAC\xE4\xB8\xAD"; // "€中"
    // The euro sign converts to one byte, the second character has no Windows-1252 byte and
    // becomes ?, so the length byte is 2.
    EXPECT_EQ(Raw(header).substr(19, 3), std::string("\x02\x80?"));
}

TEST(RpcpHeader, LimitCountsConvertedBytes) {
    struct Case {
        std::string text;
        bool fits;
    };
    const Case cases[] = {
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {[] {
             std::string s;
             for (int i = 0; i < 255; ++i) s += "ä";
             return s;
         }(),
         true}, // 510 UTF-8 bytes, 255 on the wire
        {[] {
             std::string s;
             for (int i = 0; i < 256; ++i) s += "ä";
             return s;
         }(),
         false},
    };
    for (std::string TVynRpcpHeader::*field :
         {&TVynRpcpHeader::Message, &TVynRpcpHeader::Method, &TVynRpcpHeader::FileName, &TVynRpcpHeader::Username,
          &TVynRpcpHeader::Password, &TVynRpcpHeader::UserAgent}) {
        for (const Case& c : cases) {
            TVynRpcpHeader header;
            header.*field = c.text;
            std::string line = "untouched";
            // Every text field has the same limit, counted after conversion: 255 two-byte UTF-8
            // characters fit because they become 255 single bytes, and 256 characters of either
            // kind do not. A refused Write leaves the output string as it was.
            EXPECT_EQ(header.Write(line), c.fits);
            if (!c.fits) {
                EXPECT_EQ(line, "untouched");
            }
        }
    }
}

TEST(RpcpHeader, ReadRefusesBadLines) {
    TVynRpcpHeader good;
    good.Kind = 4;
    good.Method = "abc";
    std::string line;
    ASSERT_TRUE(good.Write(line));
    struct Case {
        const char* what;
        std::string line;
        bool ok;
    };
    // The magic is accepted in lower case, but only version 1.0 is read.
    std::string lower = line;
    lower.replace(0, 4, "rpcp");
    std::string v11 = line;
    v11.replace(4, 3, "1.1");
    // The last case has 18 valid bytes, then a length byte of 255 with only two bytes after it.
    const Case cases[] = {
        {"valid", line, true},
        {"magic in lower case", lower, true},
        {"empty", "", false},
        {"wrong magic", "HTTP/1.1 200 OK", false},
        {"version 1.1", v11, false},
        {"cut in the integers", line.substr(0, 12), false},
        {"cut inside a text", line.substr(0, 21), false},
        {"cut before the timeout", line.substr(0, line.size() - 2), false},
        {"bytes after the timeout", line + "junk", true},
        {"length byte beyond the end",
         "RPCP1.0\x04\0\0"s + std::string(8, '\0') +
             "\xFF"
             "ab",
         false},
    };
    for (const Case& c : cases) {
        TVynRpcpHeader header;
        // A refused line leaves the header at its defaults. Bytes after the timeout are ignored.
        EXPECT_EQ(header.Read(c.line), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(header.Kind, 0) << c.what;
            EXPECT_EQ(header.Method, "") << c.what;
        } else {
            EXPECT_EQ(header.Method, "abc") << c.what;
        }
    }
}

TEST(RpcpHeader, LengthsAreReadUnsigned) {
    TVynRpcpHeader header;
    // 0xFFFFFFFF must come back unchanged, not as a negative number.
    header.ContentLength = 0xFFFFFFFFu;
    std::string line;
    ASSERT_TRUE(header.Write(line));
    TVynRpcpHeader read;
    ASSERT_TRUE(read.Read(line));
    EXPECT_EQ(read.ContentLength, 0xFFFFFFFFu);
}

TEST(RpcpHeader, UnescapeRules) {
    // Backslash-n and a doubled backslash are the only escapes. A backslash before any other
    // character is dropped, as is a trailing one. Escaping leaves carriage return and NUL
    // untouched.
    EXPECT_EQ(adrelon::transport::RpcpUnescape("a\\nb"), "a\nb");
    EXPECT_EQ(adrelon::transport::RpcpUnescape("a\\\\b"), "a\\b");
    EXPECT_EQ(adrelon::transport::RpcpUnescape("a\\xb"), "axb");
    EXPECT_EQ(adrelon::transport::RpcpUnescape("ab\\"), "ab");
    EXPECT_EQ(adrelon::transport::RpcpEscape(std::string("\n\\\r\0", 4)), std::string("\\n\\\\\r\0", 6));
}

TEST(RpcpHeader, ResponseTextsNotValidUtf8AreReadAsWindows1252) {
    TVynRpcpHeader header;
    // The Message bytes E4 F6 FC are not valid UTF-8, so Read converts them from Windows-1252. The
    // other five length bytes and the timeout are zero.
    const std::string raw =
        "RPCP1.0\x04\0\0"s + std::string(8, '\0') + "\x03\xE4\xF6\xFC"s + std::string(5, '\0') + std::string(4, '\0');
    ASSERT_TRUE(header.Read(adrelon::transport::RpcpEscape(raw)));
    EXPECT_EQ(header.Message, "äöü");
}
