/*
 * Finds printf-style placeholders in texts and fills them without calling printf. Scan measures
 * one placeholder starting at a '%'; Placeholders lists the letters so that two texts can be
 * compared; FormatText replaces placeholders with ready-made strings in order.
 */
#include "common/text_format.h"

#include <cctype>
#include <vector>

namespace adrelon::common {
namespace {

constexpr std::string_view kConversions = "dsuxefgnmpDSUXEFGNMP";

// A placeholder found at text[start] == '%': its length and letter, or length 0.
struct Found {
    size_t length = 0;
    char letter = 0;
};

Found Scan(std::string_view text, size_t start) {
    // Skips any run of '-', '.' and digits, so "%-5.2f" has length 6 and letter 'f'; the letter is
    // lower-cased, so "%D" and "%d" compare as equal.
    size_t i = start + 1;
    while (i < text.size() && (text[i] == '-' || text[i] == '.' || std::isdigit(static_cast<unsigned char>(text[i]))))
        ++i;
    if (i < text.size() && kConversions.find(text[i]) != std::string_view::npos)
        return {i + 1 - start, static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])))};
    return {};
}

} // namespace

std::string Placeholders(std::string_view text) {
    std::string letters;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // "%%" is passed over as a pair, so its second '%' never starts a placeholder.
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        const Found found = Scan(text, i);
        if (found.length == 0) continue;
        letters.push_back(found.letter);
        i += found.length - 1;
    }
    return letters;
}

bool SamePlaceholders(std::string_view a, std::string_view b) { return Placeholders(a) == Placeholders(b); }

std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    const std::vector<std::string_view> values(args);
    size_t next = 0;
    std::string out;
    out.reserve(pattern.size() + 16);
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out.push_back(pattern[i]);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        const Found found = Scan(pattern, i);
        // Flags, width and precision are ignored and each argument is inserted as given: "%5d of
        // %s" with "3" and "7" gives "3 of 7". Extra arguments are left unused.
        if (found.length == 0 || next >= values.size()) {
            // A lone '%' is copied alone and the next character is read normally, as in "100%"; a
            // placeholder with no argument left is copied whole.
            out.append(pattern.substr(i, found.length == 0 ? 1 : found.length));
            i += found.length == 0 ? 0 : found.length - 1;
            continue;
        }
        out.append(values[next++]);
        i += found.length - 1;
    }
    return out;
}

} // namespace adrelon::common
