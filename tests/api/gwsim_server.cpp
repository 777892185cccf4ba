/*
 * Starts the gwsim Python tool as a child process for API tests and gives access to what it
 * reports. The constructor starts "serve" with a store, a state file and TLS material in a private
 * temporary folder, then keeps the first line containing "{" from its output. Port and CaFile read
 * values out of that kept line. Ctl and Show run separate gwsim commands against the same state
 * file and store, so they are only meaningful while the object is alive.
 */
#include "tests/api/gwsim_server.h"

#include <filesystem>
#include <regex>
#include <stdexcept>

namespace apitest {

namespace {

// The gwsim directory under the source tree; Available checks for its __main__.py before a test
// constructs a server.
const std::string kGwSim = std::string(ADRELON_SOURCE_DIR) + "/tools/gwsim";

std::string Quote(const std::string& s) { return "'" + s + "'"; }

} // namespace

bool GwSimServer::Available() { return std::filesystem::exists(kGwSim + "/__main__.py"); }

GwSimServer::GwSimServer(const std::vector<std::string>& extraArgs)
    : folder_(std::make_unique<transporttest::TempFolder>()),
      process_(std::make_unique<transporttest::PeerProcess>()) {
    std::vector<std::string> argv = {ADRELON_PYTHON,  kGwSim,       "serve",
                                     "--store",       folder_->Path() + "store.sqlite",
                                     "--state-file",  folder_->Path() + "state.json",
                                     "--tls-auto",    folder_->Path() + "tls"};
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    process_->Start(argv);
    // The kept line is the only source for Port and ca_, so it must be stored before either is
    // used.
    line_ = process_->WaitForLine("{", 60000);
    std::smatch m;
    // If the line has no "ca" entry, ca_ stays empty and CaFile returns an empty string.
    if (std::regex_search(line_, m, std::regex("\"ca\": \"([^\"]+)\""))) ca_ = m[1];
}

GwSimServer::~GwSimServer() {
    process_.reset();  // stops the simulator before its folder goes
    folder_.reset();
}

// The quotes around the name keep "http" from matching the "https" entry; for a line containing
// "https": 8443 and "http": 8080, Port("http") returns 8080.
int GwSimServer::Port(const std::string& transport) const {
    std::smatch m;
    if (!std::regex_search(line_, m, std::regex("\"" + transport + "\": (\\d+)")))
        throw std::runtime_error("gwsim reported no port for " + transport + ": " + line_);
    return std::stoi(m[1]);
}

std::string GwSimServer::Ctl(const std::string& words) const {
    // The words are appended unquoted, so one call can pass several arguments.
    return transporttest::Shell(Quote(ADRELON_PYTHON) + " " + Quote(kGwSim) + " ctl --state-file " +
                                Quote(folder_->Path() + "state.json") + " " + words);
}

std::string GwSimServer::Show() const {
    return transporttest::Shell(Quote(ADRELON_PYTHON) + " " + Quote(kGwSim) + " show --store " +
                                Quote(folder_->Path() + "store.sqlite") + " --json --calls");
}

} // namespace apitest
