/*
 * Converts between UTF-8, UTF-16, Windows-1252 and the ISO-8859-1/-15 sets. SequenceLength is the
 * single validity check: DecodeUtf8, IsValidUtf8 and IsUtf8 all rely on it. Windows-1252 differs
 * from Latin-1 only in 0x80..0x9F, so one 32-entry table serves both directions, and every other
 * byte equals its code point. The conversions to Windows-1252 put "?" where a character has no
 * byte. Invalid UTF-8 decodes as U+FFFD, one replacement per bad byte.
 */
#include "common/charset.h"

#include <array>

#include "common/text.h"

namespace adrelon::common {
namespace {

// Code points of 0x80..0x9F; the undefined bytes keep their own value, as Windows maps them.
constexpr std::array<char16_t, 32> kHighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool InRange(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// Length of the well-formed UTF-8 sequence at pos, or 0 when it is not well-formed.
size_t SequenceLength(std::string_view s, size_t pos) {
    // Reads bytes as unsigned so the range tests below compare 0x80..0xFF correctly.
    const auto at = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = at(pos);
    const size_t left = s.size() - pos;
    // ASCII is always a one-byte sequence.
    if (b < 0x80) return 1;
    // 0xC0 and 0xC1 are excluded as leads because they could only encode overlong forms of ASCII.
    if (InRange(b, 0xC2, 0xDF)) return left >= 2 && InRange(at(pos + 1), 0x80, 0xBF) ? 2 : 0;
    if (InRange(b, 0xE0, 0xEF)) {
        if (left < 3) return 0;
        // After 0xE0 the second byte must be at least 0xA0; lower values would be overlong
        // encodings of code points below U+0800.
        const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b == 0xED ? 0x9F : 0xBF; // 0xED 0xA0.. would be a UTF-16 surrogate
        return InRange(at(pos + 1), lo, hi) && InRange(at(pos + 2), 0x80, 0xBF) ? 3 : 0;
    }
    if (InRange(b, 0xF0, 0xF4)) {
        if (left < 4) return 0;
        // 0xF0 needs a second byte of at least 0x90 to reject overlong forms, and 0xF4 at most
        // 0x8F to stay at or below U+10FFFF.
        const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
        return InRange(at(pos + 1), lo, hi) && InRange(at(pos + 2), 0x80, 0xBF) && InRange(at(pos + 3), 0x80, 0xBF) ? 4
                                                                                                                    : 0;
    }
    // Lone continuation bytes (0x80..0xBF) and leads 0xF5..0xFF never start a sequence.
    return 0;
}

} // namespace

char32_t Win1252ToCodePoint(unsigned char byte) {
    // Bytes outside 0x80..0x9F are their own code point, e.g. 0xE9 gives U+00E9.
    if (byte >= 0x80 && byte <= 0x9F) return kHighControlRange[byte - 0x80];
    return byte;
}

bool CodePointToWin1252(char32_t codePoint, unsigned char& byte) {
    // ASCII and 0xA0..0xFF map to the byte of the same value; 0x80..0x9F are found only through
    // the table below.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        byte = static_cast<unsigned char>(codePoint);
        return true;
    }
    // Linear search over the 32 table entries. An undefined byte such as 0x81 is stored as its own
    // value, so U+0081 maps back to 0x81.
    for (size_t i = 0; i < kHighControlRange.size(); ++i) {
        if (kHighControlRange[i] == codePoint) {
            byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    return false;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// pos must be below s.size(), since SequenceLength reads s[pos] before checking anything.
char32_t DecodeUtf8(std::string_view s, size_t& pos) {
    const size_t n = SequenceLength(s, pos);
    const auto at = [&](size_t i) { return char32_t(static_cast<unsigned char>(s[pos + i])); };
    char32_t cp = 0xFFFD;
    switch (n) {
    // Advancing one byte keeps callers' loops moving and gives exactly one U+FFFD per unusable
    // byte.
    case 0: pos += 1; return cp;
    case 1: cp = at(0); break;
    // Lead payload bits are masked per length, e.g. C3 A9: (0x03 << 6) | 0x29 = 0xE9.
    case 2: cp = (at(0) & 0x1F) << 6 | (at(1) & 0x3F); break;
    case 3: cp = (at(0) & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F); break;
    default: cp = (at(0) & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 | (at(3) & 0x3F); break;
    }
    pos += n;
    return cp;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit (a 4-byte sequence gives 2), so the input
    // size bounds the output.
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = DecodeUtf8(utf8, pos);
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            // Surrogate pair, e.g. U+1F600: 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF =
            // 0x200 gives 0xDE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    const auto isHigh = [](char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
    const auto isLow = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char32_t unit = utf16[i];
        // Only a high unit directly followed by a low unit pairs; a low unit first, or a high unit
        // at the end, falls to the else branch.
        if (isHigh(unit) && i + 1 < utf16.size() && isLow(utf16[i + 1])) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
            ++i;
        } else {
            AppendUtf8(out, unit); // a lone surrogate gives U+FFFD
        }
    }
    return out;
}

bool IsValidUtf8(std::string_view s) {
    for (size_t pos = 0; pos < s.size();) {
        const size_t n = SequenceLength(s, pos);
        if (n == 0) return false;
        pos += n;
    }
    return true;
}

bool IsUtf8(std::string_view s) {
    size_t pos = 0;
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) ++pos;
    if (pos == s.size()) return false;
    return IsValidUtf8(s.substr(pos));
}

std::string AnsiToUtf8(std::string_view win1252) {
    std::string out;
    // Adds a quarter for bytes 0x80..0xFF, which grow to two or three UTF-8 bytes.
    out.reserve(win1252.size() + win1252.size() / 4);
    for (const char c : win1252) AppendUtf8(out, Win1252ToCodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8, bool force) {
    // Without force, pure ASCII and text that fails the UTF-8 check are taken as already
    // Windows-1252 and returned as they are.
    if (!force && !IsUtf8(utf8)) return std::string(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        unsigned char byte = '?';
        // A byte that does not start a valid sequence decodes to U+FFFD, which has no Windows-1252
        // byte, so it also becomes "?".
        if (!CodePointToWin1252(DecodeUtf8(utf8, pos), byte)) byte = '?';
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

bool FitsWin1252(std::string_view utf8) {
    for (size_t pos = 0; pos < utf8.size();) {
        // ASCII is skipped without decoding, since it always fits.
        if (static_cast<unsigned char>(utf8[pos]) < 0x80) {
            ++pos;
            continue;
        }
        unsigned char byte = 0;
        if (!CodePointToWin1252(DecodeUtf8(utf8, pos), byte)) return false;
    }
    return true;
}

// Pure ASCII is valid UTF-8 and is kept as is; any invalid byte makes the whole input be read as
// Windows-1252.
std::string TextFromPeer(std::string_view bytes) { return IsValidUtf8(bytes) ? std::string(bytes) : AnsiToUtf8(bytes); }

std::string CharsetToAnsi(std::string_view s, std::string_view charset, bool force) {
    const bool latin1 = SameText(charset, "ISO-8859-1");
    const bool latin9 = SameText(charset, "ISO-8859-15");
    // UTF-8 input goes through Utf8ToAnsi, so force has an effect only for this charset.
    if (SameText(charset, "UTF-8") || SameText(charset, "UTF8")) return Utf8ToAnsi(s, force);
    // Names other than the four listed return the text unchanged.
    if (!latin1 && !latin9) return std::string(s);
    std::string out(s);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        // In the ISO sets, 0x80..0x9F are control codes, not the characters Windows-1252 puts
        // there, so they become "?".
        if (b >= 0x80 && b <= 0x9F) {
            c = '?';
        } else if (latin9) {
            switch (b) {
            case 0xA4: c = '\x80'; break;
            case 0xA6: c = '\x8A'; break;
            case 0xA8: c = '\x9A'; break;
            case 0xB4: c = '\x8E'; break;
            case 0xB8: c = '\x9E'; break;
            case 0xBC: c = '\x8C'; break;
            case 0xBD: c = '\x9C'; break;
            case 0xBE: c = '\x9F'; break;
            default: break;
            }
        }
    }
    return out;
}

std::string AnsiToCharset(std::string_view s, std::string_view charset) {
    // Replacements for 0x80..0x9F.
    static constexpr std::array<unsigned char, 32> kToLatin1 = {
        0x45, 0x3F, 0x2C, 0x66, 0x22, 0x2E, 0x2B, 0x2B, 0x5E, 0x25, 0x53, 0x3C, 0x45, 0x3F, 0x5A, 0x3F,
        0x3F, 0x27, 0x27, 0x22, 0x22, 0x2A, 0x2D, 0x2D, 0x22, 0xAF, 0x73, 0x3E, 0xE6, 0x3F, 0x7A, 0x59,
    };
    static constexpr std::array<unsigned char, 32> kToLatin9 = {
        0xA4, 0x3F, 0x2C, 0x66, 0x22, 0x2E, 0x2B, 0x2B, 0x5E, 0x25, 0xA6, 0x3C, 0xBC, 0x3F, 0xB4, 0x3F,
        0x3F, 0x27, 0x27, 0x22, 0x22, 0x2A, 0x2D, 0x2D, 0x22, 0xAF, 0xA8, 0x3E, 0xBD, 0x3F, 0xB8, 0xBE,
    };
    // Same charset dispatch as CharsetToAnsi: UTF-8 through AnsiToUtf8, unknown names unchanged.
    const bool latin1 = SameText(charset, "ISO-8859-1");
    const bool latin9 = SameText(charset, "ISO-8859-15");
    if (SameText(charset, "UTF-8") || SameText(charset, "UTF8")) return AnsiToUtf8(s);
    if (!latin1 && !latin9) return std::string(s);
    std::string out(s);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 && b <= 0x9F) {
            // The table is indexed by the byte's offset into the range, e.g. 0x85 reads entry 5.
            c = static_cast<char>(latin1 ? kToLatin1[b - 0x80] : kToLatin9[b - 0x80]);
        } else if (latin9) {
            switch (b) {
            case 0xA4: c = 'o'; break;
            case 0xA6: c = '|'; break;
            case 0xA8: c = '"'; break;
            case 0xB4: c = '\''; break;
            case 0xB8: c = ','; break;
            case 0xBC:
            case 0xBD:
            case 0xBE: c = '?'; break;
            default: break;
            }
        }
    }
    return out;
}

} // namespace adrelon::common
