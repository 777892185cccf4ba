#pragma once
// The simulators the desktop program's tests run against: a small ERP and the settings that
// point a run at it and at a gwsim.

#include <memory>
#include <string>
#include <vector>

#include "sync/settings.h"
#include "tests/support/erpsim.h"
#include "tests/support/gwsim.h"

namespace adrelon::uitest {

// The login gwsim is started with.
inline constexpr const char* kSimUser = "anna";
inline constexpr const char* kSimPassword = "Gehe1m;";

// erpsim with a small generated ERP (6 customers, 4 suppliers), running.
inline std::unique_ptr<testing::ErpSim> StartSmallErp() {
    auto erp = std::make_unique<testing::ErpSim>();
    erp->Init();
    erp->Generate(6, 4);
    erp->Start();
    return erp;
}

// Settings for a run against erpsim and gwsim's RPCP port: every minute, all records at once,
// short timeouts.
inline sync::AdrelonSettings SimulatorSettings(const testing::ErpSim& erp, const testing::GwSim& gw,
                                               const std::string& user, const std::string& password) {
    sync::AdrelonSettings s;
    s.Global.Interval = 1;
    s.Global.BlockSize = 0;
    s.Database.Host = "127.0.0.1";
    s.Database.Port = erp.Port();
    s.Database.Username = erp.Login().user;
    s.Database.Password = erp.Login().password;
    s.Database.Database = erp.Login().database;
    s.Database.Tls = erp::ErpTlsMode::Off;
    s.Database.LoginTimeoutSeconds = 10;
    s.Database.QueryTimeoutSeconds = 20;
    s.Connection.Host = "127.0.0.1";
    s.Connection.Port = gw.Port("rpcp");
    s.Connection.Protocol = rpc::TVynRpcFormat::rfBinary;
    s.Connection.UseEncryption = false;
    s.Connection.Username = user;
    s.Connection.Password = password;
    s.Connection.ConnectTimeout = 5;
    s.Connection.ReadTimeout = 10;
    return s;
}

} // namespace adrelon::uitest
