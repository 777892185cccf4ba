// The program as real processes: a second start ends silently and leaves the first running;
// SIGTERM ends it cleanly (placement stored, temporary folder removed); with AutoActivate it
// synchronises at once against gwsim and erpsim.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/vyn_inifile.h"
#include "sync/settings.h"
#include "tests/support/erpsim.h"
#include "tests/support/free_port.h"
#include "tests/support/gwsim.h"
#include "tests/support/process.h"
#include "tests/support/temp_folder.h"

// The test's environment, including what SetUp changes with setenv, is passed on to each spawned
// program through environ.
extern char** environ;

namespace adrelon::uitest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program started with the test's environment; killed if a test leaves it running.
class Program {
public:
    // The program is started without arguments; if the spawn fails, pid_ is -1, so Running is
    // false and the destructor does nothing.
    Program() {
        char* argv[] = {const_cast<char*>(ADRELON_APP), nullptr};
        if (::posix_spawn(&pid_, ADRELON_APP, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    // A program still running at the end of a test is killed and reaped, so a failed assertion
    // leaves no process behind.
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // With WNOHANG, waitpid returns 0 while the child still runs, so the check never blocks; if
    // the child has ended, this call reaps it.
    bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    void Signal(int number) const { ::kill(pid_, number); }
    // The exit status, or -1 when it did not end in time (it is then killed).
    int Wait(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = Clock::now() + limit;
        int status = 0;
        // Polls every 20 milliseconds, so a program that ends quickly is noticed without blocking
        // past the limit.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Once reaped, the pid is forgotten, so the destructor does not signal a number the system
        // may have reused.
        pid_ = -1;
        // A normal exit gives its code; a signal gives 128 plus its number, as shells report it,
        // so SIGKILL gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
};

// Waits for something another process does; false when it did not happen in time.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    // Polls every 50 milliseconds; it returns true only once the condition holds, and false when
    // the deadline passes first.
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class ProcessTest : public ::testing::Test {
protected:
    // Every test gets its own runtime, config and temporary folders, and the offscreen platform,
    // so a spawned program needs no display and touches none of the user's files.
    void SetUp() override {
        for (const char* sub : {"runtime", "config", "tmp"}) fs::create_directories(folder_.Path() + sub);
        // The XDG base directory specification asks for a runtime folder that only its owner can
        // access, and Qt checks this.
        fs::permissions(folder_.Path() + "runtime", fs::perms::owner_all, fs::perm_options::replace);
        ::setenv("XDG_RUNTIME_DIR", (folder_.Path() + "runtime").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_.Path() + "config").c_str(), 1);
        ::setenv("TMPDIR", (folder_.Path() + "tmp/").c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    // The program's settings folder under XDG_CONFIG_HOME, where the placement file and
    // Adrelon.ini lie.
    std::string DataFolder() const { return folder_.Path() + "config/KALMIRODE/"; }
    // The program's temporary folders (the simulators keep theirs there too).
    size_t TempEntries() const {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder_.Path() + "tmp"))
            if (entry.path().filename().string().rfind("Adrelon-", 0) == 0) ++count;
        return count;
    }
    // The program is up: its instance lock and its temporary folder exist.
    bool Up() const {
        // Up needs both the instance lock in the runtime folder and exactly one temporary folder.
        return fs::exists(folder_.Path() + "runtime/ED1A12E8-A986-4384-9156-14EC694D8C6A.lock") && TempEntries() == 1;
    }

    adrelon::testing::TempFolder folder_;
};

TEST_F(ProcessTest, ASecondStartEndsSilentlyAndSigtermEndsTheFirstCleanly) {
    Program first;
    ASSERT_TRUE(Eventually([&] { return Up(); })) << "the program did not come up";

    Program second;
    EXPECT_EQ(second.Wait(), 0) << "the second start ends by itself";
    EXPECT_TRUE(first.Running()) << "and leaves the first running";
    // Still one entry: the first program's folder, so the second start created none.
    EXPECT_EQ(TempEntries(), 1u) << "the second made no temporary folder";

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(TempEntries(), 0u) << "the temporary folder is removed";
    // SIGTERM must still let the program write its window position under TVynMain.
    const adrelon::common::TVynIniFile placement(DataFolder() + "Orvaleth.ini");
    EXPECT_TRUE(placement.ValueExists("TVynMain", "Left"));
    EXPECT_TRUE(placement.ValueExists("TVynMain", "Top"));

    Program again;
    // A third start comes up, so the lock was released when the first process ended.
    ASSERT_TRUE(Eventually([&] { return Up(); })) << "the lock died with the first process";
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(), 0);
}

TEST_F(ProcessTest, WithAutoActivateTheProgramSynchronisesAtOnce) {
    adrelon::testing::ErpSim erp;
    erp.Init();
    erp.Generate(3, 2);
    erp.Start();
    adrelon::testing::GwSim gw({false, {"--user", "anna:Gehe1m;"}});

    adrelon::sync::AdrelonSettings settings;
    settings.Global.AutoActivate = true;
    settings.Global.BlockSize = 0;
    settings.Database.Host = "127.0.0.1";
    settings.Database.Port = erp.Port();
    settings.Database.Username = erp.Login().user;
    settings.Database.Password = erp.Login().password;
    settings.Database.Tls = adrelon::erp::ErpTlsMode::Off;
    settings.Connection.Host = "127.0.0.1";
    settings.Connection.Port = gw.Port("http");
    settings.Connection.Protocol = adrelon::rpc::TVynRpcFormat::rfJsonRpc;
    settings.Connection.UseEncryption = false;
    settings.Connection.Username = "anna";
    settings.Connection.Password = "Gehe1m;";
    fs::create_directories(DataFolder());
    const adrelon::sync::SettingsFile file(DataFolder() + "Adrelon.ini", DataFolder());
    file.Save(settings);

    Program program;
    // Reads gwsim's "ikContact" count from its Show() output, or 0 when the field is absent.
    const auto contacts = [&] {
        std::smatch m;
        const std::string show = gw.Show();
        return std::regex_search(show, m, std::regex("\"ikContact\": (\\d+)")) ? std::stoi(m[1]) : 0;
    };
    // Opens the settings file afresh on each call, because the program writes it from another
    // process.
    const auto watermark = [&] {
        return adrelon::common::TVynIniFile(file.FileName()).ReadInt64("Global", "LastCustomerRowVersion", 0);
    };
    // A stored LastCustomerRowVersion above 0 shows that a run completed without any action in the
    // window.
    ASSERT_TRUE(Eventually([&] { return watermark() > 0; })) << "no run stored its watermarks";
    EXPECT_GT(contacts(), 0);
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    EXPECT_EQ(TempEntries(), 0u);
}

} // namespace
} // namespace adrelon::uitest
