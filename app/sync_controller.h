#pragma once
// The desktop program's synchronisation: while active it counts the interval down once a
// second, then runs one synchronisation (sync::SyncRunner, the same run as adrelon-sync's);
// when the run ends, for whatever reason, the countdown starts again from the full interval.
// Everything it does leaves as signals on the user interface thread; the run's threads reach
// it through queued calls. Nothing here waits: stopping lets the records in progress finish,
// a timer gives them the grace, then the server calls are aborted, and the end arrives as
// runEnded.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/datetime.h"
#include "common/vyn_simplethread.h"
#include "rpc/vyn_rpcclientmanager.h"
#include "sync/run_summary.h"
#include "sync/settings.h"
#include "sync/sync_runner.h"

namespace adrelon::app {

// What the controller works with; the managers outlive it.
struct SyncControllerContext {
    common::TVynSimpleThreadManager* Jobs = nullptr;
    rpc::TVynRpcClientManager* Clients = nullptr;
    std::string SettingsFileName; // where the watermarks go; its run lock keeps runs apart
    std::string KeyFolder;        // the settings file's password key
    std::string DataFolder;       // the sync logs and retry lists
    std::string TransferFolder;   // the client manager's files
    std::string InstanceId;       // in front of the login name
};

class SyncController : public QObject {
    Q_OBJECT

public:
    enum class State {
        Inactive,     // "Aktiv" is off
        CountingDown, // active, waiting for the next run
        Running,      // a run is under way
        Stopping,     // a run was asked to stop and has not ended yet
    };
    Q_ENUM(State)

    explicit SyncController(SyncControllerContext context, QObject* parent = nullptr);
    // A run still going is aborted and awaited (the program stops it with ShutDown before).
    ~SyncController() override;

    // The working copy of the settings: a run takes a snapshot when it starts, and the
    // watermarks it reached come back into it when it ends.
    void SetSettings(const sync::AdrelonSettings& settings);
    const sync::AdrelonSettings& Settings() const { return settings_; }

    State CurrentState() const { return state_; }
    // "Aktiv" is down (also while a run stops in order to go on afterwards).
    bool Active() const { return active_; }
    bool RunInProgress() const { return runner_ != nullptr; }
    int SecondsLeft() const { return secondsLeft_; }
    int RunsStarted() const { return runsStarted_; }
    // What the last run that ended did; none before the first.
    const std::optional<sync::RunSummary>& LastRun() const { return lastRun_; }
    // Where the run under way is.
    sync::RunProgress Progress() const;
    // The countdown's timer (one second), for tests that check it stops.
    const QTimer& CountdownTimer() const { return countdown_; }

public slots:
    // "Aktiv": activation runs at once (only a countdown right after a resume); deactivation
    // stops a run under way and releases the server connections once it has ended.
    void SetActive(bool active);
    // One second of the countdown (the timer's slot).
    void Tick();
    // The system is about to sleep / woke up: after waking, a run under way is stopped and
    // the countdown starts afresh with the full interval instead of running at once.
    void Suspend();
    void Resume();
    // The program ends: no new run; a run under way is stopped (a second call aborts it).
    // shutDownFinished follows once nothing runs any more.
    void ShutDown();
    // Emits the current state, countdown or progress again (the language changed).
    void Republish();

signals:
    void stateChanged(adrelon::app::SyncController::State state);
    // While counting down: seconds left and the interval; afterResume for the first one after
    // a resume.
    void countdownChanged(int secondsLeft, int total, bool afterResume);
    // During a run: its step and the records done.
    void progressChanged(const adrelon::sync::RunProgress& progress);
    // A record of the run under way failed, or a note about it; not while stopping. A record
    // that keeps failing with the same message is announced once, not by every run.
    void recordFailed(const adrelon::sync::RecordFailure& failure);
    // A run ended (also when stopped, refused because another program synchronises, or when
    // it could not start); LastRun() holds it.
    void runEnded(const adrelon::sync::RunSummary& summary);
    // ShutDown is complete: nothing runs.
    void shutDownFinished();

private:
    void SetState(State state);
    void StartRun();
    void StartCountdown(bool afterResume);
    // Asks the run to stop and starts the grace timer.
    void StopRun();
    void RunEnded();
    void ReleaseConnections();
    // Forgets the announced failures of records no longer waiting for a retry.
    void ForgetAnnouncedNotWaiting(const sync::RunSummary& summary);
    // Called on the run's threads.
    void PostProgress();
    void PostRecord(const sync::RecordFailure& failure);

    SyncControllerContext context_;
    sync::AdrelonSettings settings_;
    State state_ = State::Inactive;
    bool active_ = false;
    bool resuming_ = false;     // between Suspend and Resume
    bool restartAfter_ = false; // the run stops for a resume: count down afterwards, not run
    bool runAfterStop_ = false; // switched on again while the run stopped: run once it ended
    bool shuttingDown_ = false;
    bool aborted_ = false; // the run's calls were aborted: connections reset afterwards
    int secondsLeft_ = 0;
    int runsStarted_ = 0;
    std::optional<sync::RunSummary> lastRun_;
    // The failure last announced per record (kind, key), to announce each once.
    std::map<std::pair<sync::ContactKind, int32_t>, std::string> announced_;
    // The text-lost note last announced per record, to announce it once while it stays alike.
    std::map<std::pair<sync::ContactKind, int32_t>, std::string> textLost_;
    QTimer countdown_;
    QTimer grace_;
    std::atomic<bool> progressPosted_{false};
    std::unique_ptr<sync::SyncRunner> runner_; // last: goes first
};

} // namespace adrelon::app

Q_DECLARE_METATYPE(adrelon::sync::RunProgress)
Q_DECLARE_METATYPE(adrelon::sync::RecordFailure)
Q_DECLARE_METATYPE(adrelon::sync::RunSummary)
