/*
 * Converts between calendar parts, Unix seconds and day counts from 1899-12-30, in which the whole
 * part is the date and the fraction is the time of day. DaysFromCivil and CivilFromUnixDays are
 * inverse day-count formulas on the proleptic Gregorian calendar, shifted by kUnixEpochDays.
 * TryEncodeDateTime checks ranges before encoding, and EncodeDateTime turns its failure into
 * ConvertError. DecodeDateTime rounds to the millisecond. NowLocal builds the parts from the local
 * clock.
 */
#include "common/datetime.h"

#include <cmath>
#include <ctime>
#include <sys/time.h>

#include "common/error.h"

namespace adrelon::common {
namespace {

constexpr int64_t kUnixEpochDays = 25569; // 1970-01-01 counted from 1899-12-30
constexpr int64_t kMsPerDay = 86400000;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Proleptic Gregorian calendar from days since 1970-01-01 (H. Hinnant's algorithm).
void CivilFromUnixDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

} // namespace

// Worked example: (1970, 1, 1) gives y 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 +
// 135080 - 719468 = 0, plus 25569.
int64_t DaysFromCivil(int year, int month, int day) {
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + kUnixEpochDays;
}

bool TryEncodeDateTime(const DateTimeParts& p, TDateTime& value) {
    if (p.year < 1 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
        p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
        p.second < 0 || p.second > 59 || p.millisecond < 0 || p.millisecond > 999)
        return false;
    const double days = static_cast<double>(DaysFromCivil(p.year, p.month, p.day));
    const double time =
        ((p.hour * 3600.0 + p.minute * 60.0 + p.second) * 1000.0 + p.millisecond) / static_cast<double>(kMsPerDay);
    // Example: 1899-12-29 06:00 has days -1 and time 0.25, giving -1.25, so the time sits in the
    // fraction whatever the sign.
    value = days >= 0 ? days + time : days - time; // before 1899-12-30 the fraction counts away from zero
    return true;
}

TDateTime EncodeDateTime(const DateTimeParts& parts) {
    TDateTime value = 0;
    if (!TryEncodeDateTime(parts, value)) throw ConvertError("Invalid date or time.");
    return value;
}

DateTimeParts DecodeDateTime(TDateTime value) {
    DateTimeParts p;
    // NaN or infinity gives all-zero parts.
    if (!std::isfinite(value)) return p;
    double whole = std::trunc(value);
    int64_t ms = std::llround(std::fabs(value - whole) * static_cast<double>(kMsPerDay));
    // Rounding can reach a full day; 1.9999999999 rounds to 86400000 ms, which becomes day 2 at
    // 00:00:00.000, stepping away from zero for negative values.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        whole += value >= 0 ? 1 : -1;
    }
    CivilFromUnixDays(static_cast<int64_t>(whole) - kUnixEpochDays, p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.millisecond = static_cast<int>(ms % 1000);
    return p;
}

TDateTime NowLocal() {
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm local{};
    const time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &local);
    DateTimeParts p{local.tm_year + 1900,
                    local.tm_mon + 1,
                    local.tm_mday,
                    local.tm_hour,
                    local.tm_min,
                    std::min(local.tm_sec, 59),
                    static_cast<int>(tv.tv_usec / 1000)};
    return EncodeDateTime(p);
}

// Example: 0 gives 25569, and 86400 gives 25570.
TDateTime UnixToDateTime(double unixSeconds) { return unixSeconds / 86400.0 + static_cast<double>(kUnixEpochDays); }

double DateTimeToUnix(TDateTime value) { return (value - static_cast<double>(kUnixEpochDays)) * 86400.0; }

} // namespace adrelon::common
