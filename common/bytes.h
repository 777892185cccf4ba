/*
 * Reads and appends 64-bit big-endian and 32-bit little-endian integers byte by byte with shifts,
 * so the result is the same on any host.
 */
#pragma once
// Fixed-width integers in byte order, decoded arithmetically so that the host's byte order
// never matters.

#include <cstdint>
#include <string>
#include <string_view>

namespace adrelon::common {

// p must point to at least 8 readable bytes; the first byte is the most significant, e.g. 00 00 00
// 00 00 00 01 00 gives 256.
inline uint64_t ReadBigEndianU64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

// The same bits reinterpreted as signed, e.g. eight 0xFF bytes give -1 (modular conversion, as
// C++20 defines it).
inline int64_t ReadBigEndianI64(const unsigned char* p) { return static_cast<int64_t>(ReadBigEndianU64(p)); }

inline void AppendBigEndianU64(std::string& out, uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// p must point to at least 4 bytes; the first byte is the least significant, e.g. 01 02 00 00
// gives 0x0201 = 513.
inline uint32_t ReadLittleEndianU32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void AppendLittleEndianU32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

} // namespace adrelon::common
