#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace adrelon::test {

// Exit code and output of a finished child process.
struct ProcessResult {
  int exit_code = -1;  // -1 when killed for exceeding its time
  std::string out;
  std::string err;
};

// Runs argv[0] (searched in PATH) with the arguments, waits at most timeout_seconds.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeout_seconds = 60);

// Login values an erpsim server is started with.
struct ErpSimLogin {
  std::string user = "sa";
  std::string password = "Erp-Test-Pw1";
  std::string database = "eazybusiness";
};

// tools/erpsim driven through its command line: a store in a private temporary folder,
// a server on a free loopback port, control commands. Stops the server and removes the
// folder when destroyed.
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
  // "exec": SQLite SQL on the store; returns its output. Fails the test on error.
  std::string Exec(const std::string& sql);

  // "serve": starts the server and waits for its port line. Throws std::runtime_error
  // with erpsim's own output when it does not come up.
  // `extra` goes to "serve" as it is (for example "--tls-cert", FILE).
  void Start(const ErpSimLogin& login = ErpSimLogin(), const std::vector<std::string>& extra = {});
  // Ends the server (SIGTERM, then SIGKILL) and reaps it.
  void Stop();
  bool Running() const { return pid_ > 0; }

  // "ctl": a control command ("stall on", "drop", "statements", ...); returns its output.
  std::string Ctl(const std::vector<std::string>& args);

  int Port() const { return port_; }
  int ControlPort() const { return control_port_; }
  const ErpSimLogin& Login() const { return login_; }
  const std::string& Folder() const { return folder_; }
  const std::string& DbPath() const { return db_path_; }

  // The command prefix: python, script path.
  static std::vector<std::string> Command();

 private:
  std::string ServerLog() const;

  std::string folder_;
  std::string db_path_;
  std::string state_file_;
  std::string log_file_;
  ErpSimLogin login_;
  pid_t pid_ = -1;
  int port_ = 0;
  int control_port_ = 0;
};

// A loopback TCP port on which nothing listens (bound, then released).
int UnusedLoopbackPort();

}  // namespace adrelon::test
