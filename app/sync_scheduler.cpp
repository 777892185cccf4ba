/*
 * Drives the periodic synchronisation. A one-second timer tick counts tag_ down and starts a run
 * at zero. StartRun takes the cross-process lock, builds a SyncRun from a snapshot of settings_
 * and the translated texts, and hands it to a SyncJob. When the job ends, EndRun runs inside the
 * job's own handler: it folds the reached watermarks back into settings_, records the last-run
 * summary, parks the job in retired_ and restarts the countdown. SetActive(false) cancels and
 * awaits the job and bumps generation_, so that record errors still queued from that run are
 * dropped.
 */
#include "app/sync_scheduler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "app/countdown_texts.h"
#include "app/program_texts.h"
#include "common/error.h"
#include "common/format.h"
#include "sync/server_connection.h"
#include "sync/sync_run.h"
#include "ui/text_format.h"

namespace adrelon::app {
namespace {

// The server call in progress gets this long to finish when a run is cancelled, when the
// settings give no read timeout.
constexpr int kDefaultGraceSeconds = 60;

} // namespace

SyncScheduler::SyncScheduler(SchedulerContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
    // The tick comes from a timer: an error there goes to the error dialog, not through
    // the toolkit's event handling.
    context_.Timer->SetOnTick([this] {
        try {
            SynchronizeContactsTimer();
        } catch (const std::exception& error) {
            if (context_.OnError) context_.OnError(error.what());
        }
    });
    // Queued, so OnRecordFailed runs on this object's thread even though the job thread emits
    // RecordFailed.
    connect(this, &SyncScheduler::RecordFailed, this, &SyncScheduler::OnRecordFailed, Qt::QueuedConnection);
}

// destroying_ is set first so that SetActive(false) skips the "inactive" state. Clearing the tick
// callback stops the timer calling into this object.
SyncScheduler::~SyncScheduler() {
    destroying_ = true;
    if (active_ || job_) SetActive(false);
    context_.Timer->SetOnTick({});
    DropRetiredJob();
}

// Both paths stop the animation and reset the countdown to the full interval: Interval is in
// minutes, so 15 gives 900 seconds.
void SyncScheduler::SetActive(bool active) {
    context_.Tray->SetCycling(false);
    active_ = active;
    tag_ = settings_.Global.Interval * 60;
    context_.Timer->SetEnabled(active);

    if (!active) {
        ++generation_; // errors of the cancelled run are not shown after a new activation
        if (job_) {
            job_->Cancel();
            // Waiting after Cancel lets the watermarks and the summary below be read from a
            // finished job. The lock is released only after that.
            job_->Wait();
            TakeWatermarks(*job_);
            NoteLastRun(*job_);
            job_.reset();
            if (runLock_) runLock_->Unlock();
            emit RunEnded();
        }
        DropRetiredJob();
        // The clients are cancelled and their connections reset only after the job is gone.
        context_.Clients->CancelClients();
        context_.Clients->ResetConnections();
        if (!destroying_) context_.Status->ShowState(Tr(kInactive));
        context_.Tray->ShowInactive();
        return;
    }

    // While resuming, the countdown is shown and no run starts, so the first run follows a full
    // interval. Otherwise a run starts at once.
    if (resuming_)
        ShowCountdown(true);
    else
        context_.Status->ShowState(Tr(kInitializing));
    context_.Clients->ApplySettings(
        sync::ClientSettingsFor(settings_.Connection, context_.InstanceId, context_.TransferFolder));
    if (!resuming_) StartRun();
    context_.Tray->ShowActive();
}

// While tag_ is above zero, each tick takes one second off and advances the bar. With a maximum of
// 900 and tag_ going to 899, the position becomes 1. At zero a run starts, and StartRun disables
// the timer.
void SyncScheduler::SynchronizeContactsTimer() {
    if (tag_ <= 0) {
        StartRun();
        return;
    }
    --tag_;
    context_.Status->SetProgressText(CountdownText(tag_));
    context_.Status->SetProgressPosition(context_.Status->ProgressMax() - tag_);
}

void SyncScheduler::StartRun() {
    // Only one run at a time. Outside the job's handler the retired job can be freed.
    if (job_) return;
    DropRetiredJob();
    try {
        // The lock is created on the first run and reused afterwards.
        if (!runLock_) runLock_ = std::make_unique<sync::SyncLock>(context_.SettingsFileName);
        if (!runLock_->TryLock()) {
            // The holder's process id goes into the message, or "?" when it is not positive.
            const pid_t holder = runLock_->HolderPid();
            throw common::AdrelonError(
                adrelon::ui::FormatText(Tr(kSyncBusy), {holder > 0 ? std::to_string(holder) : std::string("?")}));
        }
    } catch (const std::exception& error) {
        // The next attempt comes after a full interval, as after a failed run.
        SyncFinished();
        SyncFailed(error.what());
        return;
    }
    // The timer stays off during the run. RestartCountdown turns it on again only while active.
    context_.Timer->SetEnabled(false);
    context_.Tray->SetCycling(true);

    sync::RunTexts texts;
    texts.UpdateUserInfo = Tr(kUpdateUserInfo);
    texts.CreateUserFields = Tr(kCreateUserFields);
    texts.SyncSuppliers = Tr(kSyncSuppliers);
    texts.SyncCustomers = Tr(kSyncCustomers);
    texts.Contact.NoName = Tr(kContactNoName);
    texts.Contact.ImportRemark = Tr(kContactImportRemark);
    texts.Step.CustomerName = Tr(kCustomerName);
    texts.Step.SupplierName = Tr(kSupplierName);
    texts.Step.LostNewAnswer = Tr(kLostNewAnswer);
    texts.Step.InterruptedNew = Tr(kInterruptedNew);
    texts.Step.StillLocked = Tr(kStillLocked);
    texts.Step.NoLongerInErp = Tr(kNoLongerInErp);
    sync::SyncRun run(settings_, sync::SettingsFile(context_.SettingsFileName, context_.KeyFolder), context_.DataFolder,
                      std::move(texts));

    // The job thread hands each error over with its text; the signal is queued to this
    // object on the user interface thread.
    const quint64 generation = generation_;
    sync::SyncJobHandlers handlers;
    // Record errors and user-field errors both become RecordFailed with their message; the user
    // field's own string argument is dropped.
    handlers.OnRecordError = [this, generation](const sync::RecordFailure& failure) {
        emit RecordFailed(generation, QString::fromStdString(failure.Message));
    };
    handlers.OnUserFieldError = [this, generation](const std::string&, const std::string& message) {
        emit RecordFailed(generation, QString::fromStdString(message));
    };
    handlers.OnEnded = [this](sync::SyncJob& job) { EndRun(job); };

    sync::SyncJobOptions options;
    // The grace is ReadTimeout when it is positive, otherwise 60 seconds: a ReadTimeout of 0 gives
    // 60 s.
    const int grace = settings_.Connection.ReadTimeout > 0 ? settings_.Connection.ReadTimeout : kDefaultGraceSeconds;
    options.CancelGrace = std::chrono::seconds(grace);

    job_ = std::make_unique<sync::SyncJob>(*context_.Jobs, *context_.Clients, std::move(run), std::move(handlers),
                                           std::move(options));
    ++runsStarted_;
    job_->Start();
}

// Outcome and error are copied before job_ is moved to retired_, because job is that same object.
// After that come the lock release, the countdown restart, the failure message and RunEnded.
void SyncScheduler::EndRun(sync::SyncJob& job) {
    TakeWatermarks(job);
    NoteLastRun(job);
    const sync::SyncOutcome outcome = job.Outcome();
    const std::string error = job.Error();
    // This runs inside the job's own handler: the job is freed later.
    retired_ = std::move(job_);
    if (runLock_) runLock_->Unlock();
    SyncFinished();
    if (outcome == sync::SyncOutcome::Failed) SyncFailed(error);
    emit RunEnded();
}

// While closing_, the countdown is still reset and the timer set, but nothing is shown.
void SyncScheduler::SyncFinished() {
    context_.Tray->SetCycling(false);
    RestartCountdown();
    if (closing_) return;
    ShowCountdown(false);
}

// The text is kept even while inactive; ShowSyncError only displays it while active.
void SyncScheduler::SyncFailed(const std::string& message) {
    lastErrorText_ = message;
    ShowSyncError(message);
    context_.Tray->SetCycling(false);
    RestartCountdown();
}

void SyncScheduler::RestartCountdown() {
    tag_ = settings_.Global.Interval * 60;
    context_.Timer->SetEnabled(active_);
}

// The bar's maximum becomes the full countdown and its position 0, so each tick fills it by one.
void SyncScheduler::ShowCountdown(bool minutesFrom120) {
    context_.Status->SetStatusText(NextRunText(context_.Now(), tag_));
    context_.Status->SetProgressText(CountdownText(tag_, minutesFrom120));
    context_.Status->SetProgressMax(tag_);
    context_.Status->SetProgressPosition(0);
}

// Without a job nothing changes. A progress with neither caption nor status shows the "nothing to
// do" state instead.
void SyncScheduler::SyncProgress() {
    if (!job_) return;
    const common::TVynSimpleThreadProgress p = job_->Progress();
    if (p.Caption.empty() && p.Status.empty()) {
        context_.Status->ShowState(Tr(kNothingToDo));
        return;
    }
    const std::string text = ProgressText(p);
    context_.Status->SetProgressText(text);
    context_.Status->SetStatusText(p.Caption);
    context_.Status->SetProgressMax(p.Max);
    context_.Status->SetProgressPosition(p.Position);
}

void SyncScheduler::ShowSyncError(const std::string& text) {
    if (!active_) return;
    context_.Status->ShowMessage(Tr(kSynchronizeErrorText) + " " + text);
}

void SyncScheduler::OnRecordFailed(quint64 generation, const QString& text) {
    if (generation != generation_) return; // a run of an earlier activation
    lastErrorText_ = text.toStdString();
    ShowSyncError(lastErrorText_);
}

void SyncScheduler::NoteLastRun(const sync::SyncJob& job) {
    lastRun_ = SummariseRun(job, context_.Now());
    context_.Status->SetLastRunText(LastRunText(*lastRun_));
}

// Refreshes whichever view applies: the inactive state, the run's progress, or the countdown.
void SyncScheduler::Retranslate() {
    if (lastRun_) context_.Status->SetLastRunText(LastRunText(*lastRun_));
    if (!active_) {
        if (!destroying_) context_.Status->ShowState(Tr(kInactive));
    } else if (job_) {
        SyncProgress();
    } else {
        context_.Status->SetStatusText(NextRunText(context_.Now(), tag_));
        context_.Status->SetProgressText(CountdownText(tag_));
    }
}

void SyncScheduler::TakeWatermarks(const sync::SyncJob& job) {
    // Watermarks only advance during a run (a reset happens while no run exists); a run that
    // never reached the server reports none.
    const sync::RunReport& report = job.Report();
    sync::GlobalSettings& global = settings_.Global;
    // max keeps a watermark from moving back: a stored 500 against a reported 0 stays 500.
    global.LastCustomerRowVersion = std::max(global.LastCustomerRowVersion, report.CustomerRowVersion);
    global.LastSupplierRowVersion = std::max(global.LastSupplierRowVersion, report.SupplierRowVersion);
}

// Called only from outside the job's handler, since retired_ may hold the job that called EndRun.
void SyncScheduler::DropRetiredJob() { retired_.reset(); }

} // namespace adrelon::app
