#pragma once
// Runs an operation in a child process whose files cannot grow beyond a few bytes, so that a
// write fails half-way with EFBIG as on a full disk, while creating and opening files work.

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/error.h"

namespace adrelon::testing {

// How the operation ended: Completed when it returned, Failed with the message of the
// EFileError it threw; any other end of the child is Crashed.
struct LimitedWrite {
    enum class Outcome { Completed, Failed, Crashed };
    Outcome outcome = Outcome::Crashed;
    std::string message;
};

inline LimitedWrite WithFileSizeLimit(const std::function<void()>& operation, rlim_t limit = 4) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit bytes{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &bytes);
        try {
            operation();
        } catch (const adrelon::common::EFileError& e) {
            const std::string message = e.what();
            const bool sent = ::write(pipeFds[1], message.data(), message.size()) == ssize_t(message.size());
            ::_exit(sent ? 1 : 3);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    LimitedWrite result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) result.message.append(buffer, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return result;
    if (WEXITSTATUS(status) == 0) result.outcome = LimitedWrite::Outcome::Completed;
    if (WEXITSTATUS(status) == 1) result.outcome = LimitedWrite::Outcome::Failed;
    return result;
}

} // namespace adrelon::testing
