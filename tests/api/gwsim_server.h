#pragma once
// tools/gwsim as a child process for tests: a private folder for its store, state file and
// TLS material, the ports it reports, and its control and show commands.

#include <memory>
#include <string>
#include <vector>

#include "tests/rpc_transport/peer_process.h"

namespace apitest {

class GwSimServer {
public:
    // Starts "gwsim serve" with TLS material and waits for its ports line; throws when it
    // does not come up.
    explicit GwSimServer(const std::vector<std::string>& extraArgs = {});
    ~GwSimServer();
    GwSimServer(const GwSimServer&) = delete;
    GwSimServer& operator=(const GwSimServer&) = delete;

    // The port of "rpcp", "rpcps", "http" or "https".
    int Port(const std::string& transport) const;
    // The test CA that signed the server's certificate.
    const std::string& CaFile() const { return ca_; }
    // "gwsim ctl WORDS"; returns its output, throws when it fails.
    std::string Ctl(const std::string& words) const;
    // "gwsim show --json --calls".
    std::string Show() const;

    static bool Available();

private:
    std::unique_ptr<transporttest::TempFolder> folder_;
    std::unique_ptr<transporttest::PeerProcess> process_;
    std::string line_;
    std::string ca_;
};

} // namespace apitest
