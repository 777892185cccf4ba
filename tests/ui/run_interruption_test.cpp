// A run of the main form against gwsim and erpsim interrupted in its record loop: by sleep and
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

#include "app/sleep_watcher.h"
#include "app/vyn_data.h"
#include "app/vyn_main.h"
#include "common/files.h"
#include "rpc/job_driver.h"
#include "sync/settings.h"
#include "sync/sync_lock.h"
#include "sync/vyn_sync.h"
#include "tests/support/erpsim.h"
#include "tests/support/gwsim.h"
#include "tests/ui/fake_logind.h"
#include "tests/ui/scheduler_fakes.h"
#include "tests/ui/user_environment.h"

namespace adrelon::uitest {
namespace {

// erpsim's 6 customers and 4 suppliers hold 8 that can be read.
constexpr int kReadable = 8;

class RunInterruptionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { erp_ = StartSmallErp(); }
    static void TearDownTestSuite() { erp_.reset(); }

    void SetUp() override {
        // Each new contact takes a little while, so that the run is caught in its record loop.
        gw_ = std::make_unique<adrelon::testing::GwSim>(
            adrelon::testing::GwSimOptions{false,
                                           {"--user", std::string(kSimUser) + ":" + kSimPassword, "--fault",
                                            "delay method=RpcItems.New seconds=0.2"}});
        data_ = std::make_unique<adrelon::app::TVynData>();
        settingsFile_ = adrelon::common::IniFileName("Adrelon");
        folder_ = adrelon::common::FolderOf(settingsFile_) + "/";
        adrelon::sync::AdrelonSettings settings = SimulatorSettings(*erp_, *gw_, kSimUser, kSimPassword);
        settings.Connection.PoolSize = 1; // one New at a time: the run is still busy when interrupted
        adrelon::sync::SettingsFile(settingsFile_, folder_).Save(settings);
        adrelon::app::MainFormContext context;
        context.Jobs = &jobs_;
        context.Clients = &clients_;
        context.Data = data_.get();
        context.Status = &status_;
        context.Tray = &tray_;
        context.Timer = &timer_;
        main_ = std::make_unique<adrelon::app::TVynMain>(context);
    }
    void TearDown() override {
        main_.reset();
        data_.reset();
        gw_.reset();
    }

    const adrelon::app::SyncScheduler& Scheduler() const { return main_->Scheduler(); }

    // The user interface thread's loop: jobs polled, queued signals and D-Bus messages
    // delivered, the progress shown, until done.
    void DriveUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool timedOut = false;
        adrelon::rpc::JobDriver(jobs_, clients_).RunUntil([&] {
            QCoreApplication::processEvents();
            main_->Scheduler().SyncProgress();
            timedOut = std::chrono::steady_clock::now() > deadline;
            return timedOut || done();
        });
        ASSERT_FALSE(timedOut) << "the program did not get there in time";
    }

    // Starts a run and drives it until it has created a few contacts.
    void StartAndCatchInTheRecordLoop() {
        main_->SetActive(true);
        ASSERT_TRUE(Scheduler().RunInProgress());
        DriveUntil([&] { return Contacts() >= 2; });
        ASSERT_TRUE(Scheduler().RunInProgress()) << "the run ended before it could be interrupted";
    }

