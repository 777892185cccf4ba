#pragma once
// The scheduler of the main form: while "Aktiv" is down it counts the interval down once a
// second, then runs one synchronisation on the shared run job (sync::SyncJob); when the run
// ends, for whatever reason, the countdown starts again from the full interval. Only one run
// exists at a time. Deactivation cancels a run under way, giving the server call in progress
// about the read timeout to finish, and waits for it. Everything here runs on the user
// interface thread, except the per-record error hand-over, which arrives through a queued
// signal that carries its text.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/last_run.h"
#include "app/scheduler_views.h"
#include "common/datetime.h"
#include "common/vyn_simplethread.h"
#include "rpc/vyn_rpcclientmanager.h"
#include "sync/settings.h"
#include "sync/sync_job.h"
#include "sync/sync_lock.h"

namespace adrelon::app {

// What the scheduler works with; all of it outlives the scheduler.
struct SchedulerContext {
    common::TVynSimpleThreadManager* Jobs = nullptr;
    rpc::TVynRpcClientManager* Clients = nullptr;
    StatusView* Status = nullptr;
    TrayView* Tray = nullptr;
    CountdownTimer* Timer = nullptr;
    std::string SettingsFileName; // where the watermarks go
    std::string KeyFolder;        // the settings file's password key
    std::string DataFolder;       // the sync logs
    std::string TransferFolder;   // the client manager's files
    std::string InstanceId;       // in front of the login name
    // The local time, for the time of the next run.
    std::function<common::TDateTime()> Now = &common::NowLocal;
    // Shows an error the countdown tick could not handle (the unexpected-error dialog).
    std::function<void(const std::string&)> OnError;
};

class SyncScheduler : public QObject {
    Q_OBJECT

public:
    explicit SyncScheduler(SchedulerContext context, QObject* parent = nullptr);
    // Deactivates (cancelling and awaiting a run) without showing a state.
    ~SyncScheduler() override;

    // The working copy of the settings; a run takes a snapshot of it when it starts, and
    // the watermarks it reached come back into it when it ends.
    void SetSettings(const sync::AdrelonSettings& settings) { settings_ = settings; }
    const sync::AdrelonSettings& Settings() const { return settings_; }

    // The "Aktiv" button's new state (its click handler): activation starts a run at once
    // (a countdown of the full interval while resuming); deactivation cancels and awaits the
    // run under way and releases the server connections.
    void SetActive(bool active);
    bool Active() const { return active_; }

    // The system went to sleep while the program ran: while set, an activation does not run.
    void SetResuming(bool resuming) { resuming_ = resuming; }
    bool Resuming() const { return resuming_; }
    // The program is exiting: the end of a run shows nothing.
    void SetClosing(bool closing) { closing_ = closing; }
    bool Closing() const { return closing_; }
    // The main form is being destroyed: deactivation shows no "inactive" state.
    void SetDestroying(bool destroying) { destroying_ = destroying; }

    // The countdown tick, once a second while the timer is enabled.
    void SynchronizeContactsTimer();
    // Starts a run unless one is under way.
    void StartRun();
    // The job's progress, shown on the status popup; called after every poll of the jobs.
    void SyncProgress();
    // Shows "Es ist ein Fehler aufgetreten: " and text on the popup's message page while active.
    void ShowSyncError(const std::string& text);
    // Shows the current state again in the current language.
    void Retranslate();

    bool RunInProgress() const { return job_ != nullptr; }
    // Seconds left until the next run (the countdown timer's Tag).
    int SecondsLeft() const { return tag_; }
    // The text of the last synchronisation error shown.
    const std::string& LastErrorText() const { return lastErrorText_; }
    // Runs started since the program started.
    int RunsStarted() const { return runsStarted_; }
    // What the last run that ended did; none before the first.
    const std::optional<LastRunSummary>& LastRun() const { return lastRun_; }
    // The job of the run under way, if any.
    const sync::SyncJob* Job() const { return job_.get(); }

signals:
    // From the job thread: a record failed. generation tells which run.
    void RecordFailed(quint64 generation, const QString& text);
    // After a run ended (also when cancelled), on the user interface thread.
    void RunEnded();

private:
    void SyncFinished();
    void SyncFailed(const std::string& message);
    void OnRecordFailed(quint64 generation, const QString& text);
    void EndRun(sync::SyncJob& job);
    void TakeWatermarks(const sync::SyncJob& job);
    void RestartCountdown();
    void ShowCountdown(bool minutesFrom120);
    void DropRetiredJob();
    // Keeps what job did and shows it on the popup.
    void NoteLastRun(const sync::SyncJob& job);

    SchedulerContext context_;
    sync::AdrelonSettings settings_;
    std::unique_ptr<sync::SyncJob> job_;
    // Held while a run of this program is under way, so that adrelon-sync on the same
    // settings file waits (and this program waits for its runs).
    std::unique_ptr<sync::SyncLock> runLock_;
    // A job that ended in its own handler; freed later, outside that handler.
    std::unique_ptr<sync::SyncJob> retired_;
    bool active_ = false;
    bool resuming_ = false;
    bool closing_ = false;
    bool destroying_ = false;
    int tag_ = 0;
    quint64 generation_ = 0;
    int runsStarted_ = 0;
    std::string lastErrorText_;
    std::optional<LastRunSummary> lastRun_;
};

} // namespace adrelon::app
