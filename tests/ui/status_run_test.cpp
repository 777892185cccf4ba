// The status popup's texts while a run goes on against gwsim and erpsim, after it, and after
// a run that failed as a whole.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>

#include "app/last_run.h"
#include "app/program.h"
#include "app/status_presenter.h"
#include "app/sync_controller.h"
#include "app/vyn_main.h"
#include "app/vyn_status.h"
#include "common/files.h"
#include "tests/support/erpsim.h"
#include "tests/support/gwsim.h"
#include "tests/ui/program_fixture.h"
#include "tests/ui/simulators.h"

namespace adrelon::uitest {
namespace {

// Runs the program against an erpsim started once per suite and a fresh gwsim per test, whose
// RpcItems.New calls each wait 0.1 seconds so that the popup's step and progress can be caught
// mid-run. StartWith writes settings naming both simulators and the given server password, then
// starts the program and keeps its popup, so it must come before popup_ is used. A wrong password
// makes the whole run fail. Fade drives the popup's fade by hand instead of waiting on it. The
// last test needs no program: it builds a bare popup and StatusPresenter with a fixed clock.
class StatusRunTest : public ProgramFixture {
protected:
    static void SetUpTestSuite() { erp_ = StartSmallErp(); }
    static void TearDownTestSuite() { erp_.reset(); }

    void SetUp() override {
        // Each new contact takes a little while, so that the run can be watched.
        gw_ = std::make_unique<adrelon::testing::GwSim>(
            adrelon::testing::GwSimOptions{false,
                                           {"--user", std::string(kSimUser) + ":" + kSimPassword, "--fault",
                                            "delay method=RpcItems.New seconds=0.1"}});
    }
    // The program is reset before the gateway simulator, so it is not left talking to a simulator
    // that has already stopped.
    void TearDown() override {
        program_.reset();
        gw_.reset();
    }

    // The settings are written before StartProgram, so the program reads them when it starts.
    void StartWith(const std::string& serverPassword) {
        WriteSettings(adrelon::uitest::SimulatorSettings(*erp_, *gw_, kSimUser, serverPassword));
        StartProgram();
        popup_ = &program_->Popup();
    }
    // Ticks the fade timer by hand while it runs, at most 100 times, so a fade that never ends
    // cannot hang the test; with no fade running it does nothing.
    void Fade() {
        for (int step = 0; step < 100 && popup_->Fader().isActive(); ++step) popup_->FaderTimer();
    }

