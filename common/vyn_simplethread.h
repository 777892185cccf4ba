#pragma once
// Background jobs: each runs on a thread of its own, reports progress through a record
// guarded by the job's lock, and has its completion and error handlers run on the thread
// that polls the manager (the user interface thread, or the main loop of a headless program).

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/datetime.h"

namespace adrelon::common {

struct TVynSimpleThreadProgress {
    std::string Caption;
    std::string Status;
    int32_t Position = 0;
    int32_t Max = 100;
    int64_t StartTicks = 0;   // counter when the measured transfer began
    int64_t CurrentTicks = 0; // counter at the last progress step
};

class TVynSimpleThread;
class TVynSimpleThreadManager;

// What a job locks while it runs (a control of a window). The user interface implements it.
class JobLock {
public:
    virtual ~JobLock() = default;
    // Called on the polling thread when the job is created.
    virtual void Lock() = 0;
    // Called on the polling thread when the job finishes or is cancelled.
    virtual void Unlock() = 0;
    // Called on every poll while the job runs; true when the lock drew the job's state, which
    // clears its change mark.
    virtual bool Update(TVynSimpleThread& job, bool force) = 0;
};

class TVynSimpleThread : public std::enable_shared_from_this<TVynSimpleThread> {
public:
    using ExecuteHandler = std::function<void(TVynSimpleThread&)>;
    using FinishHandler = std::function<void(TVynSimpleThread&, bool success)>;
    using ErrorHandler = std::function<void(TVynSimpleThread&, const TVynSimpleThreadProgress&, std::exception_ptr)>;
    using ProgressHandler = std::function<void(TVynSimpleThread&, const TVynSimpleThreadProgress&)>;

    // Creates a job of class T (constructed with manager, owner, lock and args), registers it
    // with the manager and locks the lock. The job is not started.
    template <typename T = TVynSimpleThread, typename... Args>
    static std::shared_ptr<T> Create(TVynSimpleThreadManager& manager, const void* owner,
                                     std::shared_ptr<JobLock> lock = nullptr, Args&&... args) {
        auto job = std::shared_ptr<T>(new T(manager, owner, std::move(lock), std::forward<Args>(args)...));
        job->Register();
        return job;
    }

    virtual ~TVynSimpleThread();
    TVynSimpleThread(const TVynSimpleThread&) = delete;
    TVynSimpleThread& operator=(const TVynSimpleThread&) = delete;

    // Handlers are accepted only before Start; later calls are ignored.
    void SetOnExecute(ExecuteHandler handler);
    void SetOnFinish(FinishHandler handler);
    void SetOnError(ErrorHandler handler);
    void SetOnProgress(ProgressHandler handler);

    // Progress setters, from any thread; a change is marked only when the value differs.
    void SetCaption(const std::string& value);
    void SetStatus(const std::string& value);
    void SetPosition(int32_t value);
    void SetMax(int32_t value);
    void SetStartTicks(int64_t value);
    void SetCurrentTicks(int64_t value);
    void SetShowSpeed(bool value);
    TVynSimpleThreadProgress Progress() const;
    bool ShowSpeed() const;
    // True when progress or texts changed since the lock last drew them.
    bool Changed() const;

    bool ShowProgress = true; // set before Start
    bool ShowCancel = true;   // set before Start

    void Start();
    // Cancels the job from any thread. On the polling thread the lock is released and
    // OnFinish(job, false) runs at once; the job function is asked to stop and its end
    // triggers no further handler.
    void Cancel();

    const void* Owner() const { return owner_; }
    bool Started() const;
    bool Cancelled() const;
    bool Success() const;
    TDateTime StartTime() const;
    std::thread::id ThreadId() const;
    // The error the job function or OnFinish raised, if any.
    std::exception_ptr Error() const;

protected:
    TVynSimpleThread(TVynSimpleThreadManager& manager, const void* owner, std::shared_ptr<JobLock> lock);

    // The job function; runs OnExecute by default.
    virtual void DoExecute();
    // Asks a running job function to stop (e.g. aborts its connection); from any thread.
    virtual void DoCancel() {}

    TVynSimpleThreadManager& Manager() const { return manager_; }

private:
    friend class TVynSimpleThreadManager;

    void Register();
    void Run();
    void Finish();
    // Marks a change under the lock when field differs from value.
    template <typename T> void SetField(T TVynSimpleThreadProgress::*field, const T& value);

    TVynSimpleThreadManager& manager_;
    const void* const owner_;
    std::shared_ptr<JobLock> lock_;

    mutable std::mutex mutex_;
    std::condition_variable finishDone_;
    TVynSimpleThreadProgress progress_;
    bool showSpeed_ = false;
    bool changed_ = true;
    bool started_ = false;
    bool cancelled_ = false;
    bool success_ = false;
    bool finished_ = false;      // Finish ran
    bool finishPending_ = false; // the job thread waits for Finish on the polling thread
    TDateTime startTime_ = 0;
    std::thread::id threadId_;
    std::exception_ptr error_;
    ExecuteHandler onExecute_;
    FinishHandler onFinish_;
    ErrorHandler onError_;
    ProgressHandler onProgress_;
    std::thread thread_;
};

// The registry of running jobs. The thread that creates it is the polling thread: it calls
// Poll about every 100 ms, which runs the jobs' completion and progress handlers.
class TVynSimpleThreadManager {
public:
    TVynSimpleThreadManager();
    // Cancels every job and waits for their threads.
    ~TVynSimpleThreadManager();
    TVynSimpleThreadManager(const TVynSimpleThreadManager&) = delete;
    TVynSimpleThreadManager& operator=(const TVynSimpleThreadManager&) = delete;

    // Runs pending completions, then progress handlers of the running jobs.
    void Poll();
    // Waits up to timeout for a job to need the polling thread, then polls.
    void PollFor(std::chrono::milliseconds timeout);

    bool HasJobs() const;
    bool HasJobsOf(const void* owner) const;
    // The owner is going away: its jobs' handlers are no longer called.
    void OwnerDestroying(const void* owner);
    void CancelJob(std::thread::id threadId);
    // Cancels every job and returns when all job threads have ended. On the polling thread it
    // keeps serving what ending jobs need from it.
    void CancelAll();

    bool IsPollingThread() const { return std::this_thread::get_id() == pollingThread_; }

    // wake is called, from any thread, whenever a job needs the polling thread: a finish to
    // run, an ended thread to join, progress that a lock or handler draws. A loop that polls
    // only when woken (the desktop program queues a poll) needs no timer. Keep it cheap; it
    // must not call into the manager.
    void SetOnWake(std::function<void()> wake);

private:
    friend class TVynSimpleThread;

    void Register(std::shared_ptr<TVynSimpleThread> job);
    void RequestFinish(std::shared_ptr<TVynSimpleThread> job);
    void Unregister(TVynSimpleThread* job);
    bool IsOwnerDestroying(const void* owner) const;
    void ServeFinishRequests();
    void JoinEnded();
    void Wake();
    std::vector<std::shared_ptr<TVynSimpleThread>> Snapshot() const;

    const std::thread::id pollingThread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::shared_ptr<TVynSimpleThread>> jobs_;
    std::vector<std::shared_ptr<TVynSimpleThread>> finishRequests_;
    std::vector<std::shared_ptr<TVynSimpleThread>> ended_;
    std::vector<const void*> destroyingOwners_;
    std::mutex wakeMutex_; // guards onWake_
    std::function<void()> onWake_;
};

// The message of an error kept by a job.
std::string ErrorMessage(std::exception_ptr error);

} // namespace adrelon::common
