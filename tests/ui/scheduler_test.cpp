// The scheduler of the main form against gwsim and erpsim: a run at activation, the next one
// a full interval after the last ended (on the test's clock), nothing while inactive, one run
// at a time, deactivation during a run, the resume rule, per-record errors through the queued
// signal, and a run that fails as a whole.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <memory>
#include <regex>
#include <unistd.h>

#include "app/sync_scheduler.h"
#include "common/files.h"
#include "common/vyn_inifile.h"
#include "rpc/job_driver.h"
#include "sync/sync_lock.h"
#include "tests/support/erpsim.h"
#include "tests/support/free_port.h"
#include "tests/support/gwsim.h"
#include "tests/ui/scheduler_fakes.h"
#include "ui/job_pump.h"

namespace adrelon::uitest {
namespace {

class SchedulerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { erp_ = StartSmallErp(); }
    static void TearDownTestSuite() { erp_.reset(); }

    void SetUp() override {
        gw_ = std::make_unique<adrelon::testing::GwSim>(
            adrelon::testing::GwSimOptions{false, {"--user", std::string(kSimUser) + ":" + kSimPassword}});
        folder_ = adrelon::common::CreatePrivateTempFolder("adrelon-scheduler-test-");
        adrelon::app::SchedulerContext context;
        context.Jobs = &jobs_;
        context.Clients = &clients_;
        context.Status = &status_;
        context.Tray = &tray_;
        context.Timer = &timer_;
        context.SettingsFileName = folder_ + "Adrelon.ini";
        context.KeyFolder = folder_;
        context.DataFolder = folder_;
        context.TransferFolder = folder_;
        context.InstanceId = "0123456789ABCDEF0123456789ABCDEF";
        scheduler_ = std::make_unique<adrelon::app::SyncScheduler>(context);
        scheduler_->SetSettings(Settings());
    }

    void TearDown() override {
        scheduler_.reset();
        gw_.reset();
        adrelon::common::DeleteFolder(folder_, true);
    }

    // One call at a time: over several connections the customers' step can end within one
    // poll, and the tests watch the steps a run shows.
    adrelon::sync::AdrelonSettings Settings() const {
        adrelon::sync::AdrelonSettings settings = SimulatorSettings(*erp_, *gw_, kSimUser, kSimPassword);
        settings.Connection.PoolSize = 1;
        return settings;
    }

    // The user interface thread's loop: the jobs polled (as the 100 ms timer does), queued
    // signals delivered, the progress shown, until done.
    void RunUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(120)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool timedOut = false;
        adrelon::rpc::JobDriver(jobs_, clients_).RunUntil([&] {
            QCoreApplication::processEvents();
            scheduler_->SyncProgress();
            timedOut = std::chrono::steady_clock::now() > deadline;
            return timedOut || done();
        });
        ASSERT_FALSE(timedOut) << "the scheduler did not get there in time";
    }
    void UntilRunEnded() {
        RunUntil([&] { return !scheduler_->RunInProgress(); });
    }

    int Contacts() const {
        std::smatch m;
        const std::string show = gw_->Show();
        return std::regex_search(show, m, std::regex("\"ikContact\": (\\d+)")) ? std::stoi(m[1]) : 0;
    }
    bool NoLocks() const { return gw_->Show().find("\"locks\": []") != std::string::npos; }
    int64_t StoredWatermark(const char* key) const {
        return adrelon::common::TVynIniFile(folder_ + "Adrelon.ini").ReadInt64("Global", key, -1);
    }

    static std::unique_ptr<adrelon::testing::ErpSim> erp_;
    std::unique_ptr<adrelon::testing::GwSim> gw_;
    std::string folder_;
    adrelon::common::TVynSimpleThreadManager jobs_;
    adrelon::rpc::TVynRpcClientManager clients_;
    RecordingStatus status_;
    RecordingTray tray_;
    ManualTimer timer_;
    std::unique_ptr<adrelon::app::SyncScheduler> scheduler_;
};

