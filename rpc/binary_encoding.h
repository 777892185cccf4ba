#pragma once
// The binary encoding of records carried in RPCP bodies.
//
// Values follow each other in field table order with no names, tags or padding; integers
// and doubles are little-endian:
//   Integer, Enumeration, Boolean, Set   4 bytes (the value, ordinal, 0/1 or bit mask)
//   Int64                                8 bytes
//   Double, DateTime                     8 bytes, IEEE 754 (DateTime: days since 1899-12-30)
//   String                               4-byte length L, then L bytes of Windows-1252 text
//   Binary                               4-byte length L, then L bytes as they are
//   Record or array field                4-byte length L, then the object's own encoding;
//                                        L = 0 when the field holds no object
// Arrays encode as a 4-byte count N followed by N elements: 4-byte integers, strings as
// above (binary string arrays unconverted), or the structures' encodings back to back.
// A parameter record encodes its outgoing fields only, so a call sends its parameters and
// the answer carries only Return.
//
// Text inside is UTF-8: saving converts to Windows-1252 (characters it lacks become "?")
// and lengths count the converted bytes; loading converts back.
//
// Loading reads only incoming fields and raises AdrelonError at the first problem, keeping
// what it filled before. Every length and count is read unsigned and checked against the
// bytes left before anything is allocated; a nested object is read only from the bytes
// its length announces; nesting is limited to kBinaryMaxDepth levels.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rpc/vyn_rpcitem.h"

namespace adrelon::rpc {

// Objects nested deeper than this (records, arrays, elements) are refused on load.
inline constexpr int kBinaryMaxDepth = 64;

// The binary encoding of a record (TVynRpcItem::SaveTo(TVynRpcFormat::rfBinary)). Raises AdrelonError when a
// value does not fit its 4-byte length.
std::string BinarySave(const TVynRpcItem& item);

// The text the binary encoding of a record would not carry whole: the outgoing String fields
// and elements of (non-binary) string arrays holding a character Windows-1252 lacks, which
// BinarySave sends as "?". Each as its path in field order ("Subject",
// "Properties.Contact.Lastname", "UserFields[2].Value"); empty when everything fits.
std::vector<std::string> TextLostInBinary(const TVynRpcItem& item);

// Fills a record from data, starting at the 1-based byte position, and returns the number
// of bytes consumed (TVynRpcItem::LoadFrom(TVynRpcFormat::rfBinary, ...)). A position past the end reads
// as no data; position 0 is refused.
size_t BinaryLoad(TVynRpcItem& item, std::string_view data, size_t position = 1);

} // namespace adrelon::rpc