    static std::unique_ptr<adrelon::testing::ErpSim> erp_;
    std::unique_ptr<adrelon::testing::GwSim> gw_;
    // Null until StartWith; it points into program_ and is left dangling once TearDown resets the
    // program.
    adrelon::app::TVynStatus* popup_ = nullptr;
};
std::unique_ptr<adrelon::testing::ErpSim> StatusRunTest::erp_;

TEST_F(StatusRunTest, DuringARunTheStepAndItsProgressShowAndAfterItWhatItDid) {
    StartWith(kSimPassword);
    adrelon::app::TVynStatus& status_ = *popup_;
    EXPECT_EQ(status_.LastRunText(), "Seit dem Start noch kein Abgleich.");
    program_->MainForm().dxBBActive->trigger();
    // The step text is set at once by the trigger, before the event loop runs.
    EXPECT_EQ(status_.StatusText(), "Initialisiere...");
    std::string step, progress;
    // Records the first sample in which the customers' step shows with its bar. It also stops once
    // no run is in progress, so a step that went by unseen fails the EXPECTs below instead of
    // timing out.
    ASSERT_TRUE(WaitUntil([&] {
        if (status_.StatusText() == "Kunden synchronisieren..." && status_.ProgressBarShown()) {
            step = status_.StatusText();
            progress = status_.ProgressText();
            return true;
        }
        return !Controller().RunInProgress();
    }));
    EXPECT_EQ(step, "Kunden synchronisieren...") << "the customers' step was seen";
    // One to three digits and a percent sign, e.g. "7%" or "100%".
    EXPECT_TRUE(std::regex_match(progress, std::regex(R"(\d{1,3}%)"))) << progress;
    EXPECT_EQ(status_.LastRunText(), "Seit dem Start noch kein Abgleich.") << "no run has ended yet";

    ASSERT_TRUE(UntilRunEnded());
    EXPECT_TRUE(std::regex_match(status_.StatusText(), std::regex(R"(Nächster Abgleich: .+ Uhr\.)")))
        << status_.StatusText();
    EXPECT_EQ(status_.ProgressText(), "Noch 60 Sekunden");
    EXPECT_TRUE(status_.ProgressBarShown());
    std::smatch m;
    const std::string last = status_.LastRunText();
    // The groups are m[1] created, m[2] failed, m[3] with lost text and m[4] waiting for a retry.
    ASSERT_TRUE(std::regex_match(
        last, m,
        std::regex(
            R"(Letzter Abgleich \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d: (\d+) neu, 0 aktualisiert, (\d+) fehlgeschlagen\. (\d+) mit Zeichen, die RPCP nicht überträgt\. (\d+) warten auf Wiederholung\.)")))
        << last;
    ASSERT_TRUE(Controller().LastRun().has_value());
    EXPECT_EQ(std::stoi(m[1]), Controller().LastRun()->Created());
    // E.g. 8 created and 2 failed make the 10 contacts.
    EXPECT_EQ(std::stoi(m[1]) + std::stoi(m[2]), 10) << "six customers and four suppliers, each created or failed";
    EXPECT_GT(std::stoi(m[1]), 0);
    EXPECT_EQ(std::stoi(m[3]), Controller().LastRun()->TextLostCount()) << "the Polish names arrive with \"?\"";
    EXPECT_GT(std::stoi(m[3]), 0);
    EXPECT_EQ(m[4], m[2]) << "every record that failed waits for a retry";
}

TEST_F(StatusRunTest, ARunThatFailsShowsItsErrorOnTheMessagePageAndSaysSo) {
    StartWith("falsch");
    adrelon::app::TVynStatus& status_ = *popup_;
    program_->MainForm().dxBBActive->trigger();
    ASSERT_TRUE(UntilRunEnded());
    // The fade is finished first, so the visibility below is the final one.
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
    // Calls the message timer's handler directly instead of waiting for it to fire.
    status_.MessageTimeTimer();
    Fade();
    // Equality covers both modes: a popup must be hidden, and a status window must still be shown.
    EXPECT_EQ(status_.isVisible(), status_.IsWindowMode()) << "a popup goes; the window shown without a tray stays";
    EXPECT_FALSE(status_.MessagePageShown());
    EXPECT_EQ(status_.ProgressText(), "Noch 60 Sekunden") << "the countdown to the next attempt goes on";
}

// Notes on text RPCP cannot carry are no errors, and a first import may name hundreds: the
// popup shows the first of a run without the error's words, the last-run texts count them all.
TEST(StatusPresenterTest, TextLostIsShownOncePerRunAndCountedAfterIt) {
    using adrelon::sync::RecordProblem;
    adrelon::app::TVynStatus popup;
    // A fixed clock, so the texts do not depend on when the test runs.
    adrelon::app::StatusPresenter presenter(popup, [] { return adrelon::common::TDateTime(46000.5); });
    const auto note = [](int32_t key, RecordProblem problem) {
        return adrelon::sync::RecordFailure{adrelon::sync::ContactKind::Customer, key,
                                            "Kunde " + std::to_string(key) + ": Notiz", problem};
    };
    // Each run begins with State::Running, which lets the next note show again. In run 1, key 2
    // replaces key 1, while key 5 never shows.
    for (int run = 0; run < 2; ++run) {
        presenter.ShowState(adrelon::app::SyncController::State::Running);
        presenter.ShowRecordFailure(note(1 + run, RecordProblem::TextLost));
        EXPECT_EQ(popup.MessageText(), "Kunde " + std::to_string(1 + run) + ": Notiz") << "run " << run;
        presenter.ShowRecordFailure(note(5, RecordProblem::TextLost));
        EXPECT_EQ(popup.MessageText(), "Kunde " + std::to_string(1 + run) + ": Notiz") << "one note a run";
    }
    presenter.ShowRecordFailure(note(7, RecordProblem::Failed));
    EXPECT_EQ(popup.MessageText(), "Es ist ein Fehler aufgetreten: Kunde 7: Notiz") << "a failure still shows";
    // The status the user opened from the icon stays; a record's message does not replace it.
    popup.FadeOut();
    for (int step = 0; step < 100 && popup.Fader().isActive(); ++step) popup.FaderTimer();
    popup.Toggle();
    for (int step = 0; step < 100 && popup.Fader().isActive(); ++step) popup.FaderTimer();
    ASSERT_TRUE(popup.isVisible());
    // A failure that arrives while the user's status is open does not switch to the message page.
    presenter.ShowRecordFailure(note(8, RecordProblem::Failed));
    EXPECT_FALSE(popup.MessagePageShown());

    adrelon::sync::RunSummary summary;
    summary.Outcome = adrelon::sync::SyncOutcome::Finished;
    summary.Customers.Created = 3;
    // Two notes with lost text give the count of 2 in both texts, though the popup showed only one
    // a run.
    summary.Customers.TextLost = {note(1, RecordProblem::TextLost), note(5, RecordProblem::TextLost)};
    EXPECT_NE(adrelon::app::LastRunText(summary).find("2 mit Zeichen, die RPCP nicht überträgt."), std::string::npos)
        << adrelon::app::LastRunText(summary);
    const std::vector<std::string> lines = adrelon::app::LastRunLines(summary);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Mit Zeichen gespeichert, die RPCP nicht überträgt (als \"?\"): 2"),
              lines.end());
}

} // namespace
} // namespace adrelon::uitest