std::unique_ptr<adrelon::testing::ErpSim> SchedulerTest::erp_;

TEST_F(SchedulerTest, ActivationRunsAtOnceAndTheNextRunComesAFullIntervalAfterTheEnd) {
    scheduler_->SetActive(true);
    EXPECT_TRUE(scheduler_->RunInProgress()) << "activation starts a run at once";
    EXPECT_EQ(status_.states.front(), "Initialisiere...");
    EXPECT_FALSE(timer_.enabled) << "no countdown while a run is under way";
    EXPECT_TRUE(tray_.active);
    EXPECT_TRUE(tray_.cycling);
    UntilRunEnded();

    // erpsim's demo data holds records that cannot be read: each is shown and passed.
    const int contacts = Contacts();
    EXPECT_GT(contacts, 5);
    RunUntil([&] { return static_cast<int>(status_.messages.size()) == 10 - contacts; }, std::chrono::seconds(5));
    EXPECT_FALSE(tray_.cycling);
    // The watermarks reached are in the settings file and in the working copy.
    const int64_t customers = StoredWatermark("LastCustomerRowVersion");
    EXPECT_GT(customers, 0);
    EXPECT_GT(StoredWatermark("LastSupplierRowVersion"), 0);
    EXPECT_EQ(scheduler_->Settings().Global.LastCustomerRowVersion, customers);
    // The countdown of one minute starts from the run's end.
    EXPECT_TRUE(timer_.enabled);
    EXPECT_EQ(scheduler_->SecondsLeft(), 60);
    EXPECT_EQ(status_.progressText, "Noch 60 Sekunden");
    EXPECT_EQ(status_.status.rfind("Nächster Abgleich: ", 0), 0u) << status_.status;
    EXPECT_EQ(status_.max, 60);

    for (int second = 1; second <= 60; ++second) {
        ASSERT_TRUE(timer_.Fire());
        EXPECT_EQ(scheduler_->RunsStarted(), 1) << "no run before the interval is over, tick " << second;
    }
    EXPECT_EQ(status_.progressText, "Noch 0 Sekunden");
    EXPECT_EQ(status_.position, 60);
    ASSERT_TRUE(timer_.Fire());
    EXPECT_EQ(scheduler_->RunsStarted(), 2) << "the tick after the one that showed 0 seconds starts the run";
    UntilRunEnded();
    EXPECT_EQ(Contacts(), contacts) << "the second run finds nothing new";
}

TEST_F(SchedulerTest, TheUserInterfaceThreadsTimersDriveARunAndShowItsSteps) {
    adrelon::ui::JobPump pump(jobs_, clients_);
    pump.AddPollListener([this] { scheduler_->SyncProgress(); });
    QEventLoop loop;
    QObject::connect(scheduler_.get(), &adrelon::app::SyncScheduler::RunEnded, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, [&loop] { loop.exit(1); });
    scheduler_->SetActive(true);
    ASSERT_EQ(loop.exec(), 0) << "the run did not end";
    std::vector<std::string> steps;
    for (const std::string& status : status_.statuses)
        if (status.size() > 3 && status.substr(status.size() - 3) == "...") steps.push_back(status);
    const std::vector<std::string> expected = {"Initialisiere...", "Benutzerinformationen aktualisieren...",
                                               "Benutzerdefinierte Felder aktualisieren...",
                                               "Lieferanten synchronisieren...", "Kunden synchronisieren..."};
    // A step shorter than one poll may go unseen; those seen come in the run's order.
    size_t next = 0;
    for (const std::string& step : steps) {
        while (next < expected.size() && expected[next] != step) ++next;
        ASSERT_LT(next, expected.size()) << step << " out of order";
    }
    EXPECT_EQ(steps.front(), "Initialisiere...");
    EXPECT_GE(next, 3u) << "a synchronisation step was shown";
    // The last step, the customers', may be shorter than a poll too: that it ran shows in its
    // stored watermark.
    EXPECT_GT(StoredWatermark("LastCustomerRowVersion"), 0);
    EXPECT_EQ(status_.status.rfind("Nächster Abgleich: ", 0), 0u);
}

