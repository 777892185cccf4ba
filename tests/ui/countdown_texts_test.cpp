// The countdown and next-run texts of the status popup, and texts with placeholders.

#include <gtest/gtest.h>

#include "app/countdown_texts.h"
#include "common/datetime.h"

namespace adrelon::uitest {
namespace {

// Table-driven checks of the status popup's texts: CountdownText for the seconds left, NextRunText
// for the local time of the next run, and ProgressText for a TVynSimpleThreadProgress. Each case
// struct feeds its own parameterised suite, and the test body passes the fields straight to the
// function and compares the result with a fixed German string.
struct CountdownCase {
    int seconds;
    bool minutesFrom120;
    const char* expected;
};

class CountdownTextTest : public ::testing::TestWithParam<CountdownCase> {};

TEST_P(CountdownTextTest, ReadsAsTheStatusPopupShowsIt) {
    const CountdownCase& c = GetParam();
    EXPECT_EQ(adrelon::app::CountdownText(c.seconds, c.minutesFrom120), c.expected) << c.seconds << " seconds";
}

// Up to 119 seconds read as seconds whatever the flag, and 1 keeps the singular. At exactly 120
// the flag decides: off reads as seconds, on reads as 2 minutes. Above that, minutes round half to
// even: 150 s is 2.5, giving 2; 210 s is 3.5, giving 4; 270 s is 4.5, giving 4; 330 s is 5.5,
// giving 6; 151 s is just over 2.5, giving 3.
INSTANTIATE_TEST_SUITE_P(
    Seconds, CountdownTextTest,
    ::testing::Values(CountdownCase{1, false, "Noch 1 Sekunde"}, CountdownCase{1, true, "Noch 1 Sekunde"},
                      CountdownCase{0, false, "Noch 0 Sekunden"}, CountdownCase{2, false, "Noch 2 Sekunden"},
                      CountdownCase{60, false, "Noch 60 Sekunden"}, CountdownCase{119, true, "Noch 119 Sekunden"},
                      // the tick switches to minutes above 120, the activation after a resume at 120
                      CountdownCase{120, false, "Noch 120 Sekunden"}, CountdownCase{120, true, "Noch 2 Minuten"},
                      CountdownCase{121, false, "Noch 2 Minuten"},
                      // minutes rounded half to even
                      CountdownCase{150, false, "Noch 2 Minuten"}, CountdownCase{151, false, "Noch 3 Minuten"},
                      CountdownCase{179, false, "Noch 3 Minuten"}, CountdownCase{210, false, "Noch 4 Minuten"},
                      CountdownCase{270, false, "Noch 4 Minuten"}, CountdownCase{330, false, "Noch 6 Minuten"},
                      CountdownCase{300, false, "Noch 5 Minuten"}, CountdownCase{3600, false, "Noch 60 Minuten"}));

struct NextRunCase {
    int hour, minute, second;
    int secondsLeft;
    const char* expected;
};

class NextRunTextTest : public ::testing::TestWithParam<NextRunCase> {};

TEST_P(NextRunTextTest, TellsTheLocalTimeOfTheNextRun) {
    const NextRunCase& c = GetParam();
    // The base time is built from parts on 31.12.2026, so adding the seconds left can roll over
    // the hour, day, month and year. For example, 23:59:30 plus 60 gives 01.01.2027 00:00:30, and
    // 09:59:59 plus 60 gives 10:00:59.
    adrelon::common::DateTimeParts parts;
    parts.year = 2026;
    parts.month = 12;
    parts.day = 31;
    parts.hour = c.hour;
    parts.minute = c.minute;
    parts.second = c.second;
    EXPECT_EQ(adrelon::app::NextRunText(adrelon::common::EncodeDateTime(parts), c.secondsLeft), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Times, NextRunTextTest,
                         ::testing::Values(NextRunCase{10, 0, 0, 300, "Nächster Abgleich: 31.12.2026 10:05:00 Uhr."},
                                           NextRunCase{10, 0, 0, 1, "Nächster Abgleich: 31.12.2026 10:00:01 Uhr."},
                                           NextRunCase{9, 59, 59, 60, "Nächster Abgleich: 31.12.2026 10:00:59 Uhr."},
                                           NextRunCase{23, 59, 30, 60, "Nächster Abgleich: 01.01.2027 00:00:30 Uhr."}));

struct ProgressCase {
    const char* name;
    int32_t position, max;
    int64_t startTicks, currentTicks;
    const char* expected;
};

class ProgressTextTest : public ::testing::TestWithParam<ProgressCase> {};

// Percentages round to the nearest whole: 1/3 gives 33 and 2/3 gives 67. A Max of 0 or below gives
// 0% rather than dividing. The rate and ETA are added only when enough data is involved: Max
// 0x40000 shows them, 0x3FFFF does not. They are also left out when the position is 0 or when both
// time stamps are equal.
TEST_P(ProgressTextTest, ShowsThePercentageAndForLargeTransfersTheRate) {
    const ProgressCase& c = GetParam();
    adrelon::common::TVynSimpleThreadProgress p;
    p.Position = c.position;
    p.Max = c.max;
    p.StartTicks = c.startTicks;
    p.CurrentTicks = c.currentTicks;
    EXPECT_EQ(adrelon::app::ProgressText(p), c.expected);
}

// Start stamps begin at 1, and only the difference between stamps matters, so 1 + 2 * kSecond is
// two seconds after the start.
constexpr int64_t kSecond = 1000000000; // the counter counts nanoseconds

// Transfer: 0x20000 of 0x40000 is 50%. 131072 bytes in 2 s is 65536 B/s, shown as 64,0 KB/s, and
// the 131072 bytes left take 2 s more. KilobyteAndAHalf: 1536 B/s is 1,5 KB/s, and the 260608
// bytes left take about 169.7 s, shown as 00:02:50. ClockBackwards gives 0 B/s and a zero ETA
// instead of a negative rate.
INSTANTIATE_TEST_SUITE_P(
    Progress, ProgressTextTest,
    ::testing::Values(ProgressCase{"NoMax", 5, 0, 0, 0, "0%"}, ProgressCase{"NegativeMax", 5, -1, 0, 0, "0%"},
                      ProgressCase{"Half", 50, 100, 0, 0, "50%"}, ProgressCase{"Third", 1, 3, 0, 0, "33%"},
                      ProgressCase{"TwoThirds", 2, 3, 0, 0, "67%"}, ProgressCase{"Records", 0, 128, 0, 0, "0%"},
                      ProgressCase{"Transfer", 0x20000, 0x40000, 1, 1 + 2 * kSecond, "50% (64,0 KB/s 00:00:02 ETA)"},
                      ProgressCase{"KilobyteAndAHalf", 1536, 0x40000, 1, 1 + kSecond, "1% (1,5 KB/s 00:02:50 ETA)"},
                      ProgressCase{"BelowTheThreshold", 0x20000, 0x3FFFF, 1, 1 + 2 * kSecond, "50%"},
                      ProgressCase{"NotStarted", 0, 0x40000, 1, 1 + kSecond, "0%"},
                      ProgressCase{"NoStamps", 0x20000, 0x40000, 0, 0, "50%"},
                      ProgressCase{"SameStamps", 0x20000, 0x40000, 7, 7, "50%"},
                      ProgressCase{"ClockBackwards", 0x20000, 0x40000, 1 + kSecond, 1, "50% (0 B/s 00:00:00 ETA)"}),
    [](const ::testing::TestParamInfo<ProgressCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace adrelon::uitest
