/*
 * Keeps the process-wide FormatSettings behind a mutex and turns counters, byte counts, durations,
 * date-time values and doubles into text, and parses text back into doubles. Functions without a
 * settings argument take one copy through CurrentFormatSettings, so a single call sees one
 * consistent set even while another thread calls SetFormatSettings. Date output decodes the value
 * once with DecodeDateTime and then prints fixed fields or walks a pattern run by run. FloatToText
 * and TextToFloat go through to_chars and from_chars, which always use the full stop, and swap the
 * wanted separator in or out around them.
 */
#include "common/format.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "common/error.h"
#include "common/text.h"

namespace adrelon::common {
namespace {

// Guards gFormatSettings; both accessors hold it only while copying, so no caller keeps a
// reference into the shared value.
std::mutex gFormatLock;
FormatSettings gFormatSettings;

// Pads to at least two digits: 7 gives "07", while 123 keeps all three digits.
std::string TwoDigits(int v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", v);
    return buffer;
}

} // namespace

FormatSettings CurrentFormatSettings() {
    std::lock_guard lock(gFormatLock);
    return gFormatSettings;
}

void SetFormatSettings(const FormatSettings& settings) {
    std::lock_guard lock(gFormatLock);
    gFormatSettings = settings;
}

// Nanoseconds on the steady clock since its unspecified epoch; only differences between two
// results mean anything, and setting the wall clock does not move them.
int64_t GetPerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Example: counters 2,000,000,000 and 3,500,000,000 give 1.5 seconds.
double GetElapsedSeconds(int64_t earlier, int64_t later) { return static_cast<double>(later - earlier) / 1e9; }

std::string FormatByteSize(int64_t bytes) { return FormatByteSize(bytes, CurrentFormatSettings().decimalSeparator); }

std::string FormatByteSize(int64_t bytes, char decimalSeparator) {
    static constexpr const char* kUnits[] = {" KB", " MB", " GB", " TB"};
    // Below 1024, negative counts included, the plain number of bytes is written without decimals.
    if (bytes < 1024) return std::to_string(bytes) + " B";
    int unit = 0;
    double scale = 1024.0;
    // Each pass moves to the next unit while the value reaches 1024 of it, stopping at TB.
    // Example: 1536 bytes stay at scale 1024 and print "1.5" KB; 1048575 bytes also stay in KB and
    // round to "1024.0 KB", because the move to MB needs 1048576.
    while (unit < 3 && static_cast<double>(bytes) >= scale * 1024.0) {
        scale *= 1024.0;
        ++unit;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(bytes) / scale);
    std::string text = buffer;
    // "%.1f" yields at most one dot, which takes the chosen separator.
    if (const auto dot = text.find('.'); dot != std::string::npos) text[dot] = decimalSeparator;
    return text + kUnits[unit];
}

std::string FormatDuration(uint32_t seconds, bool hideZeroHours, bool hideZeroMinutes) {
    // Example: 3725 seconds give h 1, m 2, s 5 and so "01:02:05"; with hideZeroHours, 125 seconds
    // give "02:05".
    const uint32_t h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    std::string text;
    if (!(hideZeroHours && h == 0)) {
        // Hours are padded to two digits but never cut, so 360000 seconds give "100:00:00".
        if (h < 10) text.push_back('0');
        text += std::to_string(h);
        text.push_back(':');
    }
    if (!(hideZeroMinutes && m == 0)) text += TwoDigits(static_cast<int>(m)) + ":";
    return text + TwoDigits(static_cast<int>(s));
}

std::string FormatSqlDateTime(TDateTime value) {
    // The zero value is caught before DecodeDateTime, so it prints as all zeros instead of
    // whatever date 0 decodes to.
    if (value == 0) return "0000-00-00 00:00:00";
    const DateTimeParts p = DecodeDateTime(value);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute,
                  p.second);
    return buffer;
}

