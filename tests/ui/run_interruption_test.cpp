// A run of the program against gwsim and erpsim interrupted in its record loop: by sleep and
// resume as logind announces them, and by the user switching the synchronisation off in the
// tray menu. The run stops cleanly (no job, no lock on the server or the settings file), every
// contact created so far is in the sync logs, no second run starts beside it, the countdown
// starts again from the full interval, and the next run completes the import with each record
// once.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>

#include "app/program.h"
#include "app/sync_controller.h"
#include "app/system_tray.h"
#include "app/vyn_main.h"
#include "app/vyn_status.h"
#include "common/files.h"
#include "sync/settings.h"
#include "sync/sync_lock.h"
#include "sync/vyn_sync.h"
#include "tests/support/erpsim.h"
#include "tests/support/gwsim.h"
#include "tests/ui/fake_logind.h"
#include "tests/ui/program_fixture.h"
#include "tests/ui/simulators.h"

namespace adrelon::uitest {
namespace {

using State = adrelon::app::SyncController::State;

// erpsim's 6 customers and 4 suppliers hold 8 that can be read.
constexpr int kReadable = 8;

class RunInterruptionTest : public ProgramFixture {
protected:
    static void SetUpTestSuite() { erp_ = StartSmallErp(); }
    static void TearDownTestSuite() { erp_.reset(); }

    void SetUp() override {
        // Each new contact takes a little while, so that the run is caught in its record loop.
        gw_ = std::make_unique<adrelon::testing::GwSim>(
            adrelon::testing::GwSimOptions{false,
                                           {"--user", std::string(kSimUser) + ":" + kSimPassword, "--fault",
                                            "delay method=RpcItems.New seconds=0.2"}});
        folder_ = adrelon::common::FolderOf(SettingsFile()) + "/";
        adrelon::sync::AdrelonSettings settings = SimulatorSettings(*erp_, *gw_, kSimUser, kSimPassword);
        settings.Connection.PoolSize = 1; // one New at a time: the run is still busy when interrupted
        WriteSettings(settings);
    }
    void TearDown() override {
        program_.reset();
        gw_.reset();
    }

    // The user ticks "Aktiv"; the run is caught once it has created a few contacts.
    void StartAndCatchInTheRecordLoop() {
        program_->MainForm().dxBBActive->trigger();
        ASSERT_TRUE(Controller().RunInProgress());
        ASSERT_TRUE(WaitUntil([&] { return StoredContacts(*gw_) >= 2; }));
        ASSERT_TRUE(Controller().RunInProgress()) << "the run ended before it could be interrupted";
    }

    // Mappings in both sync logs, their journals applied.
    int Logged() const {
        int count = 0;
        for (const char* name : {"CustomerSync.log", "SupplierSync.log"}) {
            adrelon::sync::TVynSyncLog log;
            log.LoadFromFile(folder_ + name);
            count += log.Count();
        }
        return count;
    }

    // The run stopped cleanly and lost nothing it had done.
    void ExpectStoppedCleanly() {
        ASSERT_TRUE(UntilRunEnded());
        EXPECT_FALSE(program_->Jobs().HasJobs()) << "the job's thread has ended";
        EXPECT_EQ(program_->Clients().ActiveCount(), 0);
        EXPECT_FALSE(program_->Tray().Cycling());
        EXPECT_TRUE(NoLocks(*gw_));
        EXPECT_FALSE(adrelon::sync::SyncLock(SettingsFile()).HeldElsewhere()) << "the settings file's run lock is free";
        const int contacts = StoredContacts(*gw_);
        EXPECT_LT(contacts, kReadable) << "the run stopped before its end";
        EXPECT_EQ(Logged(), contacts) << "every contact created is in the sync logs";
    }

    // The next run creates the rest, each record once.
    void ExpectTheNextRunCompletesTheImport() {
        ASSERT_TRUE(UntilRunEnded());
        EXPECT_EQ(StoredContacts(*gw_), kReadable);
        EXPECT_EQ(Logged(), kReadable);
        EXPECT_TRUE(NoLocks(*gw_));
    }

    static std::unique_ptr<adrelon::testing::ErpSim> erp_;
    std::unique_ptr<adrelon::testing::GwSim> gw_;
    std::string folder_;
};
std::unique_ptr<adrelon::testing::ErpSim> RunInterruptionTest::erp_;

TEST_F(RunInterruptionTest, SleepAndResumeDuringARunStopItAndTheCountdownStartsAgain) {
    FakeLogind logind;
    adrelon::app::ProgramOptions options;
    options.SleepBus = logind.ProgramBus();
    StartProgram(options);
    StartAndCatchInTheRecordLoop();

    logind.PrepareForSleep(true);
    logind.PrepareForSleep(false);
    ASSERT_TRUE(WaitUntil([&] { return Controller().CurrentState() == State::CountingDown; }));

    ExpectStoppedCleanly();
    EXPECT_TRUE(Controller().Active()) << "still active after the resume";
    EXPECT_NE(program_->Tray().Image(), 0);
    EXPECT_EQ(Controller().RunsStarted(), 1) << "no run at once after a resume";
    EXPECT_EQ(Controller().SecondsLeft(), 60) << "the countdown starts again from the full interval";
    EXPECT_TRUE(Controller().CountdownTimer().isActive());

    // One run a full interval later, not a burst of them.
    int seconds = 0;
    while (Controller().RunsStarted() == 1 && seconds < 120) {
        ASSERT_EQ(Controller().CurrentState(), State::CountingDown);
        Controller().Tick();
        ++seconds;
    }
    EXPECT_EQ(seconds, 61);
    EXPECT_FALSE(Controller().CountdownTimer().isActive()) << "the countdown waits while the run goes on";
    ExpectTheNextRunCompletesTheImport();
    EXPECT_EQ(Controller().RunsStarted(), 2);
}

TEST_F(RunInterruptionTest, SwitchedOffInTheTrayMenuDuringARunItStopsAndOnAgainItCompletes) {
    StartProgram();
    StartAndCatchInTheRecordLoop();
    QAction* active = program_->MainForm().dxBBActive;
    active->trigger(); // the user unticks "Aktiv"

    EXPECT_FALSE(active->isChecked());
    EXPECT_FALSE(Controller().Active());
    EXPECT_EQ(Controller().CurrentState(), State::Stopping) << "switching off returns at once";
    ExpectStoppedCleanly();
    EXPECT_EQ(Controller().CurrentState(), State::Inactive);
    EXPECT_EQ(program_->Tray().Image(), 0);
    EXPECT_EQ(program_->Popup().StatusText(), "Adrelon ist inaktiv.");
    for (int second = 0; second < 120; ++second) Controller().Tick();
    EXPECT_EQ(Controller().RunsStarted(), 1) << "nothing runs while off";

    // On again at once: one new run, none beside it.
    active->trigger();
    EXPECT_TRUE(Controller().Active());
    EXPECT_EQ(Controller().RunsStarted(), 2);
    active->trigger();
    active->trigger(); // off and on in quick succession
    EXPECT_TRUE(active->isChecked());
    EXPECT_EQ(Controller().RunsStarted(), 2) << "the stopping run ends first";
    ASSERT_TRUE(WaitUntil([&] { return Controller().RunsStarted() == 3; })) << "then the next one starts at once";
    ExpectTheNextRunCompletesTheImport();
    EXPECT_EQ(Controller().RunsStarted(), 3);
}

} // namespace
} // namespace adrelon::uitest
