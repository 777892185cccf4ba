#pragma once

#include <sql.h>

#include <string>
#include <vector>

#include "sync/erp/erp_error.h"

namespace adrelon {

// One diagnostic record of an ODBC handle.
struct OdbcDiagnostic {
  std::string sql_state;
  long native_error = 0;
  std::string message;  // without the "[unixODBC][FreeTDS][SQL Server]" prefixes
};

// All diagnostic records of a handle, in order.
std::vector<OdbcDiagnostic> ReadDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle);

// Removes the leading "[component]" tags that driver manager and driver put before a message.
std::string StripComponentTags(std::string message);

// The kind of failure the records describe; `fallback` when nothing more specific shows.
ErpErrorKind ClassifyDiagnostics(const std::vector<OdbcDiagnostic>& records, ErpErrorKind fallback);

// The distinct messages joined with " ", each ending with a full stop.
std::string JoinMessages(const std::vector<OdbcDiagnostic>& records);

// `text` with every occurrence of `secret` replaced by "***" (secrets shorter than 4
// characters are left alone, as they would mangle ordinary words).
std::string HideSecret(std::string text, const std::string& secret);

}  // namespace adrelon
