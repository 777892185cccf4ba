// The synchronisation controller against gwsim and erpsim: its states and signals for each
// sequence of events, the countdown, one run at a time, record failures, a run refused while
// another program synchronises, and a stop that never makes the user interface thread wait.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/job_bridge.h"
#include "app/sync_controller.h"
#include "common/files.h"
#include "sync/sync_lock.h"
#include "tests/support/erpsim.h"
#include "tests/support/free_port.h"
#include "tests/support/gwsim.h"
#include "tests/ui/program_fixture.h"
#include "tests/ui/simulators.h"

namespace adrelon::uitest {
namespace {

using adrelon::app::SyncController;
using State = SyncController::State;
using adrelon::sync::SyncOutcome;

// Each test gets its own gwsim, private temp folder, job bridge and controller. erpsim is shared
// by the whole suite.
class ControllerTest : public ::testing::Test {
protected:
    // erpsim starts once per suite and is held in a static, which is defined below the class.
    static void SetUpTestSuite() { erp_ = StartSmallErp(); }
    static void TearDownTestSuite() { erp_.reset(); }

    void SetUp() override {
        gw_ = std::make_unique<adrelon::testing::GwSim>(
            adrelon::testing::GwSimOptions{false, {"--user", std::string(kSimUser) + ":" + kSimPassword}});
        // The one temp folder holds the settings file and serves as the key, data and transfer
        // folder.
        folder_ = adrelon::common::CreatePrivateTempFolder("adrelon-controller-test-");
        // The bridge is built before the controller over the same job and client managers.
        // TearDown destroys it after the controller.
        bridge_ = std::make_unique<adrelon::app::JobBridge>(jobs_, clients_);
        adrelon::app::SyncControllerContext context;
        context.Jobs = &jobs_;
        context.Clients = &clients_;
        context.SettingsFileName = folder_ + "Adrelon.ini";
        context.KeyFolder = folder_;
        context.DataFolder = folder_;
        context.TransferFolder = folder_;
        context.InstanceId = "0123456789ABCDEF0123456789ABCDEF";
        controller_ = std::make_unique<SyncController>(context);
        controller_->SetSettings(Settings());
        // The spies start after SetSettings, so they record only what the test's own calls cause.
        states_ = std::make_unique<QSignalSpy>(controller_.get(), &SyncController::stateChanged);
        runs_ = std::make_unique<QSignalSpy>(controller_.get(), &SyncController::runEnded);
    }

    // The spies go before the controller they watch, and the folder is deleted only once the
    // controller, bridge and simulator using it are gone.
    void TearDown() override {
        states_.reset();
        runs_.reset();
        controller_.reset();
        bridge_.reset();
        gw_.reset();
        adrelon::common::DeleteFolder(folder_, true);
    }

    // One call at a time, so that a slow server makes a slow run.
    adrelon::sync::AdrelonSettings Settings() const {
        adrelon::sync::AdrelonSettings settings = SimulatorSettings(*erp_, *gw_, kSimUser, kSimPassword);
        settings.Connection.PoolSize = 1;
        return settings;
    }

    std::vector<State> States() const {
        std::vector<State> states;
        for (const QList<QVariant>& args : *states_) states.push_back(args.at(0).value<State>());
        return states;
    }
    std::vector<SyncOutcome> Outcomes() const {
        std::vector<SyncOutcome> outcomes;
        for (const QList<QVariant>& args : *runs_)
            outcomes.push_back(args.at(0).value<adrelon::sync::RunSummary>().Outcome);
        return outcomes;
    }
    // Waits for the next runEnded after the ones seen so far.
    bool NextRunEnd(int seen) {
        // seen is the number of runEnded signals already counted; for example, NextRunEnd(1)
        // returns once a second one has arrived.
        return WaitUntil([&] { return runs_->count() > seen; });
    }
    // Waits until the run sends records (its supplier or customer step).
    bool InRecordStep() {
        return WaitUntil([&] {
            const std::string step = controller_->Progress().Step;
            return step == "Lieferanten synchronisieren..." || step == "Kunden synchronisieren...";
        });
    }

