#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "common/files.h"
#include "common/identifiers.h"
#include "common/instance.h"

using namespace adrelon::common;

namespace {

// Exit code of a fresh process that asks IsFirstInstance(name): 0 first, 1 not first, 2 error.
int AskInChildProcess(const std::string& name) {
    const pid_t child = ::fork();
    if (child == 0) {
        int code = 2;
        try {
            code = IsFirstInstance(name) ? 0 : 1;
        } catch (...) {
        }
        ::_exit(code);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Instance, SecondProcessSeesTheFirstUntilItEnds) {
    const std::string runtime = CreatePrivateTempFolder("adrelon-runtime-");
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string name = "{adrelon-test-" + NewUniqueId() + "}";

    // The first instance is a real process holding the lock; it ends when its stdin closes.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    int readyFds[2];
    ASSERT_EQ(::pipe(readyFds), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        ::close(pipeFds[1]);
        ::close(readyFds[0]);
        const char answer = IsFirstInstance(name) ? 'Y' : 'N';
        (void)!::write(readyFds[1], &answer, 1);
        char c;
        (void)!::read(pipeFds[0], &c, 1); // wait until told to end
        ::_exit(0);
    }
    ::close(pipeFds[0]);
    ::close(readyFds[1]);
    char answer = 0;
    ASSERT_EQ(::read(readyFds[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'Y');

    EXPECT_EQ(AskInChildProcess(name), 1);
    EXPECT_EQ(AskInChildProcess(name + "-other"), 0);

    ::close(pipeFds[1]);
    int status = 0;
    ::waitpid(first, &status, 0);
    EXPECT_EQ(AskInChildProcess(name), 0); // the lock went with the process
    DeleteFolder(runtime, true);
}
