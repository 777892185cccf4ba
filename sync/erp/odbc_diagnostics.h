#pragma once

#include <sql.h>

#include <string>
#include <vector>

#include "sync/erp/erp_error.h"

namespace adrelon::erp {

// One diagnostic record of an ODBC handle.
struct OdbcDiagnostic {
    std::string SqlState;
    long NativeError = 0;
    std::string Message; // without the "[unixODBC][FreeTDS][SQL Server]" prefixes
};

// All diagnostic records of a handle, in order.
std::vector<OdbcDiagnostic> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// Removes the leading "[component]" tags that driver manager and driver put before a message.
std::string StripComponentTags(std::string message);

// The kind of failure the records describe; `fallback` when nothing more specific shows.
ErpErrorKind ClassifyDiagnostics(const std::vector<OdbcDiagnostic>& records, ErpErrorKind fallback);

// The distinct messages joined with " ", each ending with a full stop.
std::string JoinMessages(const std::vector<OdbcDiagnostic>& records);

// `text` with every occurrence of `secret` replaced by "***" (secrets shorter than 4
// characters are left alone, as they would mangle ordinary words).
std::string HideSecret(std::string text, const std::string& secret);

} // namespace adrelon::erp
