/*
 * Runs the simulator as a child Python process whose store, TLS material and state file all live
 * in the object's temp folder. The constructor waits for the start-up line, pulls the four port
 * numbers and the CA path out of it by regex, and throws if any is missing. Control starts a
 * separate "gwsim ctl" process on the same state file, which is how tests steer the running
 * server. FaultFired is built on Control, and the destructor stops the child.
 */
#include "tests/rpc_clients/gwsim_process.h"

#include <filesystem>
#include <regex>
#include <stdexcept>

namespace clienttest {

namespace {

// ADRELON_SOURCE_DIR is a compile-time definition giving the source tree root.
const std::string kGwSim = std::string(ADRELON_SOURCE_DIR) + "/tools/gwsim";

} // namespace

bool GwSimProcess::Available() { return std::filesystem::exists(kGwSim + "/__main__.py"); }

GwSimProcess::GwSimProcess(const std::vector<std::string>& extraArgs) {
    std::vector<std::string> argv{ADRELON_PYTHON,  kGwSim,
                                  "serve",         "--store",
                                  folder_.Path() + "store.db", "--tls-auto",
                                  folder_.Path() + "tls",      "--state-file",
                                  folder_.Path() + "state.json"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    process_.Start(argv);
    // Waits up to 30 s for the line containing "{"; that line carries the ports and the CA path.
    const std::string line = process_.WaitForLine("{", 30000);
    for (const char* name : {"rpcp", "rpcps", "http", "https"}) {
        std::smatch m;
        // The quote after the name keeps "rpcp" from matching "rpcps": the pattern "\"rpcp\":
        // (\\d+)" needs the closing quote right after rpcp.
        if (std::regex_search(line, m, std::regex(std::string("\"") + name + "\": (\\d+)")))
            ports_[name] = std::stoi(m[1]);
    }
    std::smatch m;
    if (std::regex_search(line, m, std::regex("\"ca\": \"([^\"]+)\""))) ca_ = m[1];
    // A start-up line without all four ports or without the CA path is an error, and the thrown
    // message quotes that line.
    if (ports_.size() != 4 || ca_.empty()) throw std::runtime_error("gwsim did not report its ports: " + line);
}

GwSimProcess::~GwSimProcess() { process_.Stop(); }

// at() throws std::out_of_range for any name other than the four parsed ones.
int GwSimProcess::Port(const std::string& transport) const { return ports_.at(transport); }

std::string GwSimProcess::Control(const std::string& words) const {
    // The interpreter, script and state file are single-quoted for the shell. words is appended
    // unquoted, so it splits into separate ctl arguments.
    return transporttest::Shell(std::string("'") + ADRELON_PYTHON + "' '" + kGwSim + "' ctl --state-file '" +
                                folder_.Path() + "state.json' " + words);
}

bool GwSimProcess::FaultFired() const {
    // Matches a "fired" count whose first digit is 1-9, e.g. "fired": 12, but not "fired": 0.
    return std::regex_search(Control("faults"), std::regex("\"fired\": [1-9]"));
}

} // namespace clienttest
