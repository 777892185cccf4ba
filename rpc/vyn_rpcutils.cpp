/*
 * Text helpers shared by the RPC encodings: JSON and XML escaping, JSON unescaping, date-time
 * conversion to Unix seconds and to the compact ISO 8601 form, and locale-independent float text.
 * Date-times are day counts whose fraction is the time of day. Both date writers check the value
 * with IsRpcDateTime and raise ConvertError when it lies outside the years 1 to 9999. The escapers
 * and the unescaper first decide once whether the whole input is valid UTF-8, and read it as
 * Windows-1252 when it is not.
 */
#include "rpc/vyn_rpcutils.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "common/charset.h"
#include "common/error.h"
#include "common/text.h"

namespace adrelon::rpc {

namespace {

// Days from the date-time epoch to 1970-01-01, so UnixOut(25569.5) gives 43200.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

void CheckDate(common::TDateTime value, const char* what) {
    if (!IsRpcDateTime(value)) {
        char text[64];
        std::snprintf(text, sizeof text, "%g", value);
        throw common::ConvertError(std::string("The date-time value ") + text + " cannot be written as " + what +
                                   ": it is not a date in the years 1 to 9999.");
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at raw[pos]; -1 if they are not there.
int32_t Hex4(std::string_view raw, size_t pos) {
    if (pos + 4 > raw.size()) return -1;
    int32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        int h = HexValue(raw[pos + i]);
        if (h < 0) return -1;
        // Example: 00e9 gives 14 * 16 + 9 = 233.
        v = v * 16 + h;
    }
    return v;
}

} // namespace

bool IsRpcDateTime(common::TDateTime value) {
    // Before 1899-12-30 the fraction counts away from zero, so 0001-01-01 23:59 is just
    // above first - 1.
    static const double first = static_cast<double>(common::DaysFromCivil(1, 1, 1));
    static const double beyond = static_cast<double>(common::DaysFromCivil(10000, 1, 1));
    // beyond is the first day of year 10000, so the whole last day of year 9999 still passes; NaN
    // and infinities fail isfinite.
    return std::isfinite(value) && value > first - 1.0 && value < beyond;
}

std::string JsonEscape(std::string_view input) {
    std::string converted;
    // One check for the whole text: if any part is invalid, the whole text is converted, not only
    // the bad bytes.
    if (!common::IsValidUtf8(input)) {
        converted = common::AnsiToUtf8(input);
        input = converted;
    }
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(input.size() + 8);
    for (char c : input) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += kHex[(c >> 4) & 0xF];
                out += kHex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    return out;
}

bool TryJsonUnescape(std::string_view raw, std::string& out, size_t& errorOffset, std::string& error) {
    out.clear();
    out.reserve(raw.size());
    // Decided once for the whole input: when the input is not valid UTF-8, a byte such as 0xE9
    // becomes the two UTF-8 bytes of U+00E9, even where other parts were valid UTF-8.
    const bool rawIsUtf8 = common::IsValidUtf8(raw);
    size_t i = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c != '\\') {
            if (rawIsUtf8 || static_cast<unsigned char>(c) < 0x80)
                out += c;
            else
                common::AppendUtf8(out, common::Win1252ToCodePoint(static_cast<unsigned char>(c)));
            ++i;
            continue;
        }
        // Set before any check, so a failing escape reports the offset of its own backslash.
        errorOffset = i;
        if (i + 1 >= raw.size()) {
            error = "a backslash ends the string";
            return false;
        }
        const char e = raw[i + 1];
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case 'u': {
            int32_t unit = Hex4(raw, i + 2);
            if (unit < 0) {
                error = "\\u is not followed by four hexadecimal digits";
                return false;
            }
            i += 6;
            char32_t cp = static_cast<char32_t>(unit);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                int32_t low = (i + 1 < raw.size() && raw[i] == '\\' && raw[i + 1] == 'u') ? Hex4(raw, i + 2) : -1;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                         (static_cast<char32_t>(low) - 0xDC00);
                    i += 6;
                } else {
                    // The following text is not consumed here and is read again on its own.
                    cp = 0xFFFD; // high surrogate without its low half
                }
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                cp = 0xFFFD; // low surrogate on its own
            }
            common::AppendUtf8(out, cp);
            // Skips the i += 2 below, since i has already moved past the escape.
            continue;
        }
        default:
            error = std::string("invalid escape \"\\") +
                    (static_cast<unsigned char>(e) >= 0x20 ? std::string(1, e) : "?") + "\"";
            return false;
        }
        i += 2;
    }
    return true;
}

std::string JsonUnescape(std::string_view raw) {
    std::string out, error;
    size_t offset = 0;
    // The offset is zero-based and counts bytes, so an error at the first byte reads as character
    // 1.
    if (!TryJsonUnescape(raw, out, offset, error))
        throw common::ConvertError("Invalid JSON string: " + error + " at character " + std::to_string(offset + 1) +
                                   ".");
    return out;
}

