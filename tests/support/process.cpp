/*
 * Runs child processes for tests with posix_spawn, each in a process group of its own so that End
 * can signal the whole group. RunProcess runs a command to completion and collects its stdout and
 * stderr through pipes under a deadline. Process keeps one child running, buffers its stdout in
 * pending_ and hands it out line by line through WaitForLine until Stop ends the group.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace adrelon::testing {

namespace {

using Clock = std::chrono::steady_clock;

int64_t MillisecondsUntil(Clock::time_point deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

// Both ends of a pipe, closed when it goes away.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        // O_CLOEXEC keeps these ends out of spawned children; the dup2 onto 0, 1 and 2 gives the
        // child copies without the flag.
        if (pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        for (const int f : fd)
            if (f >= 0) ::close(f);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    // The parent must close its write end after spawning, or reads never see end of file.
    void CloseWrite() {
        ::close(fd[1]);
        fd[1] = -1;
    }
    // Hands the read end to the caller, who must close it; the destructor then skips it.
    int ReleaseRead() {
        const int f = fd[0];
        fd[0] = -1;
        return f;
    }
};

// Starts argv in a process group of its own: stdin from inFd (/dev/null when negative), stdout
// to outFd, stderr to errFd (or left as it is when negative).
pid_t Spawn(const std::vector<std::string>& argv, int outFd, int errFd, int inFd = -1) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Process group 0 makes the child the leader of a new group whose id is its pid, which is the
    // group that kill(-pid) in End targets.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

// Ends the process group of pid: SIGTERM, after graceMs SIGKILL; reaps the child.
void End(pid_t pid, int graceMs) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
    ::kill(-pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    // With graceMs 0 this loop is skipped and the group gets SIGKILL at once.
    while (Clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

// Writes input to the pipe's write end and closes it: the child's standard input.
void Feed(Pipe& in, const std::string& input) {
    size_t done = 0;
    while (done < input.size()) {
        const ssize_t n = ::write(in.fd[1], input.data() + done, input.size() - done);
        // A failed or zero-length write stops feeding; the pipe is closed either way.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    in.CloseWrite();
}

} // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, int timeoutSeconds, const std::string& input) {
    Pipe out;
    Pipe err;
    Pipe in;
    ProcessResult result;
    const pid_t pid = Spawn(argv, out.fd[1], err.fd[1], in.fd[0]);
    out.CloseWrite();
    err.CloseWrite();
    Feed(in, input);
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    bool outOpen = true;
    bool errOpen = true;
    while (outOpen || errOpen) {
        const int64_t left = MillisecondsUntil(deadline);
        if (left <= 0) break;
        // poll ignores an entry with a negative descriptor, so a stream at end of file is no
        // longer watched.
        pollfd fds[2] = {{outOpen ? out.fd[0] : -1, POLLIN, 0}, {errOpen ? err.fd[0] : -1, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            // read returns 0 at end of file, once the child and anything it started have closed
            // that stream.
            if (n <= 0)
                (i == 0 ? outOpen : errOpen) = false;
            else
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
        }
    }
    // If a stream is still open at the deadline, the group is killed at once, and an exitCode of
    // -1 plus a note in err mark the timeout.
    if (outOpen || errOpen) {
        End(pid, 0);
        result.exitCode = -1;
        result.err += "\n(killed after " + std::to_string(timeoutSeconds) + " s)";
        return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal also gets -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string Shell(const std::string& command) {
    // Runs through /bin/sh -c so that callers may use cd, && and redirections, with a limit of 300
    // s.
    const ProcessResult result = RunProcess({"/bin/sh", "-c", command}, 300);
    if (result.exitCode != 0)
        throw std::runtime_error("command failed (exit " + std::to_string(result.exitCode) + "): " + command + "\n" +
                                 result.out + result.err);
    return result.out;
}

void Process::Start(const std::vector<std::string>& argv, const std::string& errorFile, const std::string& input) {
    // Ends any running child first, so Start may be called again on the same object.
    Stop();
    Pipe out;
    Pipe in;
    int err = -1;
    if (!errorFile.empty()) {
        err = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err < 0) throw std::runtime_error("cannot create " + errorFile + ": " + std::strerror(errno));
    }
    try {
        pid_ = Spawn(argv, out.fd[1], err, in.fd[0]);
    } catch (...) {
        if (err >= 0) ::close(err);
        throw;
    }
    // The child holds its own copy as descriptor 2, so the parent's copy is closed here.
    if (err >= 0) ::close(err);
    out.CloseWrite();
    Feed(in, input);
    out_ = out.ReleaseRead();
    pending_.clear();
}

// Lines without the prefix are dropped, and text after the returned line stays in pending_. With
// "LOG x\nPORT 4000\nrest" and prefix "PORT ", it returns "PORT 4000" and keeps "rest". A partial
// line waits for more output.
std::string Process::WaitForLine(const std::string& prefix, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        size_t lf;
        while ((lf = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            if (line.rfind(prefix, 0) == 0) return line;
        }
        const int64_t remaining = MillisecondsUntil(deadline);
        if (remaining <= 0) throw std::runtime_error("the peer printed no line starting with \"" + prefix + "\"");
        pollfd fd{out_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(remaining)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        // A read of 0 means the child closed its stdout, so no further line can come.
        if (n <= 0) throw std::runtime_error("the peer ended before printing \"" + prefix + "\"");
        pending_.append(buffer, static_cast<size_t>(n));
    }
}

// Resets pid_ and out_ to -1, so repeated calls do nothing.
void Process::Stop(int graceMs) {
    if (pid_ > 0) {
        End(pid_, graceMs);
        pid_ = -1;
    }
    if (out_ >= 0) {
        ::close(out_);
        out_ = -1;
    }
}

int StartPeer(Process& process, const std::vector<std::string>& argv) {
    process.Start(argv);
    // For "PORT 4000", substr(5) gives "4000" and stoi returns 4000.
    return std::stoi(process.WaitForLine("PORT ").substr(5));
}

} // namespace adrelon::testing
