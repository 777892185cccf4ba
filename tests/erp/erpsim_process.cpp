/*
 * Runs the erpsim Python tool as child processes for the tests. RunProcess spawns one command with
 * stdin from /dev/null, reads its stdout and stderr through pipes until both close or a deadline
 * passes, and kills its process group on timeout. ErpSim owns a private temporary folder holding
 * the store, the server's state file and its log; Init, Generate, Exec and Ctl are one-shot runs
 * that must exit with 0. Start launches the long-lived server, reads the port numbers from the
 * first line it prints, and Stop or the destructor ends it. Spawn makes each child the leader of a
 * new process group, which EndProcess relies on to signal the child together with its descendants.
 */
#include "tests/erp/erpsim_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The test process's environment, handed unchanged to every child by posix_spawnp.
extern char** environ;

namespace adrelon::test {

namespace {

using Clock = std::chrono::steady_clock;

// Both ends are close-on-exec, so a child only gets them through the dup2 actions in Spawn, which
// clear that flag on the target descriptor.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  // The parent must drop its write end after spawning, or reads never see end-of-file; setting -1
  // keeps the destructor from closing it again.
  void CloseWrite() {
    close(fd[1]);
    fd[1] = -1;
  }
};

// stdin comes from /dev/null and stdout and stderr go to the given descriptors; setpgroup 0 gives
// the child a new group whose id equals its pid, so kill(-pid) reaches it and anything it starts.
pid_t Spawn(const std::vector<std::string>& argv, int out_fd, int err_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns an error number rather than setting errno, so that value goes to
  // strerror.
  int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

// Ends the process group of pid: SIGTERM, after grace_ms SIGKILL; returns the exit code.
int EndProcess(pid_t pid, int grace_ms) {
  int status = 0;
  // A child that has already exited is reaped without a signal; death by a signal reads as -1.
  if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  kill(-pid, SIGTERM);
  auto deadline = Clock::now() + std::chrono::milliseconds(grace_ms);
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After the grace period the whole group is killed and the blocking waitpid reaps the child, so
  // no zombie remains.
  kill(-pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// A missing file yields empty text, since nothing can be read from the unopened stream.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads one integer without parsing JSON: for {"port": 5123, "control_port": 5124} and key "port",
// the quoted search skips control_port, atoi reads past the space and gives 5123; a missing key
// gives 0.
int JsonInt(const std::string& line, const std::string& key) {
  size_t at = line.find("\"" + key + "\"");
  if (at == std::string::npos) return 0;
  at = line.find(':', at);
  if (at == std::string::npos) return 0;
  return std::atoi(line.c_str() + at + 1);
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, int timeout_seconds) {
  Pipe out;
  Pipe err;
  ProcessResult result;
  pid_t pid = Spawn(argv, out.fd[1], err.fd[1]);
  out.CloseWrite();
  err.CloseWrite();
  auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  bool out_open = true;
  bool err_open = true;
  // Both pipes are drained together so a child writing much to one of them never blocks while the
  // other is being read.
  while (out_open || err_open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    // poll ignores an entry with a negative descriptor, which is how a closed stream drops out.
    pollfd fds[2] = {{out_open ? out.fd[0] : -1, POLLIN, 0}, {err_open ? err.fd[0] : -1, POLLIN, 0}};
    // A timeout or interrupted poll only recomputes the time left; the loop then ends through the
    // left <= 0 check.
    if (poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      // A read of 0 after POLLHUP, or an error, marks that stream as finished.
      if (n <= 0) {
        (i == 0 ? out_open : err_open) = false;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }
  // The deadline passed with a stream still open: the group is killed at once, with grace 0, and
  // the result carries -1 and a note.
  if (out_open || err_open) {
    EndProcess(pid, 0);
    result.exit_code = -1;
    result.err += "\n(killed after " + std::to_string(timeout_seconds) + " s)";
    return result;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The interpreter and the source root come from the ADRELON_PYTHON and ADRELON_SOURCE_DIR macros.
std::vector<std::string> ErpSim::Command() {
  return {ADRELON_PYTHON, std::string(ADRELON_SOURCE_DIR) + "/tools/erpsim"};
}

ErpSim::ErpSim() {
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used only when set and not empty; mkdtemp rewrites the XXXXXX in place, so pattern
  // becomes the folder's name.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/erpsim-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  db_path_ = folder_ + "/erp.sqlite";
  state_file_ = folder_ + "/state.json";
  log_file_ = folder_ + "/serve.log";
}

// The server is stopped before its folder is removed; the error_code overload keeps the destructor
// from throwing.
ErpSim::~ErpSim() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// A nonzero exit becomes a runtime_error carrying stderr, then stdout; otherwise stdout is
// returned.
static std::string Checked(const ProcessResult& result, const std::string& what) {
  if (result.exit_code != 0) {
    throw std::runtime_error("erpsim " + what + " failed (exit " + std::to_string(result.exit_code) +
                             "): " + result.err + result.out);
  }
  return result.out;
}

void ErpSim::Init() {
  auto argv = Command();
  argv.insert(argv.end(), {"init", "--db", db_path_});
  Checked(RunProcess(argv), "init");
}

void ErpSim::Generate(int customers, int suppliers, int seed) {
  auto argv = Command();
  argv.insert(argv.end(), {"generate", "--db", db_path_, "--customers", std::to_string(customers),
                           "--suppliers", std::to_string(suppliers), "--seed", std::to_string(seed)});
  Checked(RunProcess(argv, 120), "generate");
}

std::string ErpSim::Exec(const std::string& sql) {
  auto argv = Command();
  argv.insert(argv.end(), {"exec", "--db", db_path_, sql});
  return Checked(RunProcess(argv), "exec");
}

void ErpSim::Start(const ErpSimLogin& login, const std::vector<std::string>& extra) {
  // Stopping first lets a second Start replace a running server; removing the state file leaves
  // nothing of an earlier server in it.
  Stop();
  login_ = login;
  std::filesystem::remove(state_file_);
  auto argv = Command();
  // Port 0 lets the server choose a free port, which it then reports on its first stdout line.
  argv.insert(argv.end(), {"serve", "--db", db_path_, "--host", "127.0.0.1", "--port", "0", "--user",
                           login.user, "--password", login.password, "--database", login.database,
                           "--state-file", state_file_});
  argv.insert(argv.end(), extra.begin(), extra.end());
  Pipe out;
  // The server's stderr goes to the log, truncated on each Start, so ServerLog shows only this
  // run.
  int log = open(log_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) throw std::runtime_error("cannot create " + log_file_);
  try {
    pid_ = Spawn(argv, out.fd[1], log);
  } catch (...) {
    close(log);
    throw;
  }
  // The child holds its own copy of the log descriptor, so the parent's copy is closed on both
  // paths.
  close(log);
  out.CloseWrite();
  std::string line;
  auto deadline = Clock::now() + std::chrono::seconds(30);
  // Reads until the first newline, end-of-file or 30 seconds; anything after the newline in the
  // buffer is ignored by JsonInt's search only if it lies after the keys.
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd fd = {out.fd[0], POLLIN, 0};
    if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0) break;
    char buffer[512];
    ssize_t n = read(out.fd[0], buffer, sizeof buffer);
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  port_ = JsonInt(line, "port");
  control_port_ = JsonInt(line, "control_port");
  // No usable port means the server did not come up; it is stopped and the error carries its
  // output and log.
  if (port_ <= 0) {
    Stop();
    throw std::runtime_error("erpsim serve did not report its port. Output: " + line +
                             " Log: " + ServerLog());
  }
}

void ErpSim::Stop() {
  // Three seconds of grace after SIGTERM; resetting pid_ makes further calls do nothing.
  if (pid_ > 0) {
    EndProcess(pid_, 3000);
    pid_ = -1;
  }
}

std::string ErpSim::Ctl(const std::vector<std::string>& args) {
  auto argv = Command();
  // Passes the same state file that Start gave to serve.
  argv.insert(argv.end(), {"ctl", "--state-file", state_file_});
  argv.insert(argv.end(), args.begin(), args.end());
  return Checked(RunProcess(argv, 30), "ctl");
}

std::string ErpSim::ServerLog() const { return ReadFile(log_file_); }

// Binding port 0 on loopback makes the kernel pick a free port, getsockname reads it back, and
// closing the socket leaves nothing listening there.
int UnusedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot find a free loopback port");
  }
  int port = ntohs(address.sin_port);
  close(fd);
  return port;
}

}  // namespace adrelon::test
