#pragma once

#include "sync/erp/erp_settings.h"

namespace adrelon::erp {

// The database connection test of the settings window: connects with `settings`, reads
// "SELECT COUNT(*) FROM "dbo"."tKunde";" and closes again. Returns the number of customers;
// raises ErpError with the connection's or the server's message, or "Error reading row
// count from table "dbo.tKunde"." when the answer is not exactly one row.
long long CheckErpDatabase(const ErpConnectionSettings& settings);

} // namespace adrelon::erp
