// The run lock beside a settings file: one holder at a time within a process and across
// processes, the holder named, released by Unlock and by the holder's end.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/error.h"
#include "sync/sync_lock.h"
#include "tests/support/temp_folder.h"

namespace adrelon::sync {
namespace {

// Each test gets a fresh temporary folder; the lock file sits beside the settings file named here,
// with .sync.lock appended.
class SyncLockTest : public ::testing::Test {
protected:
    std::string Settings() const { return temp_.Path() + "Adrelon.ini"; }
    adrelon::testing::TempFolder temp_{"adrelon-sync-lock-test-"};
};

// Two SyncLock objects on one file in one process: the second is refused although the holder's
// process is the same, while the holder itself may take it again.
TEST_F(SyncLockTest, OneHolderInAProcessNamedToTheOthersUntilItLetsGo) {
    SyncLock first(Settings());
    SyncLock second(Settings());
    EXPECT_EQ(first.FileName(), Settings() + ".sync.lock");
    EXPECT_EQ(second.HolderPid(), 0) << "nobody holds it yet";
    ASSERT_TRUE(first.TryLock());
    EXPECT_TRUE(first.TryLock()) << "taking it again is no conflict";
    EXPECT_FALSE(second.TryLock());
    EXPECT_EQ(second.HolderPid(), ::getpid());
    EXPECT_EQ(second.HolderText(), "process " + std::to_string(::getpid()));

    first.Unlock();
    EXPECT_FALSE(first.Locked());
    EXPECT_EQ(second.HolderText(), "another process") << "a released lock names nobody";
    EXPECT_TRUE(second.TryLock());
    EXPECT_FALSE(first.TryLock());

    struct stat st {};
    ASSERT_EQ(::stat(first.FileName().c_str(), &st), 0);
    // The lock file is created readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The child takes the lock, reports the result through ready and waits on release; it then exits
// without Unlock.
TEST_F(SyncLockTest, AnotherProcessHoldsItUntilItEndsEvenWithoutUnlock) {
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SyncLock lock(Settings());
        const char ok = lock.TryLock() ? '1' : '0';
        [[maybe_unused]] ssize_t n = ::write(ready[1], &ok, 1);
        char done = 0;
        n = ::read(release[0], &done, 1);
        ::_exit(0); // ends holding the lock: the system releases it
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');

    SyncLock lock(Settings());
    EXPECT_FALSE(lock.TryLock());
    EXPECT_EQ(lock.HolderPid(), child);

    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    // Waiting for the child's end makes sure the system has released its lock before TryLock runs.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(lock.TryLock());
    EXPECT_EQ(lock.HolderPid(), ::getpid());
    for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

// The constructor already creates the lock file, so a settings path in a folder that does not
// exist throws EFileError naming the lock path.
TEST_F(SyncLockTest, ALockFileThatCannotBeMadeIsAFileError) {
    const std::string settings = temp_.Path() + "missing/Adrelon.ini";
    try {
        SyncLock lock(settings);
        FAIL() << "no error";
    } catch (const common::EFileError& e) {
        EXPECT_EQ(e.Path(), settings + ".sync.lock");
        EXPECT_FALSE(e.Reason().empty());
    }
}

} // namespace
} // namespace adrelon::sync
