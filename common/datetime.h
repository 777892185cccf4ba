#pragma once
// Date-time values as the server API counts them: days since 1899-12-30 as a double,
// the fraction being the time of day.

#include <cstdint>

namespace adrelon::common {

using TDateTime = double;

struct DateTimeParts {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// False when a part is out of range (month 13, 30 February, hour 24, ...).
bool TryEncodeDateTime(const DateTimeParts& parts, TDateTime& value);
// Throws ConvertError when a part is out of range.
TDateTime EncodeDateTime(const DateTimeParts& parts);
// The calendar parts of a value, rounded to the millisecond.
DateTimeParts DecodeDateTime(TDateTime value);

// Days since 1899-12-30 of a proleptic Gregorian date (no range check).
int64_t DaysFromCivil(int year, int month, int day);

// The local date-time now.
TDateTime NowLocal();
// Seconds since 1970-01-01 (UTC) and back; the value itself carries no time zone.
TDateTime UnixToDateTime(double unixSeconds);
double DateTimeToUnix(TDateTime value);

} // namespace adrelon::common
