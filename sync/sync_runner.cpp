/*
 * Runs one synchronisation on the job manager and keeps its summary. Start creates the run lock on
 * the settings file, connects the job's handlers so that failures and progress land in summary_
 * and progress_ under mutex_, and starts a SyncJob. The job calls End when it finishes; End
 * completes the summary, frees the lock and only then calls the front end's end handler. Stop and
 * Abort set stopping_ and pass the request on to the job.
 */
#include "sync/sync_runner.h"

#include <utility>

namespace adrelon::sync {
namespace {

// The read timeout's default where the settings give none.
constexpr int kDefaultGraceSeconds = 60;

} // namespace

SyncRunner::SyncRunner(common::TVynSimpleThreadManager& jobs, rpc::TVynRpcClientManager& clients,
                       AdrelonSettings settings, SettingsFile settingsFile, std::string dataFolder, RunTexts texts,
                       RunnerHandlers handlers)
    : jobs_(jobs), clients_(clients), settings_(std::move(settings)), settingsFile_(std::move(settingsFile)),
      dataFolder_(std::move(dataFolder)), texts_(std::move(texts)), handlers_(std::move(handlers)) {}

SyncRunner::~SyncRunner() {
    // A running job is aborted first, so that the reset below does not wait for server calls still
    // in progress; a job that has ended is not aborted again.
    if (job_ && job_->Running()) job_->Abort();
    job_.reset(); // cancels what is left and waits for the run's thread
}

std::chrono::seconds SyncRunner::Grace(const AdrelonSettings& settings) {
    // A read timeout of 30 gives 30 s; a timeout of 0 or below gives the 60 s default.
    const int seconds = settings.Connection.ReadTimeout > 0 ? settings.Connection.ReadTimeout : kDefaultGraceSeconds;
    return std::chrono::seconds(seconds);
}

bool SyncRunner::Start() {
    // job_ is kept after the run ends and is reset only by the destructor, so a runner runs at
    // most once: a second Start returns true and starts nothing.
    if (job_) return true;
    try {
        // Creating the lock can throw as well as TryLock; both cases are caught below and end as
        // Failed.
        lock_ = std::make_unique<SyncLock>(settingsFile_.FileName());
        if (!lock_->TryLock()) {
            summary_.Outcome = SyncOutcome::Busy;
            summary_.BusyHolder = lock_->HolderPid();
            summary_.Error = "another synchronisation on " + settingsFile_.FileName() + " is running (" +
                             lock_->HolderText() + "); this one does not start.";
            summary_.Ended = common::NowLocal();
            // The lock object that could not be taken is dropped, so End and the destructor find
            // no lock to free.
            lock_.reset();
            return false;
        }
    } catch (const std::exception& error) {
        // Any std::exception from the lock ends the attempt as Failed, with the exception's
        // message as the error; no job is created, so no end handler follows.
        summary_.Outcome = SyncOutcome::Failed;
        summary_.Error = error.what();
        summary_.Ended = common::NowLocal();
        lock_.reset();
        return false;
    }

    SyncJobHandlers handlers;
    // Only records with Problem Failed go into the summary, in the customer or supplier list by
    // kind; every other report reaches only the front end's OnRecord. The front end is called
    // after the guard is released, so a slow handler does not block Progress().
    handlers.OnRecordError = [this](const RecordFailure& failure) {
        {
            std::lock_guard guard(mutex_);
            if (failure.Problem == RecordProblem::Failed)
                (failure.Kind == ContactKind::Customer ? summary_.Customers : summary_.Suppliers)
                    .Failures.push_back(failure);
        }
        if (handlers_.OnRecord) handlers_.OnRecord(failure);
    };
    handlers.OnUserFieldError = handlers_.OnUserFieldError;
    handlers.OnCaption = [this](const std::string& caption) {
        {
            std::lock_guard guard(mutex_);
            // A new step clears Done and Total to 0 until the step reports its block.
            progress_ = {caption, 0, 0};
        }
        if (handlers_.OnProgress) handlers_.OnProgress();
    };
    handlers.OnRecordProgress = [this](int32_t done, int32_t total) {
        {
            std::lock_guard guard(mutex_);
            progress_.Done = done;
            progress_.Total = total;
        }
        if (handlers_.OnProgress) handlers_.OnProgress();
    };
    handlers.OnEnded = [this](SyncJob& job) { End(job); };
    job_ = std::make_unique<SyncJob>(jobs_, clients_, SyncRun(settings_, settingsFile_, dataFolder_, texts_),
                                     std::move(handlers));
    job_->Start();
    return true;
}

void SyncRunner::End(SyncJob& job) {
    {
        std::lock_guard guard(mutex_);
        summary_.Outcome = job.Outcome();
        summary_.Error = job.Error();
        // An interrupted run without a message of its own gets this one, so Error is not empty.
        if (summary_.Outcome == SyncOutcome::Interrupted && summary_.Error.empty())
            summary_.Error = "the run was interrupted.";
        TakeReport(job.Report(), summary_.Outcome != SyncOutcome::Failed, summary_);
        // Ended is stamped under the same guard as the record handlers, so no failure is added
        // while the summary is being completed.
        summary_.Ended = common::NowLocal();
    }
    // Free before anyone hears of the end, so that the next run (or adrelon-sync) may start.
    lock_.reset();
    // The handler runs after the guard is released and gets summary_ by reference, so the summary
    // must stay readable through the runner.
    if (handlers_.OnEnded) handlers_.OnEnded(summary_);
}

void SyncRunner::Stop() {
    // stopping_ is set even before a job exists, so Stopping() reports the request in any case.
    stopping_ = true;
    if (job_) job_->Stop();
}

void SyncRunner::Abort() {
    stopping_ = true;
    if (job_) job_->Abort();
}

// False before Start, after a Start that returned false, and after the job has ended.
bool SyncRunner::Running() const { return job_ && job_->Running(); }

RunProgress SyncRunner::Progress() const {
    // Returns a copy taken under the guard, so Step, Done and Total always come from the same
    // moment.
    std::lock_guard guard(mutex_);
    return progress_;
}

} // namespace adrelon::sync
