#pragma once
// Character sets. Text inside the program is UTF-8; Windows-1252 exists only at the
// wire or in files that need it.

#include <string>
#include <string_view>

namespace adrelon::common {

// The Unicode code point of a Windows-1252 byte. The five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value.
char32_t Win1252ToCodePoint(unsigned char byte);

// The Windows-1252 byte of a code point; false when Windows-1252 has none.
bool CodePointToWin1252(char32_t codePoint, unsigned char& byte);

// Windows-1252 bytes to UTF-8.
std::string AnsiToUtf8(std::string_view win1252);

// UTF-8 to Windows-1252; characters that Windows-1252 lacks become "?". Unless force is
// set, text that IsUtf8 rejects (pure ASCII or not UTF-8) is returned unchanged.
std::string Utf8ToAnsi(std::string_view utf8, bool force = false);

// True when every character of the UTF-8 text has a Windows-1252 byte, so that
// Utf8ToAnsi(utf8, true) loses nothing; false when one would become "?" (a character
// Windows-1252 lacks, or a byte that is not well-formed UTF-8). Empty text fits.
bool FitsWin1252(std::string_view utf8);

// True when s holds at least one byte of 128 or more and is well-formed UTF-8
// (overlong forms, UTF-16 surrogates and code points above U+10FFFF rejected).
bool IsUtf8(std::string_view s);

// True when s is well-formed UTF-8; pure ASCII and empty text included.
bool IsValidUtf8(std::string_view s);

// Text received from a peer or read from a file: kept when it is valid UTF-8, otherwise
// read as Windows-1252.
std::string TextFromPeer(std::string_view bytes);

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF give U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);

// Decodes the UTF-8 sequence at pos and advances pos past it. An invalid or cut sequence
// gives U+FFFD and advances by one byte.
char32_t DecodeUtf8(std::string_view s, size_t& pos);

// UTF-8 to UTF-16 (as ODBC's SQLWCHAR holds it); every byte that does not start a
// well-formed sequence becomes one U+FFFD, as DecodeUtf8 reads it.
std::u16string Utf8ToUtf16(std::string_view utf8);

// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Windows-1252 text from the named character set ("ISO-8859-1", "ISO-8859-15", "UTF-8"
// or "UTF8", compared without regard to case); other names leave s unchanged.
std::string CharsetToAnsi(std::string_view s, std::string_view charset, bool force);

// Windows-1252 text converted to the named character set, the inverse of CharsetToAnsi.
std::string AnsiToCharset(std::string_view s, std::string_view charset);

} // namespace adrelon::common
