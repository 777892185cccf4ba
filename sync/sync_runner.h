#pragma once
// One synchronisation from start to end, the same for adrelon-sync and the desktop program:
// it takes the settings file's run lock (while another program synchronises on the same
// settings, the run does not start), runs the SyncJob, collects the records it reports and
// ends with one RunSummary. Stopping lets the records in progress finish; aborting ends the
// server calls in progress at once. A front end stops first and aborts once Grace has passed.
//
// Start, Stop, Abort and the end handler run on the thread that polls the job manager; the
// record and progress handlers are called on the run's threads as things happen.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/vyn_simplethread.h"
#include "rpc/vyn_rpcclientmanager.h"
#include "sync/run_summary.h"
#include "sync/settings.h"
#include "sync/sync_job.h"
#include "sync/sync_lock.h"
#include "sync/sync_run.h"

namespace adrelon::sync {

// Where a run is: its step and how many records of the step's block are done.
struct RunProgress {
    std::string Step; // empty until the run names its first step
    int32_t Done = 0;
    int32_t Total = 0; // 0: the step has no block (yet)
};

struct RunnerHandlers {
    // A record failed or a note about it (a possible duplicate, gone from the ERP). Run's threads.
    std::function<void(const RecordFailure&)> OnRecord;
    // A user field definition could not be created. Run's threads.
    std::function<void(const std::string& name, const std::string& message)> OnUserFieldError;
    // Progress() changed. Run's threads; keep it cheap.
    std::function<void()> OnProgress;
    // The run has ended, whatever the reason, with its summary final. Polling thread, once.
    std::function<void(const RunSummary&)> OnEnded;
};

class SyncRunner {
public:
    // settingsFile: where the watermarks go and whose run lock is taken; dataFolder: the sync
    // logs and retry lists. The managers outlive the runner.
    SyncRunner(common::TVynSimpleThreadManager& jobs, rpc::TVynRpcClientManager& clients, AdrelonSettings settings,
               SettingsFile settingsFile, std::string dataFolder, RunTexts texts, RunnerHandlers handlers);
    // A run still going is aborted and awaited (front ends stop it before).
    ~SyncRunner();
    SyncRunner(const SyncRunner&) = delete;
    SyncRunner& operator=(const SyncRunner&) = delete;

    // Takes the run lock and starts the run. False when it did not start: another
    // synchronisation holds the lock (outcome Busy) or the lock file cannot be opened
    // (outcome Failed); Summary() says which, and no end handler follows.
    bool Start();
    // The records in progress finish, nothing new starts; the run then ends Interrupted.
    void Stop();
    // The server calls in progress are aborted now (see SyncJob::Abort).
    void Abort();
    bool Running() const;
    bool Stopping() const { return stopping_; }

    RunProgress Progress() const;
    // Complete once the end handler ran (or Start returned false).
    const RunSummary& Summary() const { return summary_; }

    // How long a stopped run gets to finish its records before it is aborted: the read timeout
    // of the settings (the server call in progress may take that long), 60 s without one.
    static std::chrono::seconds Grace(const AdrelonSettings& settings);

private:
    void End(SyncJob& job);

    common::TVynSimpleThreadManager& jobs_;
    rpc::TVynRpcClientManager& clients_;
    AdrelonSettings settings_;
    SettingsFile settingsFile_;
    std::string dataFolder_;
    RunTexts texts_;
    RunnerHandlers handlers_;
    bool stopping_ = false;

    mutable std::mutex mutex_; // guards progress_ and the failures in summary_ while the run goes
    RunProgress progress_;
    RunSummary summary_;

    std::unique_ptr<SyncLock> lock_;
    std::unique_ptr<SyncJob> job_; // last: goes first, while everything its threads use is there
};

} // namespace adrelon::sync