TEST_F(SchedulerTest, NothingRunsWhileInactive) {
    for (int second = 0; second < 120; ++second) EXPECT_FALSE(timer_.Fire());
    EXPECT_EQ(scheduler_->RunsStarted(), 0);
    EXPECT_FALSE(jobs_.HasJobs());
}

TEST_F(SchedulerTest, OnlyOneRunAtATime) {
    scheduler_->SetActive(true);
    scheduler_->SetActive(true); // a second activation in quick succession
    scheduler_->StartRun();
    EXPECT_EQ(scheduler_->RunsStarted(), 1);
    UntilRunEnded();
    RunUntil([&] { return !jobs_.HasJobs(); });
    EXPECT_EQ(scheduler_->RunsStarted(), 1);
}

TEST_F(SchedulerTest, DeactivationDuringARunCancelsItAndWaitsLeavingNothingLocked) {
    gw_->Ctl("fault delay seconds=0.3 method=RpcItems.New");
    scheduler_->SetActive(true);
    // Deactivate once the run is in its record loops (each record takes 0.3 s on the server).
    RunUntil([&] {
        return status_.status == "Lieferanten synchronisieren..." || status_.status == "Kunden synchronisieren...";
    });
    ASSERT_TRUE(scheduler_->RunInProgress());
    scheduler_->SetActive(false);

    EXPECT_FALSE(scheduler_->RunInProgress());
    EXPECT_FALSE(jobs_.HasJobs()) << "the job's thread has ended";
    EXPECT_EQ(clients_.ActiveCount(), 0);
    EXPECT_FALSE(timer_.enabled);
    EXPECT_FALSE(tray_.active);
    EXPECT_EQ(status_.status, "Adrelon ist inaktiv.");
    EXPECT_TRUE(NoLocks());
    const int before = Contacts();
    EXPECT_LT(before, 8) << "the run stopped before its end";
    // What the run did is remembered: the next run goes on from there.
    EXPECT_GE(StoredWatermark("LastSupplierRowVersion"), 0);
    gw_->Ctl("clear");
    scheduler_->SetActive(true);
    UntilRunEnded();
    EXPECT_EQ(Contacts(), 8) << "the next run creates the rest, no duplicates (" << before << " before)";
}

TEST_F(SchedulerTest, AResumeRestartsTheCountdownWithoutARun) {
    adrelon::sync::AdrelonSettings settings = Settings();
    settings.Global.Interval = 2;
    scheduler_->SetSettings(settings);
    scheduler_->SetActive(true);
    UntilRunEnded();
    timer_.Fire();
    timer_.Fire();

    // What the main form does on resume while active: off, on again, while resuming.
    scheduler_->SetResuming(true);
    scheduler_->SetActive(false);
    scheduler_->SetActive(true);
    scheduler_->SetResuming(false);
    EXPECT_FALSE(scheduler_->RunInProgress()) << "no run at once after a resume";
    EXPECT_EQ(scheduler_->RunsStarted(), 1);
    EXPECT_EQ(scheduler_->SecondsLeft(), 120);
    EXPECT_EQ(status_.progressText, "Noch 2 Minuten") << "the activation after a resume shows minutes from 120 on";
    EXPECT_EQ(status_.status.rfind("Nächster Abgleich: ", 0), 0u);
    EXPECT_TRUE(timer_.enabled);
    timer_.Fire();
    EXPECT_EQ(status_.progressText, "Noch 119 Sekunden");
    for (int second = 0; second < 119; ++second) timer_.Fire();
    EXPECT_EQ(scheduler_->RunsStarted(), 1);
    timer_.Fire();
    EXPECT_EQ(scheduler_->RunsStarted(), 2);
    UntilRunEnded();
}

