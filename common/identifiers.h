#pragma once
// Unique identifiers: distinct within a process, not secret and not cryptographically strong.

#include <string>

namespace adrelon::common {

// 10 characters of 0-9 and A-Z from the time, a process counter and a random part.
std::string NewUniqueId();
// MD5Hex of a fresh NewUniqueId: 32 upper-case hexadecimal digits.
std::string NewUniqueHash();

} // namespace adrelon::common
