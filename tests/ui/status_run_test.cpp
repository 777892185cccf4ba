// The status popup's texts while a run goes on against gwsim and erpsim, after it, and after
// a run that failed as a whole.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <regex>

#include "app/sync_scheduler.h"
#include "app/vyn_status.h"
#include "common/files.h"
#include "rpc/job_driver.h"
#include "tests/support/erpsim.h"
#include "tests/support/gwsim.h"
#include "tests/ui/scheduler_fakes.h"

namespace adrelon::uitest {
namespace {

class StatusRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { erp_ = StartSmallErp(); }
    static void TearDownTestSuite() { erp_.reset(); }

    void SetUp() override {
        // Each new contact takes a little while, so that the run can be watched.
        gw_ = std::make_unique<adrelon::testing::GwSim>(
            adrelon::testing::GwSimOptions{false,
                                           {"--user", std::string(kSimUser) + ":" + kSimPassword, "--fault",
                                            "delay method=RpcItems.New seconds=0.1"}});
        folder_ = adrelon::common::CreatePrivateTempFolder("adrelon-status-run-test-");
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
        scheduler_->SetSettings(Settings(kSimPassword));
    }
    void TearDown() override {
        scheduler_.reset();
        gw_.reset();
        adrelon::common::DeleteFolder(folder_, true);
    }

    adrelon::sync::AdrelonSettings Settings(const std::string& serverPassword) const {
        return adrelon::uitest::SimulatorSettings(*erp_, *gw_, kSimUser, serverPassword);
    }

    // The user interface thread's loop: jobs polled, queued signals delivered, progress shown.
    void RunUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool timedOut = false;
        adrelon::rpc::JobDriver(jobs_, clients_).RunUntil([&] {
            QCoreApplication::processEvents();
            scheduler_->SyncProgress();
            timedOut = std::chrono::steady_clock::now() > deadline;
            return timedOut || done();
        });
        ASSERT_FALSE(timedOut) << "the scheduler did not get there in time";
    }
    void Fade() {
        for (int step = 0; step < 100 && status_.Fader().isActive(); ++step) status_.FaderTimer();
    }

    static std::unique_ptr<adrelon::testing::ErpSim> erp_;
    std::unique_ptr<adrelon::testing::GwSim> gw_;
    std::string folder_;
    adrelon::common::TVynSimpleThreadManager jobs_;
    adrelon::rpc::TVynRpcClientManager clients_;
    adrelon::app::TVynStatus status_;
    RecordingTray tray_;
    ManualTimer timer_;
    std::unique_ptr<adrelon::app::SyncScheduler> scheduler_;
};
std::unique_ptr<adrelon::testing::ErpSim> StatusRunTest::erp_;

TEST_F(StatusRunTest, DuringARunTheStepAndItsProgressShowAndAfterItWhatItDid) {
    EXPECT_EQ(status_.LastRunText(), "Seit dem Start noch kein Abgleich.");
    scheduler_->SetActive(true);
    std::string step, progress;
    RunUntil([&] {
        if (status_.StatusText() == "Kunden synchronisieren..." && status_.ProgressBarShown()) {
            step = status_.StatusText();
            progress = status_.ProgressText();
            return true;
        }
        return !scheduler_->RunInProgress();
    });
    EXPECT_EQ(step, "Kunden synchronisieren...") << "the customers' step was seen";
    EXPECT_TRUE(std::regex_match(progress, std::regex(R"(\d{1,3}%)"))) << progress;
    EXPECT_EQ(status_.LastRunText(), "Seit dem Start noch kein Abgleich.") << "no run has ended yet";

    RunUntil([&] { return !scheduler_->RunInProgress(); });
    EXPECT_TRUE(std::regex_match(status_.StatusText(), std::regex(R"(Nächster Abgleich: .+ Uhr\.)")))
        << status_.StatusText();
    EXPECT_EQ(status_.ProgressText(), "Noch 60 Sekunden");
    EXPECT_TRUE(status_.ProgressBarShown());
    std::smatch m;
    const std::string last = status_.LastRunText();
    ASSERT_TRUE(std::regex_match(
        last, m,
        std::regex(
            R"(Letzter Abgleich \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d: (\d+) neu, 0 aktualisiert, (\d+) fehlgeschlagen\. (\d+) warten auf Wiederholung\.)")))
        << last;
    ASSERT_TRUE(scheduler_->LastRun().has_value());
    EXPECT_EQ(std::stoi(m[1]), scheduler_->LastRun()->Created);
    EXPECT_EQ(std::stoi(m[1]) + std::stoi(m[2]), 10) << "six customers and four suppliers, each created or failed";
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_EQ(m[3], m[2]) << "every record that failed waits for a retry";
}

TEST_F(StatusRunTest, ARunThatFailsShowsItsErrorOnTheMessagePageAndSaysSo) {
    scheduler_->SetSettings(Settings("falsch"));
    scheduler_->SetActive(true);
    RunUntil([&] { return !scheduler_->RunInProgress(); });
    Fade();
    EXPECT_TRUE(status_.isVisible());
    EXPECT_TRUE(status_.MessagePageShown());
    const std::string message = status_.MessageText();
    EXPECT_EQ(message.rfind("Es ist ein Fehler aufgetreten: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Es ist ein Fehler aufgetreten: ").size()) << "the error's own text follows";
    EXPECT_TRUE(std::regex_match(
        status_.LastRunText(),
        std::regex(R"(Letzter Abgleich .+: mit Fehler abgebrochen, 0 neu, 0 aktualisiert, 0 fehlgeschlagen\.)")))
        << status_.LastRunText();
    EXPECT_TRUE(status_.MessageTime().isActive()) << "the message goes after five seconds";
    status_.MessageTimeTimer();
    Fade();
    EXPECT_FALSE(status_.isVisible());
    EXPECT_FALSE(status_.MessagePageShown());
    EXPECT_EQ(status_.ProgressText(), "Noch 60 Sekunden") << "the countdown to the next attempt goes on";
}

} // namespace
} // namespace adrelon::uitest
