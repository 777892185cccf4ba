#pragma once

#include <string>
#include <string_view>

namespace adrelon {

// UTF-16 as ODBC's SQLWCHAR holds it (two bytes per unit with unixODBC).
using OdbcWideString = std::u16string;

// UTF-8 to UTF-16; malformed input becomes U+FFFD.
OdbcWideString Utf8ToUtf16(std::string_view text);
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace adrelon
