/*
 * Tests date and number formatting. The date tests cover day counts from the 1899-12-30 epoch with
 * the time of day as a fraction, and conversion to and from Unix time. The format tests cover byte
 * sizes, durations, SQL and locale-pattern date strings, locale-independent float text and strict
 * float parsing. The last test checks conversion of performance-counter ticks to seconds.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/datetime.h"
#include "common/error.h"
#include "common/format.h"

using namespace adrelon::common;

TEST(DateTime, DayCountsMatchTheServerEpoch) {
    const std::pair<DateTimeParts, double> cases[] = {
        {{1899, 12, 30}, 0.0},        {{1900, 1, 1}, 2.0},        {{1970, 1, 1}, 25569.0}, {{2000, 1, 1, 12}, 36526.5},
        {{2024, 2, 29, 6}, 45351.25}, {{1899, 12, 29, 6}, -1.25}, // before the epoch the fraction counts away from zero
    };
    // Each case is encoded, then decoded back and compared field by field down to the hour.
    for (const auto& [parts, value] : cases) {
        EXPECT_DOUBLE_EQ(EncodeDateTime(parts), value) << parts.year << "-" << parts.month << "-" << parts.day;
        const DateTimeParts back = DecodeDateTime(value);
        EXPECT_EQ(back.year, parts.year);
        EXPECT_EQ(back.month, parts.month);
        EXPECT_EQ(back.day, parts.day);
        EXPECT_EQ(back.hour, parts.hour);
    }
    // An impossible date or hour throws ConvertError rather than rolling over into the next month
    // or day.
    EXPECT_THROW(EncodeDateTime({2023, 2, 29}), ConvertError);
    EXPECT_THROW(EncodeDateTime({2023, 13, 1}), ConvertError);
    EXPECT_THROW(EncodeDateTime({2023, 1, 1, 24}), ConvertError);
    // 23:59:59.9996 rounds to the next day, not to second 60.
    const DateTimeParts carried = DecodeDateTime(45351.0 + (86399.9996 / 86400.0));
    EXPECT_EQ(carried.day, 1);
    EXPECT_EQ(carried.month, 3);
    EXPECT_DOUBLE_EQ(UnixToDateTime(DateTimeToUnix(45351.25)), 45351.25);
    // Day 25569 is 1970-01-01, the Unix epoch, so it converts to 0 seconds.
    EXPECT_DOUBLE_EQ(DateTimeToUnix(25569.0), 0.0);
}

TEST(Format, ByteSizes) {
    // Units step by 1024. 1048575 bytes stays in KB and rounds to "1024.0 KB". TB is the largest
    // unit, so 5000 TB is not converted further.
    const std::tuple<int64_t, char, const char*> cases[] = {
        {-5, '.', "-5 B"},
        {0, '.', "0 B"},
        {1023, '.', "1023 B"},
        {1024, '.', "1.0 KB"},
        {1024, ',', "1,0 KB"},
        {1536, '.', "1.5 KB"},
        {1048575, '.', "1024.0 KB"},
        {1048576, '.', "1.0 MB"},
        {int64_t(1) << 30, '.', "1.0 GB"},
        {int64_t(3) << 40, ',', "3,0 TB"},
        {int64_t(5000) << 40, '.', "5000.0 TB"},
    };
    for (const auto& [bytes, separator, text] : cases) EXPECT_EQ(FormatByteSize(bytes, separator), text) << bytes;
}

TEST(Format, Durations) {
    EXPECT_EQ(FormatDuration(59), "00:00:59");
    EXPECT_EQ(FormatDuration(3725), "01:02:05");
    // Hours are not wrapped at 24, so 360000 seconds gives 100 hours.
    EXPECT_EQ(FormatDuration(360000), "100:00:00");
    EXPECT_EQ(FormatDuration(59, true, false), "00:59");
    EXPECT_EQ(FormatDuration(59, true, true), "59");
    EXPECT_EQ(FormatDuration(3659, false, true), "01:59"); // zero minutes hidden
}

TEST(Format, SqlAndLocalDateTimes) {
    EXPECT_EQ(FormatSqlDateTime(0), "0000-00-00 00:00:00");
    const TDateTime value = EncodeDateTime({2024, 3, 7, 8, 5, 9});
    EXPECT_EQ(FormatSqlDateTime(value), "2024-03-07 08:05:09");
    EXPECT_EQ(FormatLocalDateTime(value, true, FormatSettings{',', "dd.mm.yyyy", "hh:nn:ss"}), "07.03.2024 08:05:09");
    EXPECT_EQ(FormatLocalDateTime(value, true, FormatSettings{'.', "m/d/yy", "h:mm:ss"}), "3/7/24 8:05:09");
    // With the flag true, a zero date formats as an empty string. With it false, the epoch is
    // printed.
    EXPECT_EQ(FormatLocalDateTime(0, true, FormatSettings{}), "");
    EXPECT_EQ(FormatLocalDateTime(0, false, FormatSettings{}), "30.12.1899 00:00:00");
}

TEST(Format, FloatToTextIsLocaleIndependentFixedPoint) {
    // At least one decimal is always written. Zero, negative zero, NaN and magnitudes that round
    // to zero all give "0.0", even when ',' is the separator. Other values use the given
    // separator, as "-2,0" shows.
    const std::tuple<double, char, const char*> cases[] = {
        {0.0, '.', "0.0"},
        {0.0, ',', "0.0"},
        {-0.0, '.', "0.0"},
        {NAN, '.', "0.0"},
        {0.1, '.', "0.1"},
        {-2.0, ',', "-2,0"},
        {1.5, '.', "1.5"},
        {2.0, '.', "2.0"},
        {1e-20, '.', "0.0"},
        {-1e-20, '.', "0.0"},
        {123456789.125, '.', "123456789.125"},
        {1e20, '.', "100000000000000000000.0"},
        {0.000000000000001, '.', "0.000000000000001"},
    };
    for (const auto& [value, separator, text] : cases) EXPECT_EQ(FloatToText(value, separator), text) << value;
    EXPECT_THROW(FloatToText(INFINITY), ConvertError);
}

TEST(Format, TextToFloatIsStrict) {
    const std::tuple<const char*, char, double> good[] = {
        {"1,5", ',', 1.5},       {"1.5", ',', 1.5}, {"1.5", '.', 1.5}, {"  -2", '.', -2.0},
        {"+3.25e2", '.', 325.0}, {".5", '.', 0.5},  {"5.", '.', 5.0},  {"1E-3", '.', 0.001},
    };
    // The given separator and '.' are both accepted. Leading spaces are allowed, and an exponent
    // may follow.
    for (const auto& [text, separator, value] : good) EXPECT_DOUBLE_EQ(TextToFloat(text, separator), value) << text;
    // Trailing spaces, ',' with '.' as separator, hex, overflow, nan and inf are rejected. Each
    // must throw ConvertError with a message naming the text.
    for (const char* bad : {"", " ", "abc", "1.5x", "1.5 ", "1e", "--1", "1,5", "0x10", "1e999", "nan", "inf"}) {
        try {
            TextToFloat(bad, '.');
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const ConvertError& e) {
            EXPECT_EQ(std::string(e.what()), std::string(bad) + " is not a valid floating point value");
        }
    }
}

TEST(Format, ElapsedSecondsFromTheCounter) {
    // A difference of 2.5e9 ticks gives 2.5 seconds, so the conversion uses 10^9 ticks per second.
    EXPECT_DOUBLE_EQ(GetElapsedSeconds(1'000'000'000, 3'500'000'000), 2.5);
    const int64_t a = GetPerformanceCounter();
    EXPECT_LE(a, GetPerformanceCounter());
}
