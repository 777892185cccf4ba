#pragma once
// tools/gwsim, the groupware server simulator, as a child process for tests: a private folder
// for its store, state file and TLS material, the ports it reports, and its ctl and show
// commands.

#include <map>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

namespace adrelon::testing {

struct GwSimOptions {
    // Also RPCP over TLS and HTTPS, with test material the simulator makes ("--tls-auto").
    bool tls = true;
    // More "serve" options as they are ("--lenient", "--groups", FILE, ...).
    std::vector<std::string> extraArgs;
};

class GwSim {
public:
    // Starts "gwsim serve" and waits for its ports line; throws when it does not report the
    // ports (and with TLS the CA) it should.
    explicit GwSim(GwSimOptions options = {});
    ~GwSim();
    GwSim(const GwSim&) = delete;
    GwSim& operator=(const GwSim&) = delete;

    // Whether the simulator's sources are in this checkout.
    static bool Available();

    // The port of "rpcp", "rpcps", "http" or "https"; throws for one it does not serve.
    int Port(const std::string& transport) const;
    // The test CA that signed the simulator's certificate (empty without TLS).
    const std::string& CaFile() const { return ca_; }
    // "gwsim ctl WORDS"; returns its output, throws when it fails.
    std::string Ctl(const std::string& words) const;
    // Whether a fault rule has fired at least once since the last "clear".
    bool FaultFired() const;
    // "gwsim show --json --calls".
    std::string Show() const;

private:
    TempFolder folder_;
    Process process_;
    std::map<std::string, int> ports_;
    std::string ca_;
};

} // namespace adrelon::testing
