#pragma once
// Number and text helpers. Positions count from 1, as the callers expect.

#include <string>
#include <string_view>
#include <vector>

namespace adrelon::common {

// s with pad put in front until it is at least length bytes long.
std::string PadLeft(std::string_view s, char pad, size_t length);

// The highest position (1-based), not after start, at which sub occurs in s, comparing
// without regard to case; start 0 means the end of s. 0 when there is none or sub is empty.
size_t LastPos(std::string_view sub, std::string_view s, size_t start = 0);

// Appends the parts of s between delimiters to parts. trimParts removes leading and
// trailing blanks and control characters; keepEmpty keeps empty parts.
void SplitString(std::string_view s, std::string_view delimiter, std::vector<std::string>& parts, bool trimParts,
                 bool keepEmpty);

// s without every byte that occurs in chars.
std::string RemoveChars(std::string_view s, std::string_view chars);

// s without leading and trailing blanks and control characters.
std::string Trim(std::string_view s);

// ASCII case-insensitive comparison, independent of the locale.
bool SameText(std::string_view a, std::string_view b);
std::string LowerCaseAscii(std::string_view s);

// Form encoding: a blank becomes "+", A-Z a-z 0-9 - _ . stay, every other byte "%XX".
std::string UrlEncode(std::string_view s);
// The inverse. A "%" not followed by two hexadecimal digits is kept as it stands.
std::string UrlDecode(std::string_view s);

} // namespace adrelon::common