int64_t UnixOut(common::TDateTime value) {
    CheckDate(value, "Unix time");
    // A value of 25570.0 gives 86400. nearbyint rounds in the current floating-point mode, which
    // is to nearest, ties to even, unless that mode was changed.
    return static_cast<int64_t>(std::nearbyint((value - kUnixEpochDays) * kSecondsPerDay));
}

std::string UnixOutText(common::TDateTime value) { return std::to_string(UnixOut(value)); }

// No range check here: any count converts, for instance 86400 gives 25570.0.
common::TDateTime UnixIn(int64_t seconds) { return static_cast<double>(seconds) / kSecondsPerDay + kUnixEpochDays; }

std::string IsoOut(common::TDateTime value) {
    // 0 is written as the all-zero text before the range check, and IsoIn reads that text back as
    // 0.
    if (value == 0.0) return "00000000T00:00:00";
    CheckDate(value, "an ISO 8601 date");
    common::DateTimeParts p = common::DecodeDateTime(value);
    if (p.year > 9999) return "99991231T23:59:59"; // rounded up to the millisecond past the last day
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour, p.minute, p.second);
    return text;
}

common::TDateTime IsoIn(std::string_view input) {
    const std::string text = common::Trim(input);
    const auto fail = [&]() -> common::TDateTime {
        throw common::ConvertError("\"" + text.substr(0, 40) + "\" is not a date-time of the form yyyymmddThh:nn:ss.");
    };
    // The digits of each part, with optional separators between the parts.
    int parts[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    const char separators[6] = {0, '-', '-', 'T', ':', ':'};
    size_t pos = 0;
    bool dashes = false;
    // Each of the six parts is an optional separator followed by a fixed count of digits. The T
    // before the hour is required, upper or lower case. A dash before the day is required exactly
    // when one stood before the month, so yyyy-mmdd and yyyymm-dd fail. Each of the two colons is
    // optional on its own.
    for (int i = 0; i < 6; ++i) {
        if (i == 3) {
            if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't')) fail();
            ++pos;
        } else if (i > 0 && pos < text.size() && text[pos] == separators[i]) {
            if (i == 1)
                dashes = true;
            else if (i == 2 && !dashes)
                fail();
            ++pos;
        } else if (i == 2 && dashes) {
            fail();
        }
        for (int d = 0; d < widths[i]; ++d, ++pos) {
            if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') fail();
            parts[i] = parts[i] * 10 + (text[pos] - '0');
        }
    }
    // Trailing characters, such as a zone suffix or fractional seconds, make the text invalid.
    if (pos != text.size()) fail();
    // Any text with a zero year or month is taken as the empty date, whatever its other parts
    // hold.
    if (parts[0] == 0 || parts[1] == 0) return 0.0;
    common::DateTimeParts p;
    p.year = parts[0];
    p.month = parts[1];
    p.day = parts[2];
    p.hour = parts[3];
    p.minute = parts[4];
    p.second = parts[5];
    common::TDateTime value = 0.0;
    // Parts that pass the digit check but form no real date-time fail here, with a message of
    // their own.
    if (!common::TryEncodeDateTime(p, value))
        throw common::ConvertError("\"" + text + "\" is not a valid date-time: a part is out of range.");
    return value;
}

std::string XmlEscape(std::string_view input) {
    std::string converted;
    if (!common::IsValidUtf8(input)) {
        converted = common::AnsiToUtf8(input);
        input = converted;
    }
    static const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
    std::string out;
    out.reserve(input.size() + 16);
    for (size_t i = 0; i < input.size(); ++i) {
        const char c = input[i];
        switch (c) {
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        case '\t':
        case '\n': out += c; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += kReplacement;
            } else if (c == '\xEF' && i + 2 < input.size() && input[i + 1] == '\xBF' &&
                       (input[i + 2] == '\xBE' || input[i + 2] == '\xBF')) {
                // EF BF BE and EF BF BF are U+FFFE and U+FFFF in UTF-8; i += 2 skips their last
                // two bytes.
                out += kReplacement; // U+FFFE and U+FFFF are no XML characters
                i += 2;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string RpcFloatText(double value) {
    if (!std::isfinite(value)) throw common::ConvertError("A number that is not finite cannot be sent to the server.");
    // Also catches -0.0, which compares equal to 0.0, so "-0.0" is never sent.
    if (value == 0.0) return "0.0";
    // Wide enough for the longest fixed text of a double: the largest value has 309 digits, and
    // the smallest subnormal runs to about 330 characters.
    char buffer[400];
    // Without a precision, to_chars gives the shortest text that reads back to the same double.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) throw common::ConvertError("The number cannot be written as text.");
    std::string text(buffer, end);
    // Whole values come back without a point: 2.0 gives "2", which is sent as "2.0".
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

} // namespace adrelon::rpc