    static std::unique_ptr<adrelon::testing::ErpSim> erp_;
    std::unique_ptr<adrelon::testing::GwSim> gw_;
    std::string folder_;
    adrelon::rpc::TVynRpcClientManager clients_;
    adrelon::common::TVynSimpleThreadManager jobs_;
    std::unique_ptr<adrelon::app::JobBridge> bridge_;
    std::unique_ptr<SyncController> controller_;
    std::unique_ptr<QSignalSpy> states_;
    std::unique_ptr<QSignalSpy> runs_;
};

std::unique_ptr<adrelon::testing::ErpSim> ControllerTest::erp_;

// The signalled records that failed (not the notes about records stored).
int Failures(const QSignalSpy& spy) {
    int failed = 0;
    for (const QList<QVariant>& args : spy)
        if (args.at(0).value<adrelon::sync::RecordFailure>().Problem == adrelon::sync::RecordProblem::Failed) ++failed;
    return failed;
}

// ----- the state machine ---------------------------------------------------------------------

enum class Server {
    Answers, // every call answered at once
    Slow,    // each new contact takes 0.3 s: a run lasts seconds
    Absent,  // nobody listens: a run fails at once
};

// The test below turns each event into controller calls or waits, in the order the case lists
// them.
enum class Event {
    Activate,
    Deactivate,
    Tick,     // one second
    Interval, // the sixty seconds of the interval, no run among them
    InStep,   // (wait) the run sends records
    RunEnds,  // (wait) the next runEnded
    Resume,   // the system slept and woke up
    Exit,     // ShutDown
};

// One row of the state table: which server, the events in order, and what should have been
// signalled afterwards.
struct StateCase {
    const char* name;
    Server server;
    std::vector<Event> events;
    std::vector<State> states;     // stateChanged, in order
    std::vector<SyncOutcome> runs; // runEnded, in order
    int secondsLeft;               // afterwards; -1: not checked
    bool shutDown;                 // shutDownFinished came
};

class ControllerStateTest : public ControllerTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ControllerStateTest, EventsLeadToTheirStatesAndSignals) {
    const StateCase& c = GetParam();
    adrelon::sync::AdrelonSettings settings = Settings();
    // The delay applies to every RpcItems.New, so with a pool of one the run lasts long enough for
    // events to land during it.
    if (c.server == Server::Slow) gw_->Ctl("fault delay seconds=0.3 method=RpcItems.New");
    // The settings point at a port that FreePort reports as unused, so each connection fails.
    if (c.server == Server::Absent) settings.Connection.Port = adrelon::testing::FreePort();
    controller_->SetSettings(settings);
    // This spy starts after the second SetSettings, so it counts only the shutDownFinished caused
    // by Exit.
    QSignalSpy shutDown(controller_.get(), &SyncController::shutDownFinished);