    int Contacts() const {
        std::smatch m;
        const std::string show = gw_->Show();
        return std::regex_search(show, m, std::regex("\"ikContact\": (\\d+)")) ? std::stoi(m[1]) : 0;
    }
    bool NoServerLocks() const { return gw_->Show().find("\"locks\": []") != std::string::npos; }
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
        EXPECT_FALSE(Scheduler().RunInProgress());
        EXPECT_FALSE(jobs_.HasJobs()) << "the job's thread has ended";
        EXPECT_EQ(clients_.ActiveCount(), 0);
        EXPECT_FALSE(tray_.cycling);
        EXPECT_TRUE(NoServerLocks());
        EXPECT_FALSE(adrelon::sync::SyncLock(settingsFile_).HeldElsewhere()) << "the settings file's run lock is free";
        const int contacts = Contacts();
        EXPECT_LT(contacts, kReadable) << "the run stopped before its end";
        EXPECT_EQ(Logged(), contacts) << "every contact created is in the sync logs";
    }

    // The next run creates the rest, each record once.
    void ExpectTheNextRunCompletesTheImport() {
        DriveUntil([&] { return !Scheduler().RunInProgress(); });
        EXPECT_EQ(Contacts(), kReadable);
        EXPECT_EQ(Logged(), kReadable);
        EXPECT_TRUE(NoServerLocks());
    }

    static std::unique_ptr<adrelon::testing::ErpSim> erp_;
    UserEnvironment environment_;
    std::unique_ptr<adrelon::testing::GwSim> gw_;
    std::unique_ptr<adrelon::app::TVynData> data_;
    std::string settingsFile_, folder_;
    adrelon::common::TVynSimpleThreadManager jobs_;
    adrelon::rpc::TVynRpcClientManager clients_;
    RecordingStatus status_;
    RecordingTray tray_;
    ManualTimer timer_;
    std::unique_ptr<adrelon::app::TVynMain> main_;
};
std::unique_ptr<adrelon::testing::ErpSim> RunInterruptionTest::erp_;

TEST_F(RunInterruptionTest, SleepAndResumeDuringARunStopItAndTheCountdownStartsAgain) {
    FakeLogind logind;
    adrelon::app::SleepWatcher sleep(logind.ProgramBus());
    ASSERT_TRUE(sleep.Connected());
    QObject::connect(&sleep, &adrelon::app::SleepWatcher::Suspending, main_.get(), &adrelon::app::TVynMain::Suspend);
    QObject::connect(&sleep, &adrelon::app::SleepWatcher::Resumed, main_.get(), &adrelon::app::TVynMain::Resume);
    StartAndCatchInTheRecordLoop();

    logind.PrepareForSleep(true);
    DriveUntil([&] { return Scheduler().Resuming(); });
    logind.PrepareForSleep(false);
    DriveUntil([&] { return !Scheduler().Resuming(); });

    ExpectStoppedCleanly();
    EXPECT_TRUE(Scheduler().Active()) << "still active after the resume";
    EXPECT_TRUE(tray_.active);
    EXPECT_EQ(Scheduler().RunsStarted(), 1) << "no run at once after a resume";
    EXPECT_EQ(Scheduler().SecondsLeft(), 60) << "the countdown starts again from the full interval";
    EXPECT_TRUE(timer_.enabled);

    // One run a full interval later, not a burst of them.
    int seconds = 0;
    while (Scheduler().RunsStarted() == 1 && seconds < 120) {
        ASSERT_TRUE(timer_.Fire());
        ++seconds;
    }
    EXPECT_EQ(seconds, 61);
    EXPECT_FALSE(timer_.enabled) << "the countdown waits while the run goes on";
    ExpectTheNextRunCompletesTheImport();
    EXPECT_EQ(Scheduler().RunsStarted(), 2);
}

TEST_F(RunInterruptionTest, SwitchedOffInTheTrayMenuDuringARunItStopsAndOnAgainItCompletes) {
    StartAndCatchInTheRecordLoop();
    main_->dxBBActive->trigger(); // the user unticks "Aktiv"

    EXPECT_FALSE(main_->dxBBActive->isChecked());
    EXPECT_FALSE(Scheduler().Active());
    ExpectStoppedCleanly();
    EXPECT_FALSE(timer_.enabled);
    EXPECT_FALSE(tray_.active);
    EXPECT_EQ(status_.status, "Adrelon ist inaktiv.");
    for (int second = 0; second < 120; ++second) EXPECT_FALSE(timer_.Fire()) << "nothing runs while off";

    // On again at once: one new run, none beside it.
    main_->dxBBActive->trigger();
    EXPECT_TRUE(Scheduler().Active());
    EXPECT_EQ(Scheduler().RunsStarted(), 2);
    main_->dxBBActive->trigger();
    main_->dxBBActive->trigger(); // off and on in quick succession
    EXPECT_EQ(Scheduler().RunsStarted(), 3);
    EXPECT_TRUE(Scheduler().RunInProgress()) << "the last one goes on; the one before it was cancelled and awaited";
    ExpectTheNextRunCompletesTheImport();
}

} // namespace
} // namespace adrelon::uitest
