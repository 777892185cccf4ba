#pragma once
// Texts with placeholders ("Noch %d Minuten", "Nächster Abgleich: %s Uhr."): which
// placeholders a text holds, and filling them in without printf, so that no text from a
// language file is ever used as a format string.

#include <initializer_list>
#include <string>
#include <string_view>

namespace adrelon::common {

// The conversion letters of the placeholders in order ("%d of %s" gives "ds"). A placeholder
// is "%", optional flags, width and precision ("-", digits, "."), and a letter of "dsuxefgnmp"
// in either case; "%%" is a literal percent sign; any other "%" is plain text.
std::string Placeholders(std::string_view text);

// True when both texts hold the same placeholders in the same order.
bool SamePlaceholders(std::string_view a, std::string_view b);

// pattern with its placeholders replaced by args in order and "%%" by "%". A placeholder
// without an argument stays as it is; a stray "%" is kept.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

} // namespace adrelon::common
