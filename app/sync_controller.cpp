/*
 * Runs the cycle along one path: SetActive, Resume and the countdown's Tick lead to StartRun,
 * which builds a SyncRunner whose handlers post back to this object through queued calls. Every
 * run, even one that could not start, comes back as RunEnded. RunEnded frees the runner, folds its
 * watermarks into settings_ and prunes announced failures. It then reads the flags set while the
 * run went (shuttingDown_, active_, aborted_, restartAfter_, runAfterStop_) to stay inactive, run
 * again at once or count down. StopRun only asks the run to stop; grace_ turns that request into
 * an abort.
 */
#include "app/sync_controller.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "app/program_texts.h"
#include "sync/server_connection.h"

namespace adrelon::app {
namespace {

// The run's step captions and notes in the current language.
sync::RunTexts RunTextsNow() {
    // Built anew for each run, so a run started after a language change carries the new captions.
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
    texts.Step.TextLost = Tr(kTextLost);
    return texts;
}

} // namespace

SyncController::SyncController(SyncControllerContext context, QObject* parent)
    : QObject(parent), context_(std::move(context)) {
    qRegisterMetaType<sync::RunProgress>();
    qRegisterMetaType<sync::RecordFailure>();
    qRegisterMetaType<sync::RunSummary>();
    countdown_.setInterval(1000);
    connect(&countdown_, &QTimer::timeout, this, &SyncController::Tick);
    grace_.setSingleShot(true);
    // Fires once when the grace after Stop runs out. It marks the run aborted so that RunEnded
    // resets the connections; with no runner left it does nothing.
    connect(&grace_, &QTimer::timeout, this, [this] {
        if (!runner_) return;
        aborted_ = true;
        runner_->Abort();
    });
}

SyncController::~SyncController() = default;

void SyncController::SetSettings(const sync::AdrelonSettings& settings) { settings_ = settings; }

sync::RunProgress SyncController::Progress() const { return runner_ ? runner_->Progress() : sync::RunProgress{}; }

void SyncController::SetState(State state) {
    // Equal states emit nothing, so listeners see only changes; Republish emits directly to
    // resend.
    if (state_ == state) return;
    state_ = state;
    emit stateChanged(state);
}

void SyncController::SetActive(bool active) {
    // After ShutDown, and when nothing changes, this does nothing. When switching off with a run
    // under way, only the stop is asked, and RunEnded releases the connections later.
    if (shuttingDown_ || active == active_) return;
    active_ = active;
    if (!active) {
        countdown_.stop();
        if (runner_) {
            StopRun();
            return;
        }
        ReleaseConnections();
        SetState(State::Inactive);
        return;
    }
    if (runner_) {
        runAfterStop_ = true; // the stopping run ends first; RunEnded then starts the next one
        return;
    }
    // While resuming_ is set (suspended, not yet resumed), the first run waits a full interval
    // instead of starting at once.
    context_.Clients->ApplySettings(
        sync::ClientSettingsFor(settings_.Connection, context_.InstanceId, context_.TransferFolder));
    if (resuming_)
        StartCountdown(true);
    else
        StartRun();
}

void SyncController::Tick() {
    if (state_ != State::CountingDown) return;
    // With Interval 30, secondsLeft_ starts at 1800 and reaches 0 after 1800 ticks; the next tick
    // starts the run.
    if (secondsLeft_ <= 0) {
        StartRun();
        return;
    }
    --secondsLeft_;
    emit countdownChanged(secondsLeft_, settings_.Global.Interval * 60, false);
}

void SyncController::StartCountdown(bool afterResume) {
    secondsLeft_ = settings_.Global.Interval * 60;
    SetState(State::CountingDown);
    countdown_.start();
    // The first emission has secondsLeft equal to total, which the presenter uses to fix the time
    // of the next run.
    emit countdownChanged(secondsLeft_, secondsLeft_, afterResume);
}

void SyncController::StartRun() {
    if (runner_) return;
    countdown_.stop();
    aborted_ = false;
    sync::RunnerHandlers handlers;
    // The handlers are called on the run's threads, so each only posts to this object's thread.
    handlers.OnRecord = [this](const sync::RecordFailure& failure) { PostRecord(failure); };
    handlers.OnUserFieldError = [this](const std::string&, const std::string& message) {
        // User field errors become failed customer records with key 0. ForgetAnnouncedNotWaiting
        // never prunes key 0, so such a message stays announced until it changes.
        PostRecord(sync::RecordFailure{sync::ContactKind::Customer, 0, message, sync::RecordProblem::Failed});
    };
    handlers.OnProgress = [this] { PostProgress(); };
    // Queued: the runner is freed outside its own handler.
    handlers.OnEnded = [this](const sync::RunSummary&) {
        QMetaObject::invokeMethod(this, &SyncController::RunEnded, Qt::QueuedConnection);
    };
    runner_ = std::make_unique<sync::SyncRunner>(*context_.Jobs, *context_.Clients, settings_,
                                                 sync::SettingsFile(context_.SettingsFileName, context_.KeyFolder),
                                                 context_.DataFolder, RunTextsNow(), std::move(handlers));
    ++runsStarted_;
    SetState(State::Running);
    // A run that fails to start still ends through a queued RunEnded, so runEnded is emitted and
    // the countdown resumes.
    if (!runner_->Start()) QMetaObject::invokeMethod(this, &SyncController::RunEnded, Qt::QueuedConnection);
}

void SyncController::StopRun() {
    SetState(State::Stopping);
    // The state becomes Stopping on every call, but Stop and the grace timer are started only once
    // per run.
    if (!runner_ || runner_->Stopping()) return;
    runner_->Stop();
    grace_.start(std::chrono::milliseconds(sync::SyncRunner::Grace(settings_)));
}

void SyncController::RunEnded() {
    // Stale queued calls are ignored, and so is a call while the runner still reports running.
    if (!runner_ || runner_->Running()) return;
    const sync::RunSummary summary = runner_->Summary();
    // Freed here, outside the runner's own handler, which is why OnEnded queues this call.
    runner_.reset();
    grace_.stop();
    // Watermarks only advance during a run; a run that never reached the server reports none.
    sync::GlobalSettings& global = settings_.Global;
    // Example: stored 500 and summary 0, from a run that never reached the server, keeps 500.
    global.LastCustomerRowVersion = std::max(global.LastCustomerRowVersion, summary.CustomerRowVersion);
    global.LastSupplierRowVersion = std::max(global.LastSupplierRowVersion, summary.SupplierRowVersion);
    lastRun_ = summary;
    ForgetAnnouncedNotWaiting(summary);
    emit runEnded(summary);

    // Shutting down outranks every other flag: no new run and no countdown.
    if (shuttingDown_) {
        SetState(State::Inactive);
        emit shutDownFinished();
        return;
    }
    if (!active_) {
        runAfterStop_ = false;
        ReleaseConnections();
        SetState(State::Inactive);
        return;
    }
    if (aborted_ || restartAfter_ || runAfterStop_) {
        // Aborted calls leave the clients cancelled; after sleep the connections are stale.
        ReleaseConnections();
        context_.Clients->ApplySettings(
            sync::ClientSettingsFor(settings_.Connection, context_.InstanceId, context_.TransferFolder));
    }
    // A resume during the stop outranks a reactivation: both flags lead to a countdown with
    // afterResume true, not to an immediate run.
    if (runAfterStop_ && !restartAfter_) {
        runAfterStop_ = false;
        StartRun(); // switched on again while the run stopped: activation runs at once
        return;
    }
    const bool afterResume = restartAfter_;
    restartAfter_ = false;
    runAfterStop_ = false;
    // The next run comes a full interval after this one ended, whatever its outcome.
    StartCountdown(afterResume);
}

void SyncController::ForgetAnnouncedNotWaiting(const sync::RunSummary& summary) {
    // When the run could not tell which records wait for a retry, nothing is forgotten.
    if (!summary.WaitingKnown) return;
    std::set<std::pair<sync::ContactKind, int32_t>> waiting;
    for (const sync::RetryEntry& entry : summary.Customers.Waiting)
        waiting.insert({sync::ContactKind::Customer, entry.Key});
    for (const sync::RetryEntry& entry : summary.Suppliers.Waiting)
        waiting.insert({sync::ContactKind::Supplier, entry.Key});
    // A record stored or gone since: its next failure is news again.
    std::erase_if(announced_,
                  [&](const auto& entry) { return entry.first.second != 0 && !waiting.count(entry.first); });
}

void SyncController::ReleaseConnections() {
    // Calls in flight are cancelled first, then the connections are reset. A throw during a reset
    // is swallowed so that deactivation still completes.
    context_.Clients->CancelClients();
    try {
        context_.Clients->ResetConnections();
    } catch (const std::exception&) {
        // a client is still lent (a test of the settings window): it goes back by itself
    }
}

// This only notes the sleep; a run or countdown under way goes on until Resume.
void SyncController::Suspend() { resuming_ = true; }

void SyncController::Resume() {
    // A Resume without an earlier Suspend does nothing. When inactive or shutting down, it only
    // clears the flag.
    if (!resuming_) return;
    resuming_ = false;
    if (!active_ || shuttingDown_) return;
    // A run under way is stopped, and RunEnded then starts the countdown with afterResume true.
    if (runner_) {
        restartAfter_ = true;
        StopRun();
        return;
    }
    ReleaseConnections();
    context_.Clients->ApplySettings(
        sync::ClientSettingsFor(settings_.Connection, context_.InstanceId, context_.TransferFolder));
    StartCountdown(true);
}

void SyncController::ShutDown() {
    if (shuttingDown_) {
        // Asked again while the run stops: its calls are aborted now.
        if (runner_) {
            aborted_ = true;
            runner_->Abort();
        }
        return;
    }
    // active_ is cleared directly, so later SetActive calls are ignored and RunEnded takes the
    // shutdown branch.
    shuttingDown_ = true;
    active_ = false;
    countdown_.stop();
    if (runner_) {
        StopRun();
        return;
    }
    // Nothing runs, so shutDownFinished is emitted before ShutDown returns.
    SetState(State::Inactive);
    emit shutDownFinished();
}

void SyncController::Republish() {
    emit stateChanged(state_);
    if (state_ == State::CountingDown) emit countdownChanged(secondsLeft_, settings_.Global.Interval * 60, false);
    if (runner_) emit progressChanged(runner_->Progress());
}

void SyncController::PostProgress() {
    // Posts from several run threads coalesce: only the first since the last delivery queues a
    // call, and that call reads the latest progress.
    if (progressPosted_.exchange(true)) return; // one update on its way is enough
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before reading, so an update arriving meanwhile posts again
            // instead of being lost.
            progressPosted_ = false;
            if (runner_) emit progressChanged(runner_->Progress());
        },
        Qt::QueuedConnection);
}

void SyncController::PostRecord(const sync::RecordFailure& failure) {
    QMetaObject::invokeMethod(
        this,
        [this, failure] {
            // Failures arriving after the state left Running are dropped.
            if (state_ != State::Running) return;
            if (failure.Problem == sync::RecordProblem::Failed) {
                // A record that keeps failing alike was announced by an earlier run.
                std::string& said = announced_[{failure.Kind, failure.Key}];
                if (said == failure.Message) return;
                said = failure.Message;
            } else if (failure.Problem == sync::RecordProblem::TextLost) {
                // Sent again after a change, the record loses the same characters: said once.
                std::string& said = textLost_[{failure.Kind, failure.Key}];
                if (said == failure.Message) return;
                said = failure.Message;
            }
            // Problems other than Failed and TextLost are emitted every time.
            emit recordFailed(failure);
        },
        Qt::QueuedConnection);
}

} // namespace adrelon::app
