/*
 * Byte-wise ASCII text helpers: padding, a last-occurrence search with 1-based positions,
 * splitting, trimming, case-insensitive comparison and form URL coding. None of them depends on
 * the locale, and case folding and trimming leave bytes at 0x80 and above as they are. LastPos
 * compares through SameText, and SplitString trims through Trim.
 */
#include "common/text.h"

namespace adrelon::common {
namespace {

// The unsigned cast keeps bytes from 0x80 up, as in UTF-8 sequences, out of the blank set.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string PadLeft(std::string_view s, char pad, size_t length) {
    std::string out;
    // A string that already has length bytes or more comes back unchanged, never cut.
    if (s.size() < length) out.assign(length - s.size(), pad);
    out.append(s);
    return out;
}

size_t LastPos(std::string_view sub, std::string_view s, size_t start) {
    if (sub.empty() || sub.size() > s.size()) return 0;
    // Example: sub "b" in "abcb" gives last 4, which matches; with start 3 the search begins at 3
    // and returns 2. A start beyond last is ignored.
    size_t last = s.size() - sub.size() + 1; // highest 1-based position where sub fits
    if (start != 0 && start < last) last = start;
    // Walks backwards so the first match found is the highest; pos reaches 0 only to end the loop.
    for (size_t pos = last; pos >= 1; --pos) {
        if (SameText(s.substr(pos - 1, sub.size()), sub)) return pos;
    }
    return 0;
}

void SplitString(std::string_view s, std::string_view delimiter, std::vector<std::string>& parts, bool trimParts,
                 bool keepEmpty) {
    const auto add = [&](std::string_view part) {
        std::string text = trimParts ? Trim(part) : std::string(part);
        if (!text.empty() || keepEmpty) parts.push_back(std::move(text));
    };
    // An empty delimiter would match everywhere, so the whole text becomes one part.
    if (delimiter.empty()) {
        add(s);
        return;
    }
    size_t begin = 0;
    // Searching from found + 1 can hit a match that overlaps the previous delimiter, which is
    // skipped: with delimiter "aa", "aaa" finds 0 and then 1, giving the parts "" and "a".
    for (size_t found = s.find(delimiter); found != std::string_view::npos; found = s.find(delimiter, found + 1)) {
        if (found < begin) continue; // overlapping match of a longer delimiter
        add(s.substr(begin, found - begin));
        begin = found + delimiter.size();
    }
    // The text after the last delimiter is always offered, so "a," gives "a" and an empty part
    // that keepEmpty decides on.
    add(s.substr(begin));
}

std::string RemoveChars(std::string_view s, std::string_view chars) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s)
        if (chars.find(c) == std::string_view::npos) out.push_back(c);
    return out;
}

std::string Trim(std::string_view s) {
    size_t begin = 0, end = s.size();
    while (begin < end && IsBlankOrControl(s[begin])) ++begin;
    while (end > begin && IsBlankOrControl(s[end - 1])) --end;
    return std::string(s.substr(begin, end - begin));
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::string LowerCaseAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

std::string UrlEncode(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Three bytes per input byte is the worst case, so out does not grow again.
    out.reserve(s.size() * 3);
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        // A blank becomes '+'; bytes outside the kept set become "%XX" in upper-case hex from the
        // unsigned byte value.
        if (c == ' ') {
            out.push_back('+');
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                   c == '.') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0x0F]);
        }
    }
    return out;
}

std::string UrlDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(c); // a bad or cut escape stays as it stands
        }
    }
    return out;
}

} // namespace adrelon::common
