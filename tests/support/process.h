#pragma once
// Child processes for tests: a peer that runs beside the test and is read line by line, and a
// command run to its end with its output collected.

#include <sys/types.h>

#include <string>
#include <vector>

namespace adrelon::testing {

// Exit code and output of a finished child process.
struct ProcessResult {
    int exitCode = -1; // -1 when killed for exceeding its time or ended by a signal
    std::string out;
    std::string err;
};

// Runs argv[0] (searched in PATH) with the arguments and input on its standard input (a
// pipe closed after it; input stays off the command line), and waits at most timeoutSeconds.
ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutSeconds = 60, const std::string& input = {});

// Runs a command through /bin/sh; returns its standard output, throws with its output and
// error output when it fails.
std::string Shell(const std::string& command);

// A child process in its own process group whose standard output is read line by line;
// stopped when the object goes away.
class Process {
public:
    Process() = default;
    ~Process() { Stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv (searched in PATH) with input on its standard input (then its end); standard
    // error goes to errorFile when given, else to the test's own.
    void Start(const std::vector<std::string>& argv, const std::string& errorFile = {}, const std::string& input = {});
    // The next line of output that starts with prefix (earlier lines are skipped), or throws
    // when none comes within timeoutMs or the process ends.
    std::string WaitForLine(const std::string& prefix, int timeoutMs = 10000);
    // SIGTERM to the process group, SIGKILL after graceMs; reaps the child.
    void Stop(int graceMs = 3000);
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// Starts argv and returns the port of its first "PORT <n>" line.
int StartPeer(Process& process, const std::vector<std::string>& argv);

} // namespace adrelon::testing
