/*
 * Checks the Punycode encoder and decoder on sample strings in both directions, checks that the
 * decoder refuses malformed input, and checks ConvertHost, which turns a host name into its ASCII
 * form label by label. ConvertHost is compared both with a fixed table and with the output of the
 * idn2 command-line tool, which the Idn2 helper runs through a shell pipe. Codes builds a UTF-32
 * string from code point literals for the sample table.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "rpc/vyn_punycode.h"

using namespace adrelon::rpc;

namespace {

std::u32string Codes(std::initializer_list<char32_t> codes) { return std::u32string(codes); }

std::string Idn2(const std::string& host) {
    // popen runs the command through the shell with the host in single quotes and stderr
    // discarded; when popen fails, the tool is missing, or it refuses the name, the result is
    // empty, which the caller treats as a refusal.
    FILE* pipe = ::popen(("idn2 --quiet '" + host + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return {};
    // fgets reads at most 511 bytes per call, so longer output is gathered over several reads.
    char buffer[512] = {};
    std::string out;
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // The output comes back without its trailing line ends so it compares directly with
    // ConvertHost.
    return out;
}

} // namespace

// RFC 3492 section 7.1, samples with their published encodings (case kept as the RFC gives it).
TEST(Punycode, Rfc3492SampleStrings) {
    // Basic characters keep their case in the encoded text, and the all-basic last sample encodes
    // to itself followed by the "-" delimiter.
    const std::pair<std::u32string, std::string> samples[] = {
        {Codes({0x0644, 0x064A, 0x0647, 0x0645, 0x0627, 0x0628, 0x062A, 0x0643, 0x0644, 0x0645, 0x0648, 0x0634, 0x0639,
                0x0631, 0x0628, 0x064A, 0x061F}),
         "egbpdaj6bu4bxfgehfvwxn"},
        {Codes({0x4ED6, 0x4EEC, 0x4E3A, 0x4EC0, 0x4E48, 0x4E0D, 0x8BF4, 0x4E2D, 0x6587}), "ihqwcrb4cv8a8dqg056pqjye"},
        {Codes({0x0050, 0x0072, 0x006F, 0x010D, 0x0070, 0x0072, 0x006F, 0x0073, 0x0074, 0x011B, 0x006E,
                0x0065, 0x006D, 0x006C, 0x0075, 0x0076, 0x00ED, 0x010D, 0x0065, 0x0073, 0x006B, 0x0079}),
         "Proprostnemluvesky-uyb24dma41a"},
        {Codes({0x05DC, 0x05DE, 0x05D4, 0x05D4, 0x05DD, 0x05E4, 0x05E9, 0x05D5, 0x05D8, 0x05DC, 0x05D0,
                0x05DE, 0x05D3, 0x05D1, 0x05E8, 0x05D9, 0x05DD, 0x05E2, 0x05D1, 0x05E8, 0x05D9, 0x05EA}),
         "4dbcagdahymbxekheh6e0a7fei0b"},
        {Codes({0x306A, 0x305C, 0x307F, 0x3093, 0x306A, 0x65E5, 0x672C, 0x8A9E, 0x3092, 0x8A71, 0x3057, 0x3066, 0x304F,
                0x308C, 0x306A, 0x3044, 0x306E, 0x304B}),
         "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa"},
        {Codes({0x0033, 0x5E74, 0x0042, 0x7D44, 0x91D1, 0x516B, 0x5148, 0x751F}), "3B-ww4c5e180e575a65lsy2b"},
        {Codes({0x5B89, 0x5BA4, 0x5948, 0x7F8E, 0x6075, 0x002D, 0x0077, 0x0069, 0x0074, 0x0068, 0x002D, 0x0053,
                0x0055, 0x0050, 0x0045, 0x0052, 0x002D, 0x004D, 0x004F, 0x004E, 0x004B, 0x0045, 0x0059, 0x0053}),
         "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n"},
        {Codes({0x3072, 0x3068, 0x3064, 0x5C4B, 0x6839, 0x306E, 0x4E0B, 0x0032}), "2-u9tlzr9756bt3uc0v"},
        {Codes({0x0024, 0x0031, 0x0030, 0x0030}), "$100-"}, // all basic
    };
    for (const auto& [codes, encoded] : samples) {
        std::string out;
        // ASSERT stops at the first sample whose conversion reports failure; a successful encode
        // must then decode back to exactly the same code points.
        ASSERT_TRUE(PunycodeEncode(codes, out)) << encoded;
        EXPECT_EQ(out, encoded);
        std::u32string back;
        ASSERT_TRUE(PunycodeDecode(encoded, back)) << encoded;
        EXPECT_EQ(back, codes) << encoded;
    }
}

TEST(Punycode, DecodeRejectsMalformedInput) {
    std::u32string out;
    // A character outside the digit alphabet, long digit runs, and non-ASCII bytes in the basic
    // part must each make PunycodeDecode return false.
    for (const char* bad : {"a-!", "zzzzzzzzzzzzzzzzzz", "\xC3\xA4-abc", "99999999999999"})
        EXPECT_FALSE(PunycodeDecode(bad, out)) << bad;
}

// A label that is not valid UTF-8 is kept byte for byte, while a valid non-ASCII label in the same
// host is still converted, as the Stra\xDF case shows.
TEST(Punycode, ConvertHostKeepsAsciiHostsAndEncodesOnlyForeignLabels) {
    const std::pair<const char*, const char*> cases[] = {
        {"localhost", "localhost"},
        {"gw.Example.ORG", "gw.Example.ORG"}, // plain names are not touched at all
        {"192.168.0.10", "192.168.0.10"},
        {"[::1]", "[::1]"},
        {"[fe80::1%eth0]", "[fe80::1%eth0]"},
        {"m\xC3\xBCnchen.de", "xn--mnchen-3ya.de"},
        {"gw.M\xC3\x9CNCHEN.de", "gw.xn--mnchen-3ya.de"}, // labels lower-cased
        {"\xF0\x9F\x98\x80.example", "xn--e28h.example"}, // beyond the BMP: one code point
        {"\xE4.de", "\xE4.de"},                           // not UTF-8: the label stays as written
        {"gw.M\xC3\x9C\x4E.Stra\xDF\x45.de", "gw.xn--mn-xka.Stra\xDF\x45.de"},
        {"\xC3\xA4\xC3.de", "\xC3\xA4\xC3.de"},   // a cut sequence
        {"\xED\xA0\x80x.de", "\xED\xA0\x80x.de"}, // an encoded surrogate
    };
    for (const auto& [host, expected] : cases) EXPECT_EQ(ConvertHost(host), expected) << host;
}

// GNU idn2 as the oracle for names it accepts.
TEST(Punycode, ConvertHostAgreesWithIdn2) {
    for (const char* host : {"m\xC3\xBCnchen.de", "b\xC3\xBC\x63her.example", "M\xC3\x9CNCHEN.DE",
                             "\xE3\x83\x89\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xB3.\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88",
                             "gw.\xC5\x82\xC3\xB3\x64\xC5\xBA.pl", "\xC4\x8D\x65sko.cz"}) {
        const std::string oracle = Idn2(host);
        // ASSERT ends the test when idn2 gives nothing, which also happens when the tool cannot be
        // run.
        ASSERT_FALSE(oracle.empty()) << "idn2 refused " << host;
        EXPECT_EQ(ConvertHost(host), oracle) << host;
    }
}
