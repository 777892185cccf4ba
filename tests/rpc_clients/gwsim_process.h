#pragma once
// The groupware server simulator (tools/gwsim) run as a child process on loopback, with its
// own store, state file and TLS material in a private folder.

#include <map>
#include <string>
#include <vector>

#include "tests/rpc_transport/peer_process.h"

namespace clienttest {

class GwSimProcess {
public:
    // Starts "gwsim serve" with TLS material and the given extra options; throws when it does
    // not report its ports.
    explicit GwSimProcess(const std::vector<std::string>& extraArgs = {});
    ~GwSimProcess();
    GwSimProcess(const GwSimProcess&) = delete;
    GwSimProcess& operator=(const GwSimProcess&) = delete;

    // Whether the simulator's sources are in this checkout.
    static bool Available();

    // The port of "rpcp", "rpcps", "http" or "https".
    int Port(const std::string& transport) const;
    // The CA file that signed the simulator's certificate.
    const std::string& CaFile() const { return ca_; }
    // Runs "gwsim ctl <words>" and returns its output.
    std::string Control(const std::string& words) const;
    // Whether a fault rule has fired at least once since the last "clear".
    bool FaultFired() const;

private:
    transporttest::TempFolder folder_;
    transporttest::PeerProcess process_;
    std::map<std::string, int> ports_;
    std::string ca_;
};

} // namespace clienttest
