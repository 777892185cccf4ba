#pragma once

#include <string>
#include <string_view>

#include "sync/erp_settings.h"

namespace adrelon {

// One ODBC connection-string value in braces with every "}" doubled, so that ";", "=" and
// "}" inside it stay part of the value. Throws ErpError (ekUsage) for a NUL character.
std::string BraceQuote(std::string_view value);

// The DSN-less connection string for the FreeTDS driver. With free_tds_section set, the
// host comes from that section of a FreeTDS configuration file (used for verified TLS)
// instead of the "Server" keyword. Holds the password: never log or show it.
std::string BuildConnectionString(const ErpConnectionSettings& settings, std::string_view driver,
                                  std::string_view free_tds_section = {});

}  // namespace adrelon
