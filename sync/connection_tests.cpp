/*
 * Runs the settings' two connection tests and returns their results; any failure propagates to the
 * caller as the thrown error.
 */
#include "sync/connection_tests.h"

#include "api/rpc_infolib_intf.h"
#include "sync/erp/erp_database_check.h"

namespace adrelon::sync {

long long TestErpConnection(const erp::ErpConnectionSettings& settings) { return erp::CheckErpDatabase(settings); }

std::string TestServerConnection(rpc::TVynRpcClient& client) {
    api::infolib::TRpcInfo info(client);
    // Only the Version text of the returned server information is kept.
    return info.GetServerInfo(false)->Version;
}

} // namespace adrelon::sync
