/*
 * Test helpers for the transport tests: they spawn and stop a peer process whose stdout is read
 * line by line, find a free loopback port or wait until one accepts connections, run shell
 * commands, and hold a private temporary folder. PeerProcess::Start must run before WaitForLine,
 * which reads the pipe that Start sets up and keeps unread text in pending_ from one call to the
 * next. Stop ends the whole process group and closes the pipe. StartPythonPeer launches a script
 * and parses the "PORT n" line it prints. Certificates builds a test CA and server, wrong-host and
 * self-signed certificates once per process with OpenSSL.
 */
#include "tests/rpc_transport/peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "common/vyn_files.h"

extern char** environ;

namespace transporttest {

namespace {

// The steady clock keeps deadlines unaffected by changes to the wall clock.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The child gets /dev/null as stdin and the pipe's write end as stdout, and inherits stderr.
// Process group 0 puts it in a new group of its own, so Stop can signal it together with any
// children.
void PeerProcess::Start(const std::vector<std::string>& argv) {
    int fds[2];
    // O_CLOEXEC keeps both pipe ends out of spawned programs. The dup2 into fd 1 makes a copy
    // without the flag, so the child still keeps its stdout.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    out_ = fds[0];
}

// Returns the first complete line that starts with prefix and discards the lines before it. A
// partial line stays in pending_ for the next call. Throws when the deadline passes or the pipe
// reaches end of file.
std::string PeerProcess::WaitForLine(const std::string& prefix, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        size_t lf;
        while ((lf = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            if (line.rfind(prefix, 0) == 0) return line;
        }
        const int64_t remaining = deadline - NowMs();
        if (remaining <= 0) throw std::runtime_error("the peer printed no line starting with \"" + prefix + "\"");
        pollfd fd{out_, POLLIN, 0};
        // A poll that times out or is interrupted loops back, and the deadline check at the top
        // decides whether to give up.
        if (::poll(&fd, 1, static_cast<int>(remaining)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("the peer ended before printing \"" + prefix + "\"");
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

// Sends SIGTERM to the whole group (negative pid), then polls waitpid for up to 3 s, and falls
// back to SIGKILL and a blocking wait. Because pid_ and out_ are reset to -1, calling Stop again
// does nothing.
void PeerProcess::Stop() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);
        int status = 0;
        const int64_t deadline = NowMs() + 3000;
        bool reaped = false;
        while (NowMs() < deadline) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!reaped) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (out_ >= 0) {
        ::close(out_);
        out_ = -1;
    }
}

int StartPythonPeer(PeerProcess& process, const std::string& script, const std::vector<std::string>& args) {
    // "-u" makes Python unbuffered, so the PORT line reaches the pipe at once rather than waiting
    // in a buffer.
    std::vector<std::string> argv{ADRELON_PYTHON, "-u",
                                  std::string(ADRELON_SOURCE_DIR) + "/tests/rpc_transport/peers/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    process.Start(argv);
    const std::string line = process.WaitForLine("PORT ");
    // Skips the five characters of "PORT ", so "PORT 8123" gives 8123.
    return std::stoi(line.substr(5));
}

// Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads back. The
// socket is closed before returning, so the port is only likely to be free by the time the caller
// uses it.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void WaitUntilListening(int port, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    while (NowMs() < deadline) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::close(fd);
        if (rc == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("nothing listens on port " + std::to_string(port));
}

// The destructor removes the folder recursively and ignores errors, so it never throws.
TempFolder::TempFolder() : path_(vyn::CreatePrivateTempFolder("transport-test-")) {}

TempFolder::~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string Shell(const std::string& command) {
    // stderr is merged into stdout, so a failing command's messages end up in the exception text.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run: " + command);
    std::string out;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    if (::pclose(pipe) != 0) throw std::runtime_error("command failed: " + command + "\n" + out);
    return out;
}

} // namespace transporttest

namespace transporttest {

namespace {

// OpenSSL prints a label, '=', then the colon-separated hex digest. The text after '=' is kept,
// minus the trailing line end.
std::string Fingerprint(const std::string& cert) {
    // "sha256 Fingerprint=AB:CD:..."
    std::string out = Shell("openssl x509 -noout -fingerprint -sha256 -in '" + cert + "'");
    const size_t eq = out.find('=');
    out = out.substr(eq + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

void MakeCertificates(TestCertificates& c) {
    const std::string d = c.Folder;
    // P-256 EC keys without a passphrase (-nodes), so a peer can load the key files without
    // prompting.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    Shell("cd '" + d + "' && openssl req -x509" + ec +
          "-keyout ca.key -out ca.pem -days 3 -subj '/CN=Adrelon Test CA' "
          "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    // Creates a key and a CSR, writes an extension file with the given subjectAltName, a non-CA
    // constraint and server-auth usage, then signs the certificate with the test CA.
    // -CAcreateserial creates the serial file on first use.
    auto issue = [&](const std::string& name, const std::string& cn, const std::string& san) {
        Shell("cd '" + d + "' && openssl req" + ec + "-keyout " + name + ".key -out " + name + ".csr -subj '/CN=" + cn +
              "' && printf 'subjectAltName=" + san + "\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' > " +
              name + ".ext && openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3 -out " +
              name + ".pem -extfile " + name + ".ext");
    };
    issue("server", "localhost", "DNS:localhost,IP:127.0.0.1,IP:::1");
    // Signed by the same CA but valid only for wrong.example, so the chain verifies while the
    // host-name check fails.
    issue("wronghost", "wrong.example", "DNS:wrong.example");
    // A self-signed localhost certificate, not chained to the test CA.
    Shell("cd '" + d + "' && openssl req -x509" + ec +
          "-keyout self.key -out self.pem -days 3 -subj '/CN=localhost' -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
    c.CaFile = d + "ca.pem";
    c.ServerCert = d + "server.pem";
    c.ServerKey = d + "server.key";
    c.WrongHostCert = d + "wronghost.pem";
    c.WrongHostKey = d + "wronghost.key";
    c.SelfSignedCert = d + "self.pem";
    c.SelfSignedKey = d + "self.key";
    c.ServerFingerprint = Fingerprint(c.ServerCert);
    c.SelfSignedFingerprint = Fingerprint(c.SelfSignedCert);
    c.WrongHostFingerprint = Fingerprint(c.WrongHostCert);
}

} // namespace

const TestCertificates& Certificates() {
    // The function-local statics build the certificates once, on the first call. The folder lives
    // until program exit, when its destructor deletes it along with every generated file.
    static TempFolder folder;
    static const TestCertificates certificates = [] {
        TestCertificates c;
        c.Folder = folder.Path();
        MakeCertificates(c);
        return c;
    }();
    return certificates;
}

} // namespace transporttest
