#pragma once
// Test peers run as child processes: Python servers and openssl s_server on loopback.

#include <sys/types.h>

#include <string>
#include <vector>

namespace transporttest {

// A child process in its own process group whose standard output is read line by line.
class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess() { Stop(); }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts argv (searched in PATH); stderr goes to the test's stderr.
    void Start(const std::vector<std::string>& argv);
    // The next line of output that starts with prefix (earlier lines are skipped), or
    // throws when none comes within timeoutMs or the process ends.
    std::string WaitForLine(const std::string& prefix, int timeoutMs = 10000);
    // SIGTERM, then SIGKILL after a grace period; reaps the child.
    void Stop();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// Starts a Python peer script of this folder and returns its "PORT <n>" port.
int StartPythonPeer(PeerProcess& process, const std::string& script, const std::vector<std::string>& args = {});

// A loopback port on which nothing listens right now.
int FreePort();

// Waits until something accepts TCP connections on 127.0.0.1:port.
void WaitUntilListening(int port, int timeoutMs = 10000);

// A fresh private folder, removed with its contents when the object goes away.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return path_; }  // ends with "/"

private:
    std::string path_;
};

// Runs a command through the shell; throws with its output when it fails.
std::string Shell(const std::string& command);

} // namespace transporttest

namespace transporttest {

// Certificates made with the openssl command in a private folder, once per test program:
// a test CA, a server certificate it issued for localhost/127.0.0.1/::1, one it issued for
// another host, and a self-signed one for localhost.
struct TestCertificates {
    std::string Folder;
    std::string CaFile;
    std::string ServerCert, ServerKey;
    std::string WrongHostCert, WrongHostKey;
    std::string SelfSignedCert, SelfSignedKey;
    // SHA-256 fingerprints as "AB:CD:...".
    std::string ServerFingerprint, SelfSignedFingerprint, WrongHostFingerprint;
};
const TestCertificates& Certificates();

} // namespace transporttest
