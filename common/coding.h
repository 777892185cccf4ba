#pragma once
// Base64, zlib, MD5, and the encryption of short strings.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace adrelon::common {

// The largest inflated output accepted unless a caller sets another.
inline constexpr size_t kDefaultInflateLimit = 64u * 1024u * 1024u;

// RFC 4648 base64 with "=" fill; withLineBreaks puts CR LF after every 76 characters
// except at the very end.
std::string Base64Encode(std::string_view data, bool withLineBreaks = false);
// Characters outside the alphabet (line breaks, blanks) are skipped.
std::string Base64Decode(std::string_view text);

// One zlib stream (RFC 1950) at level 1; empty data gives empty output, not a stream.
std::string CompressString(std::string_view data);
// Throws CompressionError on a malformed or truncated stream or on output beyond limit;
// bytes after the end of the stream are ignored. Empty data gives empty output.
std::string DecompressString(std::string_view data, size_t limit = kDefaultInflateLimit);

// Both streams rewound to 0, the whole input compressed into the output; false on failure.
bool CompressStream(std::istream& input, std::iostream& output);
bool DecompressStream(std::istream& input, std::iostream& output, size_t limit = kDefaultInflateLimit);
// False when the source does not exist or inflating fails.
bool DecompressFile(const std::string& source, const std::string& destination, size_t limit = kDefaultInflateLimit);

// MD5 of the bytes as 32 upper-case hexadecimal digits.
std::string MD5Hex(std::string_view data);

// Blowfish in CBC mode; the key comes from the RIPEMD-256 digest of keyText, the starting
// vector is fresh random bytes sent in front. The result is base64. Throws AdrelonError when no
// random bytes can be had.
std::string EncryptString(std::string_view data, std::string_view keyText);
// The clear text of an EncryptString result; nothing when text is not one made with keyText.
std::optional<std::string> DecryptString(std::string_view text, std::string_view keyText);

// The raw RIPEMD-256 digest (32 bytes).
std::string Ripemd256(std::string_view data);
// Blowfish in CBC mode without padding: data must be a multiple of 8 bytes, iv is 8 bytes.
// Throws AdrelonError on a bad key, vector or length.
std::string BlowfishCbc(std::string_view key, std::string_view iv, std::string_view data, bool encrypt);

} // namespace adrelon::common
