#pragma once

#include <mutex>
#include <string>

#include "sync/erp/erp_settings.h"

namespace adrelon::erp {

// FreeTDS takes the CA file and the host-name check for TLS only from its own
// configuration file, not from the ODBC connection string. For ErpTlsMode::Require the
// connection therefore names a section of a private configuration file.

// Name of the section in the private configuration file.
inline constexpr const char* kFreeTdsTlsSection = "adrelon_erp";

// The configuration file text for verified TLS to the settings' server. Raises ErpError
// (Usage) when host or CA file cannot be written safely into that format (";", "#",
// control characters, over-long values) or the CA file cannot be read.
std::string FreeTdsTlsConfigText(const ErpConnectionSettings& settings);

// Writes FreeTdsTlsConfigText into a private file (mode 0600 in a 0700 folder of its own)
// that FreeTDS reads from then on (FREETDSCONF is set once per process). The returned lock
// must be held until the connection attempt has ended.
std::unique_lock<std::mutex> PrepareFreeTdsTlsConfig(const ErpConnectionSettings& settings);

} // namespace adrelon::erp
