#pragma once
// Escaping and date texts of the text encodings.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/datetime.h"

namespace adrelon::rpc {

// Text for the inside of a JSON string: " \ / and the control characters escaped (\b \t \n
// \f \r, others \u00XX), everything else as it is. Text that is not valid UTF-8 is read as
// Windows-1252 first, so the result is always valid UTF-8.
std::string JsonEscape(std::string_view text);

// The raw inside of a JSON string (escapes unresolved) decoded to UTF-8. \uXXXX escapes
// give the full character, surrogate pairs joined; an unpaired surrogate gives U+FFFD.
// Raw bytes that are not valid UTF-8 are read as Windows-1252. False on an invalid escape,
// with errorOffset at its backslash and error saying what is wrong.
bool TryJsonUnescape(std::string_view raw, std::string& out, size_t& errorOffset, std::string& error);
// As TryJsonUnescape; raises ConvertError on an invalid escape.
std::string JsonUnescape(std::string_view raw);

// A date-time as whole seconds since 1970-01-01 00:00:00 (no time zone), rounded to the
// nearest second (ties to even). Raises ConvertError for a value that is not a finite date
// in the years 1 to 9999.
int64_t UnixOut(common::TDateTime value);
std::string UnixOutText(common::TDateTime value);
// Seconds since 1970-01-01 back to a date-time.
common::TDateTime UnixIn(int64_t seconds);

// True for a finite date-time in the years 1 to 9999, the range the encodings accept.
bool IsRpcDateTime(common::TDateTime value);

// "yyyymmddThh:nn:ss" (no dashes, no zone); 0 gives "00000000T00:00:00". Raises
// ConvertError for a value that is not a finite date in the years 1 to 9999.
std::string IsoOut(common::TDateTime value);

// Reads "yyyymmddThh:nn:ss" and the extended form "yyyy-mm-ddThh:nn:ss" (colons in the time
// optional, blanks around ignored). A year or month of 0 ("00000000T00:00:00") gives 0.
// Raises ConvertError for any other text and for a date or time that does not exist.
common::TDateTime IsoIn(std::string_view text);

// Text for XML character data: & < > " ' as entities and CR as "&#13;", so that it survives
// the line-end normalisation of the reader. Characters XML 1.0 cannot carry (controls below
// 0x20 other than tab, LF and CR, and U+FFFE, U+FFFF) become U+FFFD. Text that is not valid
// UTF-8 is read as Windows-1252 first, so the result is always valid UTF-8.
std::string XmlEscape(std::string_view text);

// Locale-independent fixed-point text with a full stop, the shortest that reads back to the
// same double, at least one decimal ("0.0", "2.5", "0.000001"). Raises ConvertError for NaN
// and infinities.
std::string RpcFloatText(double value);

} // namespace adrelon::rpc
