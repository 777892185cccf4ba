/*
 * Runs "gwsim serve" as a child process with its store, state file and TLS folder in a private
 * temporary folder. It parses the ports and the CA path from the JSON line the server prints. The
 * ctl and show commands run as separate shell commands that name the same state file or store.
 */
#include "tests/support/gwsim.h"

#include <filesystem>
#include <regex>
#include <stdexcept>

namespace adrelon::testing {

namespace {

const std::string kGwSim = std::string(ADRELON_SOURCE_DIR) + "/tools/gwsim";

// Single quotes keep spaces in paths together when Shell hands the command to /bin/sh.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

} // namespace

bool GwSim::Available() { return std::filesystem::exists(kGwSim + "/__main__.py"); }

GwSim::GwSim(GwSimOptions options) : folder_("gwsim-test-") {
    std::vector<std::string> argv{ADRELON_PYTHON,
                                  kGwSim,
                                  "serve",
                                  "--store",
                                  folder_.Path() + "store.sqlite",
                                  "--state-file",
                                  folder_.Path() + "state.json"};
    if (options.tls) argv.insert(argv.end(), {"--tls-auto", folder_.Path() + "tls"});
    argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
    process_.Start(argv);
    // Waits up to 60 s for the first output line starting with "{"; earlier lines are skipped.
    const std::string line = process_.WaitForLine("{", 60000);
    std::vector<std::string> expected{"rpcp", "http"};
    if (options.tls) expected.insert(expected.end(), {"rpcps", "https"});
    for (const std::string& name : expected) {
        std::smatch m;
        // Needs exactly one space after the colon: "rpcp": 4567 sets ports_["rpcp"] to 4567.
        if (!std::regex_search(line, m, std::regex("\"" + name + "\": (\\d+)")))
            throw std::runtime_error("gwsim reported no port for " + name + ": " + line);
        ports_[name] = std::stoi(m[1]);
    }
    std::smatch m;
    if (std::regex_search(line, m, std::regex("\"ca\": \"([^\"]+)\""))) ca_ = m[1];
    if (options.tls && ca_.empty()) throw std::runtime_error("gwsim reported no CA: " + line);
}

GwSim::~GwSim() { process_.Stop(); } // before the folder goes

int GwSim::Port(const std::string& transport) const {
    const auto it = ports_.find(transport);
    if (it == ports_.end()) throw std::runtime_error("gwsim serves no " + transport);
    return it->second;
}

std::string GwSim::Ctl(const std::string& words) const {
    // words is appended without quotes, so the shell splits it into separate arguments.
    return Shell(Quote(ADRELON_PYTHON) + " " + Quote(kGwSim) + " ctl --state-file " +
                 Quote(folder_.Path() + "state.json") + " " + words);
}

// Matches a fired count whose first digit is 1 to 9: "fired": 12 counts, "fired": 0 does not.
bool GwSim::FaultFired() const { return std::regex_search(Ctl("faults"), std::regex("\"fired\": [1-9]")); }

std::string GwSim::Show() const {
    return Shell(Quote(ADRELON_PYTHON) + " " + Quote(kGwSim) + " show --store " +
                 Quote(folder_.Path() + "store.sqlite") + " --json --calls");
}

} // namespace adrelon::testing
