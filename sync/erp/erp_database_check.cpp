/*
 * Runs the settings window's connection test on a connection and query of its own. The count comes
 * back only when the answer is exactly one row with at least one column, read as a 64-bit integer;
 * an exception from the connect or the statement passes through.
 */
#include "sync/erp/erp_database_check.h"

#include "sync/erp/erp_connection.h"
#include "sync/erp/erp_error.h"
#include "sync/erp/erp_query.h"

namespace adrelon::erp {

long long CheckErpDatabase(const ErpConnectionSettings& settings) {
    ErpConnection connection(settings);
    connection.Connect();
    ErpQuery query(connection);
    query.SetSQL("SELECT COUNT(*) FROM \"dbo\".\"tKunde\";");
    query.Execute();
    if (query.RecordCount() != 1 || query.FieldCount() < 1) {
        throw ErpError(ErpErrorKind::Statement, "Error reading row count from table \"dbo.tKunde\".");
    }
    long long count = query.Fields(0).AsLargeInt();
    query.Close();
    connection.Close();
    return count;
}

} // namespace adrelon::erp