std::string FormatDateTimePattern(std::string_view pattern, TDateTime value) {
    const DateTimeParts p = DecodeDateTime(value);
    std::string out;
    bool lastWasHour = false;
    // Works on runs of one letter compared without case, so "yyyy" and "YYYY" are the same field
    // of length 4; i advances by the whole run or past a quoted part.
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        const char lower = LowerCaseAscii(std::string_view(&c, 1))[0];
        // Text between matching quotes is copied without the quotes; a quote without a partner
        // copies the rest of the pattern.
        if (c == '"' || c == '\'') { // quoted literal
            const size_t end = pattern.find(c, i + 1);
            out.append(pattern.substr(i + 1, (end == std::string_view::npos ? pattern.size() : end) - i - 1));
            i = end == std::string_view::npos ? pattern.size() : end + 1;
            continue;
        }
        size_t run = 1;
        while (i + run < pattern.size() && LowerCaseAscii(pattern.substr(i + run, 1))[0] == lower) ++run;
        switch (lower) {
        // One or two y give the last two digits of the year, three or more the year padded to four
        // digits.
        case 'y': out += run <= 2 ? TwoDigits(p.year % 100) : PadLeft(std::to_string(p.year), '0', 4); break;
        case 'm':
            // Right after an hour field, even with ':', a blank or '.' between, m means minutes
            // ("hh:mm"); anywhere else it means the month ("dd.mm.yyyy").
            if (lastWasHour)
                out += run == 1 ? std::to_string(p.minute) : TwoDigits(p.minute);
            else
                out += run == 1 ? std::to_string(p.month) : TwoDigits(p.month);
            break;
        case 'd': out += run == 1 ? std::to_string(p.day) : TwoDigits(p.day); break;
        case 'h': out += run == 1 ? std::to_string(p.hour) : TwoDigits(p.hour); break;
        case 'n': out += run == 1 ? std::to_string(p.minute) : TwoDigits(p.minute); break;
        case 's': out += run == 1 ? std::to_string(p.second) : TwoDigits(p.second); break;
        case 'z':
            out += run == 1 ? std::to_string(p.millisecond) : PadLeft(std::to_string(p.millisecond), '0', 3);
            break;
        // Any other run, such as "-" or "/", is copied as it stands.
        default: out.append(pattern.substr(i, run)); break;
        }
        // The separators keep the hour state so that a following m still reads as minutes; every
        // other character clears it.
        if (lower == 'h')
            lastWasHour = true;
        else if (lower != ':' && lower != ' ' && lower != '.')
            lastWasHour = false;
        i += run;
    }
    return out;
}

std::string FormatLocalDateTime(TDateTime value, bool emptyIfZero) {
    return FormatLocalDateTime(value, emptyIfZero, CurrentFormatSettings());
}

std::string FormatLocalDateTime(TDateTime value, bool emptyIfZero, const FormatSettings& settings) {
    // Only with emptyIfZero does 0 give empty text; otherwise 0 is formatted like any other value.
    if (emptyIfZero && value == 0) return {};
    return FormatDateTimePattern(settings.shortDateFormat, value) + " " +
           FormatDateTimePattern(settings.longTimeFormat, value);
}

std::string FloatToText(double value, char decimalChar) {
    // NaN is written as "0.0" instead of raising.
    if (value == 0 || std::isnan(value)) return "0.0";
    if (std::isinf(value)) throw ConvertError("An infinite number cannot be written as text.");
    char buffer[400]; // DBL_MAX has 309 integer digits
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 15);
    // Trailing zeros are stripped next, keeping one after the point: 2.5 arrives as
    // "2.500000000000000" and leaves as "2.5".
    std::string text(buffer, result.ptr);
    while (text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
    if (text == "-0.0") return "0.0"; // a value that rounds to zero
    // The separator goes in last, after the "-0.0" test, which compares against a full stop.
    if (decimalChar != '.') text[text.find('.')] = decimalChar;
    return text;
}

double TextToFloat(std::string_view s, char decimalChar) {
    // Only the first decimalChar becomes a full stop, so "1,5" with ',' reads as 1.5; a full stop
    // already in the text is accepted too.
    std::string text(s);
    if (decimalChar != '.') {
        if (const auto pos = text.find(decimalChar); pos != std::string::npos) text[pos] = '.';
    }
    // fail throws, so "return fail()" never returns; its double type only lets it stand in return
    // statements.
    const auto fail = [&]() -> double { throw ConvertError(text + " is not a valid floating point value"); };
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::string number;
    // A '+' is dropped rather than copied, since from_chars does not accept a leading plus sign.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') number.push_back('-');
        ++i;
    }
    const auto digits = [&]() {
        size_t n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') number.push_back(text[i++]), ++n;
        return n;
    };
    // At least one mantissa digit is needed before or after the point: "5.", ".5" and "5" pass,
    // "." and empty text fail. Leading blanks are skipped, but trailing ones reach the end check
    // and fail.
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        number.push_back(text[i++]);
        mantissa += digits();
    }
    if (mantissa == 0) return fail();
    // An exponent letter needs digits after its optional sign: "1e5" passes, "1e" fails.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        number.push_back(text[i++]);
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) number.push_back(text[i++]);
        if (digits() == 0) return fail();
    }
    if (i != text.size()) return fail();
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // Values beyond the double range, such as "1e999", come back from from_chars with an error and
    // fail like malformed text.
    if (result.ec != std::errc() || result.ptr != number.data() + number.size()) return fail();
    return value;
}

} // namespace adrelon::common
