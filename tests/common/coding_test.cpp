/*
 * Tests the coding helpers: Base64 with optional line wrapping, zlib compression of strings,
 * streams and files, the MD5 and RIPEMD-256 digests, Blowfish in CBC mode, and
 * EncryptString/DecryptString. Fixed vectors from published sources check each algorithm.
 * Interoperability with Python's zlib is checked in both directions, using hex strings made once
 * and a live Python run over a temporary file. Hex gives uppercase digits, so digest and cipher
 * strings are compared in uppercase.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <tuple>
#include <unistd.h>

#include "common/coding.h"
#include "common/error.h"
#include "tests/support/hex.h"
#include "tests/support/process.h"

using namespace adrelon::common;
using adrelon::testing::Hex;
using adrelon::testing::Unhex;

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64Encode(plain), encoded);
        // Each vector is checked in both directions, including the padded lengths 1 and 2 modulo
        // 3.
        EXPECT_EQ(Base64Decode(encoded), plain);
    }
}

TEST(Base64, LineBreaksEvery76CharactersButNotAtTheEnd) {
    // 57 bytes encode to exactly 76 characters (57 / 3 * 4), so a full single line must get no
    // break. 114 bytes give 152 characters plus one CRLF, which is 154.
    const std::string exactLine(57, 'x'); // 76 characters
    const std::string twoLines(114, 'x'); // 152 characters
    EXPECT_EQ(Base64Encode(exactLine, true).find('\r'), std::string::npos);
    const std::string wrapped = Base64Encode(twoLines, true);
    EXPECT_EQ(wrapped.size(), 154u);
    EXPECT_EQ(wrapped.substr(76, 2), "\r\n");
    EXPECT_NE(wrapped.substr(wrapped.size() - 2), "\r\n");
    EXPECT_EQ(Base64Decode(wrapped), twoLines);
}

TEST(Base64, DecodeSkipsCharactersOutsideTheAlphabet) {
    // Whitespace and line breaks are outside the alphabet and are skipped, so wrapped output
    // decodes without unwrapping it first.
    EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), "foobar");
    EXPECT_EQ(Base64Decode(" Zm 9v\tYg== "), "foob");
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    EXPECT_EQ(Base64Decode(Base64Encode(all, true)), all);
}

namespace {

std::string RepeatedUmlautText() {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "Adrelon \xC3\xA4\xC3\xB6\xC3\xBC ";
    return text;
}

// Writes the input to a temporary file and runs the code with the file path as sys.argv[1]. The
// code sits inside single quotes on the shell line, so it must not contain a single quote itself.
std::string Python(const std::string& code, const std::string& input) {
    char name[] = "/tmp/adrelon-zlib-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_EQ(::write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fd);
    const std::string out = adrelon::testing::Shell(std::string(ADRELON_PYTHON) + " -c '" + code + "' " + name);
    ::unlink(name);
    return out;
}

} // namespace

// Made once by Python: zlib.compress(text, 9) and zlib.compress(b"x" * 1000, 1).
TEST(Zlib, DecodesStreamsMadeByPython) {
    EXPECT_EQ(DecompressString(Unhex("78da734c294acdc9cf5338bce4f0b6c37b141c47b9b8b900788693d1")),
              RepeatedUmlautText());
    EXPECT_EQ(DecompressString(Unhex("7801aba81805a321301a02c33d0400aaf4d4d0")), std::string(1000, 'x'));
}

TEST(Zlib, PythonDecodesOurStream) {
    std::string data = RepeatedUmlautText();
    for (int b = 0; b < 256; ++b) data.push_back(static_cast<char>(b));
    const std::string compressed = CompressString(data);
    EXPECT_EQ(static_cast<unsigned char>(compressed[0]), 0x78); // zlib header, deflate
    EXPECT_EQ(static_cast<unsigned char>(compressed[1]), 0x01); // level 1
    const std::string code =
        "import sys,zlib; sys.stdout.write(zlib.decompress(open(sys.argv[1],\"rb\").read()).hex())";
    std::string expected = Hex(data);
    // Python's hex() gives lowercase digits and Hex gives uppercase, so the expected string is
    // lowered before comparing.
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Python(code, compressed), expected);
}

TEST(Zlib, EmptyDataHasNoStream) {
    EXPECT_EQ(CompressString(""), "");
    EXPECT_EQ(DecompressString(""), "");
}

TEST(Zlib, BrokenOrOversizedStreamsRaiseClearErrors) {
    const std::string good = CompressString(std::string(100000, 'a'));
    struct Case {
        const char* name;
        std::string data;
        size_t limit;
        const char* messagePart;
    } cases[] = {
        {"truncated", good.substr(0, good.size() / 2), kDefaultInflateLimit, "damaged"},
        {"bad header", "\x12\x34garbage", kDefaultInflateLimit, "damaged"},
        {"corrupt body", good.substr(0, 2) + std::string(20, '\xFF'), kDefaultInflateLimit, "damaged"},
        {"bomb beyond the limit", good, 50000, "limit"},
    };
    for (const Case& c : cases) {
        try {
            // Each damaged or oversized stream must throw a CompressionError whose message
            // contains the expected word; returning normally counts as a failure.
            DecompressString(c.data, c.limit);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const CompressionError& e) {
            EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // The limit is inclusive. Output of exactly 100000 bytes is accepted, while the same stream
    // fails with a limit of 50000.
    EXPECT_EQ(DecompressString(good, 100000).size(), 100000u); // exactly at the limit is fine
}

TEST(Zlib, StreamsRewindAndReportFailure) {
    std::stringstream input("skipped-by-rewind payload");
    // The read position is moved past the start, yet the whole text comes back, so CompressStream
    // reads from the beginning of the stream.
    input.seekg(5);
    std::stringstream packed;
    ASSERT_TRUE(CompressStream(input, packed));
    std::stringstream unpacked;
    ASSERT_TRUE(DecompressStream(packed, unpacked));
    EXPECT_EQ(unpacked.str(), "skipped-by-rewind payload");

    std::stringstream garbage("not zlib");
    std::stringstream sink;
    EXPECT_FALSE(DecompressStream(garbage, sink));
    // Failure is reported as false rather than by an exception, both for a stream that is not zlib
    // and for a missing input file.
    EXPECT_FALSE(DecompressFile("/nonexistent/adrelon/file", "/tmp/adrelon-never-written"));
}

TEST(Md5, Rfc1321Vectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    for (const auto& [input, digest] : vectors) EXPECT_EQ(MD5Hex(input), digest) << input;
}

TEST(Ripemd256, PublishedDigests) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", "02BA4C4E5F8ECD1877FC52D64D30E37A2D9774FB1E5D026380AE0168E3C5522D"},
        {"a", "F9333E45D857F5D90A91BAB70A1EBA0CFB1BE4B0783C9ACFCD883A9134692925"},
        {"abc", "AFBD6E228B9D8CBBCEF5CA2D03E6DBA10AC0BC7DCBE4680E1E42D2E975459B65"},
        {"message digest", "87E971759A1CE47A514D5C914C392C9018C7C46BC14465554AFCDF54A5070C0E"},
        {"abcdefghijklmnopqrstuvwxyz", "649D3034751EA216776BF9A18ACC81BC7896118A5197968782DD1FD97D8D5133"},
    };
    for (const auto& [input, digest] : vectors) EXPECT_EQ(Hex(Ripemd256(input)), digest) << input;
}

// Schneier's published test data: single blocks (ECB, i.e. CBC with a zero vector) and the CBC chaining test.
TEST(Blowfish, SchneierVectors) {
    // With an all-zero vector, a single-block CBC encryption equals ECB, so the ECB vectors apply
    // directly.
    const std::string zeroIv(8, '\0');
    const std::tuple<const char*, const char*, const char*> ecb[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    };
    for (const auto& [key, plain, cipher] : ecb) {
        EXPECT_EQ(Hex(BlowfishCbc(Unhex(key), zeroIv, Unhex(plain), true)), cipher) << key;
        EXPECT_EQ(Hex(BlowfishCbc(Unhex(key), zeroIv, Unhex(cipher), false)), plain) << key;
    }
    // This is a 16-byte key, a nonzero vector and a four-block message, so the chaining between
    // blocks is checked too.
    const std::string key = Unhex("0123456789ABCDEFF0E1D2C3B4A59687");
    const std::string iv = Unhex("FEDCBA9876543210");
    const std::string plain = Unhex("37363534333231204E6F77206973207468652074696D6520666F722000000000");
    const std::string cipher = "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC";
    EXPECT_EQ(Hex(BlowfishCbc(key, iv, plain, true)), cipher);
    EXPECT_EQ(BlowfishCbc(key, iv, Unhex(cipher), false), plain);
    // Seven bytes are not a multiple of the 8-byte block, so encryption throws AdrelonError.
    EXPECT_THROW(BlowfishCbc(key, iv, "seven b", true), AdrelonError);
}

TEST(EncryptString, RoundTripsWithTheSameKeyOnly) {
    const std::string secret = "p\xC3\xA4ss;word}=\xF0\x9F\x94\x91";
    const std::string first = EncryptString(secret, "installation key");
    const std::string second = EncryptString(secret, "installation key");
    EXPECT_NE(first, second);                            // fresh vector each time
    EXPECT_EQ(first.find("ss;word"), std::string::npos); // never the clear text
    EXPECT_EQ(DecryptString(first, "installation key"), secret);
    // The empty secret also round-trips.
    EXPECT_EQ(DecryptString(EncryptString("", "k"), "k"), "");

    // Input that is not Base64 of a cipher, or that holds only one block, yields nullopt rather
    // than garbage or an exception.
    const std::tuple<const char*, std::string> notCiphers[] = {
        {"not base64 of a cipher", "not base64 of a cipher"},
        {"cut to one block", first.substr(0, 8)},
    };
    for (const auto& [name, text] : notCiphers)
        EXPECT_EQ(DecryptString(text, "installation key"), std::nullopt) << name;
}
