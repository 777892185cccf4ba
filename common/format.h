#pragma once
// Timing and the formatting of sizes, durations, dates and numbers.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/datetime.h"

namespace adrelon::common {

// The formats the user interface language sets (decimal separator, date and time patterns).
// Patterns use d, dd, m, mm, yy, yyyy for the date and h, hh, n, nn, s, ss for the time.
struct FormatSettings {
    char decimalSeparator = ',';
    std::string shortDateFormat = "dd.mm.yyyy";
    std::string longTimeFormat = "hh:nn:ss";
};

// A copy of the process-wide formats; safe from any thread.
FormatSettings CurrentFormatSettings();
void SetFormatSettings(const FormatSettings& settings);

// A monotonic counter in nanoseconds.
int64_t GetPerformanceCounter();
// Seconds between two counter values.
double GetElapsedSeconds(int64_t earlier, int64_t later);

// "1023 B", "1,5 KB", ... with one decimal above bytes and the current decimal separator.
std::string FormatByteSize(int64_t bytes);
std::string FormatByteSize(int64_t bytes, char decimalSeparator);

// "hh:mm:ss"; the hours keep all their digits (100:00:00).
std::string FormatDuration(uint32_t seconds, bool hideZeroHours = false, bool hideZeroMinutes = false);

// "yyyy-mm-dd hh:nn:ss"; the value 0 gives "0000-00-00 00:00:00".
std::string FormatSqlDateTime(TDateTime value);

// The date in the short date format, a blank, the time in the long time format. Empty
// only when emptyIfZero is set and the value is 0.
std::string FormatLocalDateTime(TDateTime value, bool emptyIfZero);
std::string FormatLocalDateTime(TDateTime value, bool emptyIfZero, const FormatSettings& settings);
// A date or time pattern applied to a value.
std::string FormatDateTimePattern(std::string_view pattern, TDateTime value);

// Locale-independent fixed-point text: up to 15 decimals, trailing zeros removed but one
// kept ("2.0", "0.1"); zero and NaN give "0.0". Infinities throw ConvertError.
std::string FloatToText(double value, char decimalChar = '.');

// Strict conversion of text to a number; the first decimalChar counts as a full stop.
// Throws ConvertError "<text> is not a valid floating point value".
double TextToFloat(std::string_view s, char decimalChar = '.');

} // namespace adrelon::common
