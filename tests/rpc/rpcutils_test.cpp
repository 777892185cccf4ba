// Escaping, date texts and numbers of the text encodings, and the server error mapping.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "common/datetime.h"
#include "rpc/vyn_rpcerror.h"
#include "rpc/vyn_rpcutils.h"

using namespace adrelon::common;
using namespace adrelon::rpc;

TEST(RpcUtils, JsonEscape) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"a\"b\\c/d", "a\\\"b\\\\c\\/d"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string("\x01\x1f\0", 3), "\\u0001\\u001F\\u0000"},
        {"\xC5\xBC\xF0\x9F\x98\x80", "\xC5\xBC\xF0\x9F\x98\x80"}, // UTF-8 passes
        {"Gr\xFC\xDF", "Gr\xC3\xBC\xC3\x9F"},                     // not UTF-8: read as Windows-1252
    };
    for (const Case& c : cases) EXPECT_EQ(JsonEscape(c.in), c.out) << c.in;
}

// All codes 0 to 0x7F and multibyte UTF-8 text must survive escape then unescape; an unknown
// escape letter is a ConvertError.
TEST(RpcUtils, JsonEscapeAndUnescapeRoundTrip) {
    std::string all;
    for (int i = 0; i < 0x80; ++i) all += static_cast<char>(i);
    all += "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
    EXPECT_EQ(JsonUnescape(JsonEscape(all)), all);
    EXPECT_THROW(JsonUnescape("\\q"), ConvertError);
}

TEST(RpcUtils, UnixTime) {
    const TDateTime newYear2020 = EncodeDateTime({2020, 1, 1, 0, 0, 0, 0});
    EXPECT_EQ(UnixOut(newYear2020), 1577836800);
    EXPECT_EQ(UnixIn(1577836800), newYear2020);
    // -2209161600 is -25569 days of 86400 s, so day 25569.0 is Unix time zero in the lines below.
    EXPECT_EQ(UnixOut(0.0), -2209161600);
    // 86400 / 256 = 337.5, so these fractions are exact in a double and test the rounding of a
    // true half.
    EXPECT_EQ(UnixOut(25569.0 + 1.0 / 256), 338);  // exactly 337.5 s: ties to even
    EXPECT_EQ(UnixOut(25569.0 + 3.0 / 256), 1012); // exactly 1012.5 s
    EXPECT_EQ(UnixOutText(25569.0 - 1.0), "-86400");
    // NaN, infinities, huge magnitudes and 3e6 days are all refused rather than converted.
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), -1e300, 1e300, 3e6};
    for (double d : bad) EXPECT_THROW(UnixOut(d), ConvertError) << d;
}

TEST(RpcUtils, IsoOut) {
    EXPECT_EQ(IsoOut(0.0), "00000000T00:00:00");
    EXPECT_EQ(IsoOut(EncodeDateTime({2024, 1, 31, 8, 5, 0, 0})), "20240131T08:05:00");
    EXPECT_THROW(IsoOut(std::nan("")), ConvertError);
    EXPECT_THROW(IsoOut(1e20), ConvertError);
}

// Shortest digits that read back to the same double, in fixed notation with at least one decimal;
// -0.0 loses its sign.
TEST(RpcUtils, FloatTextIsShortestFixedForm) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},           {-0.0, "0.0"}, {2.5, "2.5"},        {3.0, "3.0"},
        {-1234.25, "-1234.25"}, {0.1, "0.1"},  {1e-7, "0.0000001"}, {0.30000000000000004, "0.30000000000000004"}};
    for (const Case& c : cases) EXPECT_EQ(RpcFloatText(c.value), c.text);
    EXPECT_THROW(RpcFloatText(std::nan("")), ConvertError);
    EXPECT_THROW(RpcFloatText(-std::numeric_limits<double>::infinity()), ConvertError);
}

TEST(RpcErrors, WireCodesAbove700AreUserErrorsLess700) {
    struct Case {
        int64_t wire;
        bool user;
        int32_t code;
    } cases[] = {{0, false, 0}, {404, false, 404}, {700, false, 700}, {701, true, 1}, {1700, true, 1000}};
    for (const Case& c : cases) {
        try {
            // The user error is caught first because it derives from EVynRpcError; in the other
            // order the base handler would take every case.
            RaiseRpcError(c.wire, "boom");
        } catch (const EVynRpcUserError& e) {
            EXPECT_TRUE(c.user) << c.wire;
            EXPECT_EQ(e.Code(), c.code);
            EXPECT_STREQ(e.what(), "boom");
        } catch (const EVynRpcError& e) {
            EXPECT_FALSE(c.user) << c.wire;
            EXPECT_EQ(e.Code(), c.code);
        }
    }
}