TEST_F(SchedulerTest, ARecordErrorIsShownWithItsTextAndTheRunGoesOn) {
    gw_->Ctl("fault error method=RpcItems.New code=1500 message=Kaputt times=1");
    scheduler_->SetActive(true);
    UntilRunEnded();
    // Two records of erpsim's demo data are unreadable; the server refuses one more.
    RunUntil([&] { return status_.messages.size() == 3u; }, std::chrono::seconds(5));
    const std::string prefix = "Es ist ein Fehler aufgetreten: ";
    int refused = 0;
    for (const std::string& message : status_.messages) {
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        if (message.find("Kaputt") != std::string::npos) ++refused;
    }
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(prefix + scheduler_->LastErrorText(), status_.messages.back());
    EXPECT_EQ(Contacts(), 7) << "the other records were stored";
    EXPECT_TRUE(scheduler_->Active());
}

TEST_F(SchedulerTest, ErrorsOfARunOfAnEarlierActivationAreNotShown) {
    gw_->Ctl("fault error method=RpcItems.New code=1500 message=Kaputt times=2");
    scheduler_->SetActive(true);
    // The run ends while the queued error signals wait undelivered.
    adrelon::rpc::JobDriver(jobs_, clients_).RunUntil([&] { return !scheduler_->RunInProgress(); });
    scheduler_->SetResuming(true);
    scheduler_->SetActive(false);
    scheduler_->SetActive(true);
    scheduler_->SetResuming(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(status_.messages.empty());
}

TEST_F(SchedulerTest, ARunThatFailsIsShownAndTriedAgainAfterAFullInterval) {
    adrelon::sync::AdrelonSettings settings = Settings();
    settings.Database.Port = adrelon::testing::FreePort();
    settings.Database.LoginTimeoutSeconds = 2;
    scheduler_->SetSettings(settings);
    scheduler_->SetActive(true);
    UntilRunEnded();
    ASSERT_EQ(status_.messages.size(), 1u);
    EXPECT_EQ(status_.messages[0].rfind("Es ist ein Fehler aufgetreten: ", 0), 0u) << status_.messages[0];
    EXPECT_FALSE(scheduler_->LastErrorText().empty());
    EXPECT_TRUE(scheduler_->Active()) << "errors never switch the program off";
    EXPECT_TRUE(timer_.enabled);
    EXPECT_EQ(scheduler_->SecondsLeft(), 60);
    for (int second = 0; second <= 60; ++second) timer_.Fire();
    EXPECT_EQ(scheduler_->RunsStarted(), 2);
    UntilRunEnded();
}

TEST_F(SchedulerTest, NoRunWhileAnotherProgramSynchronisesTheSameSettings) {
    adrelon::sync::SyncLock other(folder_ + "Adrelon.ini"); // as adrelon-sync holds it
    ASSERT_TRUE(other.TryLock());
    scheduler_->SetActive(true);
    EXPECT_FALSE(scheduler_->RunInProgress());
    EXPECT_EQ(scheduler_->RunsStarted(), 0);
    ASSERT_EQ(status_.messages.size(), 1u);
    EXPECT_NE(status_.messages[0].find("(Prozess " + std::to_string(::getpid()) + ")"), std::string::npos)
        << status_.messages[0];
    EXPECT_TRUE(timer_.enabled) << "the next attempt comes after a full interval";
    EXPECT_EQ(scheduler_->SecondsLeft(), 60);

    other.Unlock();
    for (int second = 0; second <= 60; ++second) timer_.Fire();
    ASSERT_TRUE(scheduler_->RunInProgress());
    adrelon::sync::SyncLock third(folder_ + "Adrelon.ini");
    EXPECT_FALSE(third.TryLock()) << "the desktop program's run holds the lock";
    UntilRunEnded();
    EXPECT_GT(Contacts(), 0);
    EXPECT_TRUE(third.TryLock()) << "the lock went with the run";
}

TEST_F(SchedulerTest, NoErrorIsShownAfterDeactivation) {
    scheduler_->ShowSyncError("Kaputt");
    EXPECT_TRUE(status_.messages.empty());
}

} // namespace
} // namespace adrelon::uitest
