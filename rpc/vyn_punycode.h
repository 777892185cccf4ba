#pragma once
// Host names for DNS: internationalised labels in their ASCII ("xn--") form.

#include <string>
#include <string_view>

namespace adrelon::rpc {

// RFC 3492 Punycode of code points (no prefix, no case change). False on overflow.
bool PunycodeEncode(std::u32string_view input, std::string& output);
// The inverse; false on malformed input.
bool PunycodeDecode(std::string_view input, std::u32string& output);

// The ASCII form of a UTF-8 host name: a name of letters, digits, "-" and "." (or a bracketed
// IPv6 literal) stays as it is; otherwise every label is lower-cased and each label with a
// character beyond ASCII becomes "xn--" and its Punycode. A label that is not valid UTF-8 or
// cannot be encoded stays as written.
std::string ConvertHost(std::string_view host);

} // namespace adrelon::rpc
