#pragma once
// The two connection tests of the settings, without a window: the ERP database (one count of
// the customer table) and the groupware server (its server information, which connects and
// logs in). Each throws the error that made it fail; the caller shows it.

#include <string>

#include "rpc/vyn_rpcclient.h"
#include "sync/erp/erp_settings.h"

namespace adrelon::sync {

// Connects with settings, reads "SELECT COUNT(*) FROM "dbo"."tKunde";" and closes again;
// returns the number of customers. Throws ErpError.
long long TestErpConnection(const erp::ErpConnectionSettings& settings);

// Calls "RpcInfo.GetServerInfo" (without the advanced fields) on client; returns the server's
// version text. Throws EVynRpcError (network, TLS, login) or what the client raises.
std::string TestServerConnection(rpc::TVynRpcClient& client);

} // namespace adrelon::sync
