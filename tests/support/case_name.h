#pragma once
// Names for the cases of parameterised tests.

#include <cctype>
#include <string>
#include <string_view>

namespace adrelon::testing {

// A test name from a description: its words run together, each with a capital first letter,
// and everything but letters and digits left out ("self-signed, pinned" -> "SelfSignedPinned").
inline std::string CaseName(std::string_view text) {
    std::string name;
    bool wordStart = true;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (!std::isalnum(c)) {
            wordStart = true;
            continue;
        }
        name.push_back(wordStart ? static_cast<char>(std::toupper(c)) : ch);
        wordStart = false;
    }
    return name;
}

} // namespace adrelon::testing
