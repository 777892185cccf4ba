#pragma once
// tools/erpsim, the ERP database simulator, driven through its command line: a store in a
// private temporary folder, a server on a free loopback port, control commands.

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace adrelon::testing {

// Login values an erpsim server is started with.
struct ErpSimLogin {
    std::string user = "sa";
    std::string password = "Erp-Test-Pw1";
    std::string database = "eazybusiness";
};

// Stops the server and removes the folder when destroyed.
class ErpSim {
public:
    ErpSim();
    ~ErpSim();
    ErpSim(const ErpSim&) = delete;
    ErpSim& operator=(const ErpSim&) = delete;

    // "init": the ERP tables without rows.
    void Init();
    // "generate": demo customers and suppliers.
    void Generate(int customers, int suppliers, int seed = 1);
    // "exec": SQLite SQL on the store; returns its output, throws on error.
    std::string Exec(const std::string& sql);

    // "serve": starts the server and waits for its port line; throws with erpsim's own output
    // when it does not come up. extra goes to "serve" as it is (for example "--tls-cert", FILE).
    void Start(const ErpSimLogin& login = ErpSimLogin(), const std::vector<std::string>& extra = {});
    // Ends the server (SIGTERM, then SIGKILL) and reaps it.
    void Stop();
    bool Running() const { return process_.Running(); }

    // "ctl": a control command ("stall on", "drop", "statements", ...); returns its output.
    std::string Ctl(const std::vector<std::string>& args);

    int Port() const { return port_; }
    int ControlPort() const { return controlPort_; }
    const ErpSimLogin& Login() const { return login_; }
    // The private folder, without a trailing slash.
    const std::string& Folder() const { return folderPath_; }
    const std::string& DbPath() const { return dbPath_; }

    // The command prefix: python, script path.
    static std::vector<std::string> Command();

private:
    TempFolder folder_;
    std::string folderPath_;
    std::string dbPath_;
    std::string stateFile_;
    std::string logFile_;
    ErpSimLogin login_;
    Process process_;
    int port_ = 0;
    int controlPort_ = 0;
};

} // namespace adrelon::testing
