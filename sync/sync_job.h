#pragma once
// One synchronisation run as a background job, the same for every front end: it borrows a
// client from the pool for the whole run, and as many more as the pool lends at once (up to
// its PoolSize in all) for the records' calls in parallel, runs SyncRun with them on the job's
// thread, shows the run's steps in the job's progress record, hands each failed record to a
// handler and, once the run has ended, tells how it ended and what it did.
//
// Every member but the handlers is called on the thread that polls the job manager.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/vyn_simplethread.h"
#include "rpc/vyn_rpcclientmanager.h"
#include "rpc/vyn_rpcsimplethread.h"
#include "sync/sync_run.h"

namespace adrelon::sync {

// How a run ended.
enum class SyncOutcome {
    Running,       // not started or not ended yet
    Finished,      // every record of the block handled
    RecordsFailed, // the run went through; records or user fields were reported and passed
    Interrupted,   // stopped or cancelled before its end
    Failed,        // the run as a whole failed (server, network, database, files); see Error()
    Busy,          // not started: another synchronisation on the same settings file runs
};

class SyncJob;

struct SyncJobHandlers {
    // On the job's thread, as they happen.
    std::function<void(const RecordFailure&)> OnRecordError;
    std::function<void(const std::string& name, const std::string& message)> OnUserFieldError;
    // Records of the step's block done and the block's size; the job's progress record mixes
    // these with the byte counts of transfers.
    std::function<void(int32_t done, int32_t max)> OnRecordProgress;
    // The run's step changed ("Kunden synchronisieren...").
    std::function<void(const std::string& caption)> OnCaption;
    // On the polling thread, once, when the run ended by itself (also after Stop); not after
    // Cancel, whose caller waits with Wait.
    std::function<void(SyncJob&)> OnEnded;
};

struct SyncJobOptions {
    // How long Cancel lets the server call in progress finish before aborting it (0: at once).
    std::chrono::milliseconds CancelGrace{0};
    // What the job locks while it runs (a window's controls); may be empty.
    std::shared_ptr<common::JobLock> Lock;
};

class SyncJob {
public:
    SyncJob(common::TVynSimpleThreadManager& jobs, rpc::TVynRpcClientManager& clients, SyncRun run,
            SyncJobHandlers handlers = {}, SyncJobOptions options = {});
    // Cancels a run still going and waits for its end.
    ~SyncJob();
    SyncJob(const SyncJob&) = delete;
    SyncJob& operator=(const SyncJob&) = delete;

    // Starts the run; once only.
    void Start();
    // Asks the run to stop after the record in progress; the server call in progress completes.
    void Stop();
    // Stops the run at once: the server calls in progress are aborted (the client manager
    // lends nothing until its ResetConnections) and the run ends by itself, Interrupted, with
    // its report final. A record whose call was aborted stays noted for the next run.
    void Abort();
    // Cancels the run: the calls in progress are aborted, after the grace period if one is set;
    // its end calls no handler (see Wait).
    void Cancel();
    // Polls the job manager until the run's thread has ended.
    void Wait();

    bool Running() const;
    common::TVynSimpleThreadProgress Progress() const;

    // Valid once the run has ended; filled as it goes, so also after a failure.
    const RunReport& Report() const { return run_.Report(); }
    SyncOutcome Outcome() const;
    // The message of the error that ended the run (outcome Failed), else empty.
    std::string Error() const;

private:
    class MoreClients;
    bool Ended() const;
    // Aborts the calls of the further clients, after the grace period if one is set.
    void CancelMore();

    common::TVynSimpleThreadManager& jobs_;
    rpc::TVynRpcClientManager& clients_;
    SyncRun run_;
    SyncJobHandlers handlers_;
    SyncJobOptions options_;
    std::shared_ptr<rpc::TVynRpcSimpleThread> job_;
    std::atomic<bool> stopRequested_{false};
    bool aborted_ = false;
    bool cancelled_ = false;
    bool endedByItself_ = false;

    // The further clients the run holds (lent on the job's thread), and their cancelling.
    std::mutex moreMutex_; // guards the members below
    std::vector<rpc::TVynRpcClient*> more_;
    bool moreCancelled_ = false; // lend no more; abort the lent ones' calls
    bool runEnded_ = false;
    std::condition_variable runEndedChanged_;
    std::thread graceWatch_;
};

} // namespace adrelon::sync