    for (const Event event : c.events) {
        switch (event) {
        case Event::Activate: controller_->SetActive(true); break;
        case Event::Deactivate: controller_->SetActive(false); break;
        case Event::Tick: controller_->Tick(); break;
        // Sixty ticks must each leave RunsStarted unchanged. A Tick after them is the sixty-first
        // and starts the next run, as TheTickAfterTheIntervalRuns expects.
        case Event::Interval: {
            const int runs = controller_->RunsStarted();
            for (int second = 0; second < 60; ++second) {
                controller_->Tick();
                ASSERT_EQ(controller_->RunsStarted(), runs) << "a run before the interval was over, second " << second;
            }
            break;
        }
        case Event::InStep: ASSERT_TRUE(InRecordStep()); break;
        // It passes the current count, so it waits for a run end that has not been seen yet.
        case Event::RunEnds: ASSERT_TRUE(NextRunEnd(runs_->count())) << "the run did not end"; break;
        case Event::Resume:
            // Suspend followed at once by Resume stands for the machine sleeping and waking.
            controller_->Suspend();
            controller_->Resume();
            break;
        case Event::Exit: controller_->ShutDown(); break;
        }
    }
    EXPECT_EQ(States(), c.states);
    EXPECT_EQ(Outcomes(), c.runs);
    // Every run that started must have ended with exactly one runEnded.
    EXPECT_EQ(controller_->RunsStarted(), static_cast<int>(c.runs.size()));
    if (c.secondsLeft >= 0) EXPECT_EQ(controller_->SecondsLeft(), c.secondsLeft);
    // The countdown timer runs exactly while the state is CountingDown, in every case.
    EXPECT_EQ(controller_->CountdownTimer().isActive(), controller_->CurrentState() == State::CountingDown);
    EXPECT_EQ(shutDown.count(), c.shutDown ? 1 : 0);
    // Locks are checked only when no run is still going; a running run may hold them.
    if (!controller_->RunInProgress()) EXPECT_TRUE(NoLocks(*gw_)) << "a stopped run leaves nothing locked";
}

// With a server that answers, a run ends RecordsFailed because erpsim's demo data has two
// unreadable records. In AResumeRestartsTheCountdown, two ticks would leave 58 seconds, and the
// resume brings the countdown back to 60. In OnAgainWhileStopping, Stopping leads straight to
// Running with no Inactive in between, and two runs end.
const StateCase kStateCases[] = {
    {"ActivationRunsAtOnceThenCountsDown",
     Server::Answers,
     {Event::Activate, Event::RunEnds},
     {State::Running, State::CountingDown},
     {SyncOutcome::RecordsFailed},
     60,
     false},
    {"AFailedRunCountsDownAgain",
     Server::Absent,
     {Event::Activate, Event::RunEnds},
     {State::Running, State::CountingDown},
     {SyncOutcome::Failed},
     60,
     false},
    {"TheTickAfterTheIntervalRuns",
     Server::Absent,
     {Event::Activate, Event::RunEnds, Event::Interval, Event::Tick, Event::RunEnds},
     {State::Running, State::CountingDown, State::Running, State::CountingDown},
     {SyncOutcome::Failed, SyncOutcome::Failed},
     60,
     false},
    {"DeactivationStopsTheRun",
     Server::Slow,
     {Event::Activate, Event::InStep, Event::Deactivate, Event::RunEnds},
     {State::Running, State::Stopping, State::Inactive},
     {SyncOutcome::Interrupted},
     -1,
     false},
    {"OnAgainWhileStoppingRunsOnceStopped",
     Server::Slow,
     {Event::Activate, Event::InStep, Event::Deactivate, Event::Activate, Event::RunEnds, Event::RunEnds},
     {State::Running, State::Stopping, State::Running, State::CountingDown},
     {SyncOutcome::Interrupted, SyncOutcome::RecordsFailed},
     60,
     false},
    {"AResumeRestartsTheCountdown",
     Server::Absent,
     {Event::Activate, Event::RunEnds, Event::Tick, Event::Tick, Event::Resume},
     {State::Running, State::CountingDown},
     {SyncOutcome::Failed},
     60,
     false},
    {"AResumeDuringARunStopsItAndCountsDown",
     Server::Slow,
     {Event::Activate, Event::InStep, Event::Resume, Event::RunEnds},
     {State::Running, State::Stopping, State::CountingDown},
     {SyncOutcome::Interrupted},
     60,
     false},
    {"AResumeWhileInactiveDoesNothing", Server::Answers, {Event::Resume}, {}, {}, -1, false},
    {"ExitDuringARunStopsItThenFinishes",
     Server::Slow,
     {Event::Activate, Event::InStep, Event::Exit, Event::RunEnds},
     {State::Running, State::Stopping, State::Inactive},
     {SyncOutcome::Interrupted},
     -1,
     true},
    {"ExitWhileCountingDownFinishesAtOnce",
     Server::Absent,
     {Event::Activate, Event::RunEnds, Event::Exit},
     {State::Running, State::CountingDown, State::Inactive},
     {SyncOutcome::Failed},
     -1,
     true},
    {"ExitWhileInactiveFinishesAtOnce", Server::Answers, {Event::Exit}, {}, {}, -1, true},
    {"NothingRunsWhileInactive", Server::Answers, {Event::Tick, Event::Interval}, {}, {}, -1, false},
};

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Events, ControllerStateTest, ::testing::ValuesIn(kStateCases),
                         [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// ----- runs ----------------------------------------------------------------------------------

TEST_F(ControllerTest, ARunStoresItsWatermarksAndTheNextOneFindsNothingNew) {
    QSignalSpy countdown(controller_.get(), &SyncController::countdownChanged);
    controller_->SetActive(true);
    ASSERT_TRUE(NextRunEnd(0));
    const int contacts = StoredContacts(*gw_);
    EXPECT_GT(contacts, 5);
    const auto summary = runs_->at(0).at(0).value<adrelon::sync::RunSummary>();
    EXPECT_EQ(summary.Created() + summary.Failed(), 10) << "six customers and four suppliers";
    EXPECT_EQ(summary.WaitingCount(), summary.Failed()) << "every record that failed waits for a retry";
    ASSERT_TRUE(controller_->LastRun().has_value());
    // The watermark is read back from the settings file on disk and then compared with the
    // controller's working copy.
    const int64_t customers =
        adrelon::common::TVynIniFile(folder_ + "Adrelon.ini").ReadInt64("Global", "LastCustomerRowVersion", -1);
    EXPECT_GT(customers, 0);
    EXPECT_EQ(controller_->Settings().Global.LastCustomerRowVersion, customers) << "the working copy has it too";
    // After the run, the last countdownChanged carries 60 in both of its arguments.
    ASSERT_GE(countdown.count(), 1);
    EXPECT_EQ(countdown.last().at(0).toInt(), 60);
    EXPECT_EQ(countdown.last().at(1).toInt(), 60);

    // Ticks 0 through 60 make 61 ticks, one past the 60-second interval, which starts the second
    // run.
    for (int second = 0; second <= 60; ++second) controller_->Tick();
    ASSERT_TRUE(NextRunEnd(1));
    EXPECT_EQ(StoredContacts(*gw_), contacts) << "the second run finds nothing new";
}

// A second activation and a tick while the first run goes on start no further run, before or after
// it ends.
TEST_F(ControllerTest, OnlyOneRunAtATime) {
    controller_->SetActive(true);
    controller_->SetActive(true);
    controller_->Tick();
    EXPECT_EQ(controller_->RunsStarted(), 1);
    ASSERT_TRUE(NextRunEnd(0));
    EXPECT_EQ(controller_->RunsStarted(), 1);
}

TEST_F(ControllerTest, AStoppedRunLeavesNothingLockedAndTheNextOneCompletesIt) {
    // The slow server keeps the run in its record step long enough for the switch-off to land in
    // the middle of it.
    gw_->Ctl("fault delay seconds=0.3 method=RpcItems.New");
    controller_->SetActive(true);
    ASSERT_TRUE(InRecordStep());
    controller_->SetActive(false);
    ASSERT_TRUE(NextRunEnd(0));
    EXPECT_FALSE(jobs_.HasJobs()) << "the run's thread has ended";
    EXPECT_EQ(clients_.ActiveCount(), 0);
    EXPECT_TRUE(NoLocks(*gw_));
    const int before = StoredContacts(*gw_);
    // A complete run stores 8 contacts: the 10 records minus the 2 unreadable ones.
    EXPECT_LT(before, 8) << "the run stopped before its end";
    // Clearing the fault lets the next run finish at normal speed.
    gw_->Ctl("clear");
    controller_->SetActive(true);
    ASSERT_TRUE(NextRunEnd(1));
    EXPECT_EQ(StoredContacts(*gw_), 8) << "the next run creates the rest, no duplicates (" << before << " before)";
}

TEST_F(ControllerTest, RecordFailuresAreSignalledWhileTheRunGoesOnAndNotOnceStopped) {
    // times=1 makes only the first RpcItems.New fail; the rest are stored.
    gw_->Ctl("fault error method=RpcItems.New code=1500 message=Kaputt times=1");
    QSignalSpy failures(controller_.get(), &SyncController::recordFailed);
    controller_->SetActive(true);
    ASSERT_TRUE(NextRunEnd(0));
    // Two records of erpsim's demo data are unreadable; the server refuses one more. (Over RPCP
    // the records with Polish names are named too: their text loses characters.)
    ASSERT_EQ(Failures(failures), 3);
    int refused = 0;
    for (const QList<QVariant>& args : failures)
        if (args.at(0).value<adrelon::sync::RecordFailure>().Message.find("Kaputt") != std::string::npos) ++refused;
    EXPECT_EQ(refused, 1);
    // 7 stored = 10 records − 3 failures.
    EXPECT_EQ(StoredContacts(*gw_), 7) << "the other records were stored";

    gw_->Ctl("clear");
    // For the second run, every new contact is slow and is refused, with no times limit, so
    // failures would keep coming if they were still reported.
    gw_->Ctl("fault delay seconds=0.3 method=RpcItems.New");
    gw_->Ctl("fault error method=RpcItems.New code=1500 message=Kaputt");
    failures.clear();
    // The 61 ticks start the second run, and it is switched off at once, well before its first
    // slow call can come back.
    for (int second = 0; second <= 60; ++second) controller_->Tick();
    controller_->SetActive(false);
    ASSERT_TRUE(NextRunEnd(1));
    EXPECT_EQ(failures.count(), 0) << "a run switched off shows no more errors";
}

TEST_F(ControllerTest, ARecordThatKeepsFailingAlikeIsAnnouncedByOneRunNotEvery) {
    QSignalSpy failures(controller_.get(), &SyncController::recordFailed);
    controller_->SetActive(true);
    ASSERT_TRUE(NextRunEnd(0));
    // Two records of erpsim's demo data are unreadable.
    ASSERT_EQ(Failures(failures), 2);
    // Each record that fails waits for a retry, so both unreadable records are counted as waiting.
    const auto first = runs_->at(0).at(0).value<adrelon::sync::RunSummary>();
    EXPECT_EQ(first.WaitingCount(), 2);

    // Other settings make the retry list due at once: the next run tries both again.
    failures.clear();
    adrelon::sync::AdrelonSettings settings = controller_->Settings();
    settings.Global.BlockSize = 100;
    controller_->SetSettings(settings);
    for (int second = 0; second <= 60; ++second) controller_->Tick();
    ASSERT_TRUE(NextRunEnd(1));
    const auto second = runs_->at(1).at(0).value<adrelon::sync::RunSummary>();
    EXPECT_EQ(second.StillFailing(), 2) << "both were tried again";
    EXPECT_EQ(second.Failed(), 0) << "neither is a new failure";
    EXPECT_EQ(second.WaitingCount(), 2) << "they still wait";
    EXPECT_EQ(failures.count(), 0) << "and are not announced again";
}

TEST_F(ControllerTest, NoRunWhileAnotherProgramSynchronisesTheSameSettings) {
    adrelon::sync::SyncLock other(folder_ + "Adrelon.ini"); // as adrelon-sync holds it
    ASSERT_TRUE(other.TryLock());
    controller_->SetActive(true);
    ASSERT_TRUE(NextRunEnd(0));
    const auto summary = runs_->at(0).at(0).value<adrelon::sync::RunSummary>();
    EXPECT_EQ(summary.Outcome, SyncOutcome::Busy);
    // The other lock is held by this test process, so the reported holder is our own pid.
    EXPECT_EQ(summary.BusyHolder, ::getpid());
    EXPECT_EQ(controller_->CurrentState(), State::CountingDown) << "the next attempt comes after a full interval";
    EXPECT_EQ(controller_->SecondsLeft(), 60);

    other.Unlock();
    // Once the lock is free, the 61 ticks start the next run.
    for (int second = 0; second <= 60; ++second) controller_->Tick();
    ASSERT_TRUE(controller_->RunInProgress());
    // A third lock on the same settings file must fail while the run holds it and succeed once the
    // run has ended.
    adrelon::sync::SyncLock third(folder_ + "Adrelon.ini");
    EXPECT_FALSE(third.TryLock()) << "the desktop program's run holds the lock";
    ASSERT_TRUE(NextRunEnd(1));
    EXPECT_GT(StoredContacts(*gw_), 0);
    EXPECT_TRUE(third.TryLock()) << "the lock went with the run";
}

// The server holds its answer for 30 s; switching off gives the record the grace (the read
// timeout, 3 s here: the call fails by its own timeout or is aborted then). Meanwhile the user
// interface thread keeps answering.
TEST_F(ControllerTest, SwitchingOffNeverMakesTheUserInterfaceThreadWait) {
    adrelon::sync::AdrelonSettings settings = Settings();
    // A read timeout of 3 s sets the grace, so the run end must come within 3000 ms plus a 2000 ms
    // margin.
    settings.Connection.ReadTimeout = 3;
    controller_->SetSettings(settings);
    gw_->Ctl("fault delay seconds=30 method=RpcItems.New");
    controller_->SetActive(true);
    // FaultFired means gwsim is holding a request, so the run is blocked on a call when it is
    // switched off.
    ASSERT_TRUE(WaitUntil([&] { return gw_->FaultFired(); })) << "a new contact waits for its answer";

    QElapsedTimer sinceProbe;
    qint64 latest = 0;
    QTimer probe;
    // A precise timer keeps its normal lateness small, so a blocked thread stands out.
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    // Each timeout records how far past 10 ms the interval since the previous one was, and latest
    // keeps the largest. If the thread blocked for the 3 s grace, latest would be about 2990.
    QObject::connect(&probe, &QTimer::timeout, [&] { latest = std::max(latest, sinceProbe.restart() - 10); });
    sinceProbe.start();
    probe.start();
    QElapsedTimer stopping;
    stopping.start();
    controller_->SetActive(false);
    // SetActive(false) returns with the state already Stopping; the stop completes later through
    // runEnded.
    EXPECT_EQ(controller_->CurrentState(), State::Stopping) << "switching off returns at once";
    ASSERT_TRUE(NextRunEnd(0));
    probe.stop();
    EXPECT_LT(stopping.elapsed(), 3000 + 2000) << "the end came within the grace";
    // Being 100 ms late means the event loop was held up; a stop that waited on the run's thread
    // would show as seconds.
    EXPECT_LT(latest, 100) << "the probe timer was late by " << latest << " ms";
    EXPECT_EQ(controller_->CurrentState(), State::Inactive);
}

} // namespace
} // namespace adrelon::uitest
