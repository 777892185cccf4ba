#pragma once

#include <string>
#include <string_view>

#include "sync/erp/erp_settings.h"

namespace adrelon::erp {

// How a driver reads a value in braces.
enum class BraceStyle {
    Doubled, // "}}" stands for "}" (the ODBC rule; FreeTDS from 1.4 on)
    Plain,   // the value runs to the first "}" followed by ";", nothing is unescaped
             // (FreeTDS before 1.4); a value containing "};" cannot be written
};

// One ODBC connection-string value in braces, so that ";", "=" and "}" inside it stay part
// of the value and cannot add options. Throws ErpError (Usage) for a NUL character, and
// in Plain style for "};" (`what` names the setting in that message).
std::string BraceQuote(std::string_view value, BraceStyle style = BraceStyle::Doubled, std::string_view what = "value");

// The DSN-less connection string for the FreeTDS driver. With freeTdsSection set, the
// host comes from that section of a FreeTDS configuration file (used for verified TLS)
// instead of the "Server" keyword. Holds the password: never log or show it.
std::string BuildConnectionString(const ErpConnectionSettings& settings, std::string_view driver,
                                  std::string_view freeTdsSection = {}, BraceStyle style = BraceStyle::Doubled);

// Finds out, without any network traffic, how the driver reads braces: a value with a lone
// "}" is a syntax error for a driver that unescapes "}}", and accepted by one that does not.
// The answer is kept per driver. A driver that cannot be loaded gives Doubled.
BraceStyle DetectBraceStyle(const std::string& driver);

} // namespace adrelon::erp
