/*
 * Drives tools/erpsim through its command line as child processes. The one-shot commands go
 * through RunProcess and Checked, which turns a nonzero exit into an exception. Start launches the
 * long-running server through process_ and reads its ports from the first line it prints. Every
 * command names the database in the object's temporary folder, and ctl finds the running server
 * through the state file that serve was given.
 */
#include "tests/support/erpsim.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "common/files.h"

namespace adrelon::testing {

namespace {

// Reads the number after "key": in a one-line JSON text and returns 0 when the key or the colon is
// missing; for {"port": 5432, "control_port": 5433}, "port" matches only the first key because the
// opening quote rules out control_port, so it gives 5432.
int JsonInt(const std::string& line, const std::string& key) {
    size_t at = line.find("\"" + key + "\"");
    if (at == std::string::npos) return 0;
    at = line.find(':', at);
    if (at == std::string::npos) return 0;
    return std::atoi(line.c_str() + at + 1);
}

std::string Checked(const ProcessResult& result, const std::string& what) {
    if (result.exitCode != 0)
        throw std::runtime_error("erpsim " + what + " failed (exit " + std::to_string(result.exitCode) +
                                 "): " + result.err + result.out);
    return result.out;
}

} // namespace

std::vector<std::string> ErpSim::Command() {
    return {ADRELON_PYTHON, std::string(ADRELON_SOURCE_DIR) + "/tools/erpsim"};
}

// Path() ends in a separator, as the file names appended to it show; folderPath_ drops that last
// character.
ErpSim::ErpSim()
    : folder_("erpsim-test-"), folderPath_(folder_.Path().substr(0, folder_.Path().size() - 1)),
      dbPath_(folder_.Path() + "erp.sqlite"), stateFile_(folder_.Path() + "state.json"),
      logFile_(folder_.Path() + "serve.log") {}

ErpSim::~ErpSim() { Stop(); }

void ErpSim::Init() {
    auto argv = Command();
    argv.insert(argv.end(), {"init", "--db", dbPath_});
    Checked(RunProcess(argv), "init");
}

void ErpSim::Generate(int customers, int suppliers, int seed) {
    auto argv = Command();
    argv.insert(argv.end(), {"generate", "--db", dbPath_, "--customers", std::to_string(customers), "--suppliers",
                             std::to_string(suppliers), "--seed", std::to_string(seed)});
    Checked(RunProcess(argv, 120), "generate");
}

std::string ErpSim::Exec(const std::string& sql) {
    auto argv = Command();
    argv.insert(argv.end(), {"exec", "--db", dbPath_, sql});
    return Checked(RunProcess(argv), "exec");
}

void ErpSim::Start(const ErpSimLogin& login, const std::vector<std::string>& extra) {
    Stop();
    login_ = login;
    std::error_code ignored;
    // Removes any state file left by an earlier server, so the file that ctl reads is written by
    // this one.
    std::filesystem::remove(stateFile_, ignored);
    auto argv = Command();
    argv.insert(argv.end(), {"serve", "--db", dbPath_, "--host", "127.0.0.1", "--port", "0", "--user", login.user,
                             "--password", login.password, "--database", login.database, "--state-file", stateFile_});
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_.Start(argv, logFile_);
    std::string line;
    try {
        // An empty prefix takes the first line printed; if none comes or the server exits, the
        // exception text is parsed instead, yields no port, and leads to the error below with the
        // log.
        line = process_.WaitForLine("", 30000);
    } catch (const std::exception& e) {
        line = e.what();
    }
    port_ = JsonInt(line, "port");
    controlPort_ = JsonInt(line, "control_port");
    if (port_ <= 0) {
        Stop();
        throw std::runtime_error("erpsim serve did not report its port. Output: " + line +
                                 " Log: " + adrelon::common::LoadFileToString(logFile_));
    }
}

void ErpSim::Stop() { process_.Stop(); }

std::string ErpSim::Ctl(const std::vector<std::string>& args) {
    auto argv = Command();
    argv.insert(argv.end(), {"ctl", "--state-file", stateFile_});
    argv.insert(argv.end(), args.begin(), args.end());
    return Checked(RunProcess(argv, 30), "ctl");
}

} // namespace adrelon::testing
