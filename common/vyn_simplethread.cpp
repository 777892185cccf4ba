/*
 * Runs each job's function on a thread of its own at lowered priority and hands its completion
 * back to the manager's polling thread. The job thread queues a finish request, wakes the poller
 * and blocks until Finish has run there or a Cancel voids the request. The manager keeps
 * registered jobs, pending finish requests and ended jobs in three lists under its mutex, and
 * Unregister moves a job from the first list to the last so the polling thread can join its
 * thread. Each job guards its state with its own mutex, and handlers are copied out under it and
 * called outside it.
 */
#include "common/vyn_simplethread.h"

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace adrelon::common {
namespace {

// One step below normal priority, as background work should run.
void LowerThreadPriority() {
    // On Linux, getpriority and setpriority with PRIO_PROCESS and a kernel thread id act on that
    // thread alone, so only the job thread is lowered.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    // getpriority can return -1 as a valid nice value, so the cleared errno is the only sign of
    // failure.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    // Nice values end at 19, so a thread already at 19 stays there.
    if (errno == 0) ::setpriority(PRIO_PROCESS, tid, std::min(current + 1, 19));
}

} // namespace

// Rethrows the stored exception to read its what(); a null pointer gives an empty string, and an
// exception not derived from std::exception gives a fixed text.
std::string ErrorMessage(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

// ---------------------------------------------------------------- TVynSimpleThread

TVynSimpleThread::TVynSimpleThread(TVynSimpleThreadManager& manager, const void* owner, std::shared_ptr<JobLock> lock)
    : manager_(manager), owner_(owner), lock_(std::move(lock)) {}

// The lambda in Start holds a reference, so the last release can happen on the job thread itself;
// a thread cannot join itself, so it is detached in that case.
TVynSimpleThread::~TVynSimpleThread() {
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
}

// Called by Create after the shared_ptr exists, because shared_from_this needs one; the manager's
// list then keeps the job alive until its thread has been joined.
void TVynSimpleThread::Register() {
    manager_.Register(shared_from_this());
    if (lock_) lock_->Lock();
}

void TVynSimpleThread::SetOnExecute(ExecuteHandler handler) {
    std::lock_guard guard(mutex_);
    if (!started_) onExecute_ = std::move(handler);
}

void TVynSimpleThread::SetOnFinish(FinishHandler handler) {
    std::lock_guard guard(mutex_);
    if (!started_) onFinish_ = std::move(handler);
}

void TVynSimpleThread::SetOnError(ErrorHandler handler) {
    std::lock_guard guard(mutex_);
    if (!started_) onError_ = std::move(handler);
}

void TVynSimpleThread::SetOnProgress(ProgressHandler handler) {
    std::lock_guard guard(mutex_);
    // Unlike the other handlers, this one has no started check, so it can be replaced while the
    // job runs.
    onProgress_ = std::move(handler);
}

// The value is compared and stored under the job's mutex, so a reader never sees a half-written
// string. Wake runs outside the mutex, and only when a lock or a progress handler would draw the
// change.
template <typename T> void TVynSimpleThread::SetField(T TVynSimpleThreadProgress::*field, const T& value) {
    {
        std::lock_guard guard(mutex_);
        if (progress_.*field == value) return;
        progress_.*field = value;
        changed_ = true;
        if (!lock_ && !onProgress_) return; // nobody draws it
    }
    manager_.Wake();
}

void TVynSimpleThread::SetCaption(const std::string& value) { SetField(&TVynSimpleThreadProgress::Caption, value); }
void TVynSimpleThread::SetStatus(const std::string& value) { SetField(&TVynSimpleThreadProgress::Status, value); }
void TVynSimpleThread::SetPosition(int32_t value) { SetField(&TVynSimpleThreadProgress::Position, value); }
void TVynSimpleThread::SetMax(int32_t value) { SetField(&TVynSimpleThreadProgress::Max, value); }
void TVynSimpleThread::SetStartTicks(int64_t value) { SetField(&TVynSimpleThreadProgress::StartTicks, value); }
void TVynSimpleThread::SetCurrentTicks(int64_t value) { SetField(&TVynSimpleThreadProgress::CurrentTicks, value); }

// Marks a change without waking the manager, so the change is drawn at the next poll.
void TVynSimpleThread::SetShowSpeed(bool value) {
    std::lock_guard guard(mutex_);
    if (showSpeed_ == value) return;
    showSpeed_ = value;
    changed_ = true;
}

TVynSimpleThreadProgress TVynSimpleThread::Progress() const {
    std::lock_guard guard(mutex_);
    return progress_;
}

bool TVynSimpleThread::ShowSpeed() const {
    std::lock_guard guard(mutex_);
    return showSpeed_;
}

bool TVynSimpleThread::Changed() const {
    std::lock_guard guard(mutex_);
    return changed_;
}

bool TVynSimpleThread::Started() const {
    std::lock_guard guard(mutex_);
    return started_;
}

bool TVynSimpleThread::Cancelled() const {
    std::lock_guard guard(mutex_);
    return cancelled_;
}

bool TVynSimpleThread::Success() const {
    std::lock_guard guard(mutex_);
    return success_;
}

TDateTime TVynSimpleThread::StartTime() const {
    std::lock_guard guard(mutex_);
    return startTime_;
}

std::thread::id TVynSimpleThread::ThreadId() const {
    std::lock_guard guard(mutex_);
    return threadId_;
}

std::exception_ptr TVynSimpleThread::Error() const {
    std::lock_guard guard(mutex_);
    return error_;
}

// Run locks the same mutex first, so the new thread waits until started_ and threadId_ are set
// here. The lambda's shared_ptr keeps the job alive until Run returns.
void TVynSimpleThread::Start() {
    {
        std::lock_guard guard(mutex_);
        if (started_ || cancelled_) return;
        started_ = true;
        thread_ = std::thread([self = shared_from_this()] { self->Run(); });
        threadId_ = thread_.get_id();
        if (!lock_) return;
    }
    manager_.Wake(); // the lock starts its timing
}

// The handler is copied under the mutex and called outside it, so Cancel can clear onExecute_
// while the job function runs.
void TVynSimpleThread::DoExecute() {
    ExecuteHandler execute;
    {
        std::lock_guard guard(mutex_);
        execute = onExecute_;
    }
    if (execute) execute(*this);
}

void TVynSimpleThread::Run() {
    LowerThreadPriority();
    bool cancelled = false;
    {
        std::lock_guard guard(mutex_);
        startTime_ = NowLocal();
        success_ = false;
        // A Cancel between Start and this point skips the job function altogether, and success_
        // stays false.
        cancelled = cancelled_;
    }
    try {
        if (!cancelled) {
            DoExecute();
            std::lock_guard guard(mutex_);
            // A cancel that arrives while the function runs turns a normal return into failure.
            success_ = !cancelled_;
        }
    } catch (...) {
        std::lock_guard guard(mutex_);
        error_ = std::current_exception();
    }
    {
        std::unique_lock guard(mutex_);
        // Only a job that was not cancelled asks for Finish. The mutex is released before
        // RequestFinish because the polling thread needs it to serve the request. The wait ends
        // when ServeFinishRequests has run Finish, or when Cancel on the polling thread has
        // cleared finishPending_.
        if (!cancelled_) {
            finishPending_ = true;
            guard.unlock();
            manager_.RequestFinish(shared_from_this());
            guard.lock();
            finishDone_.wait(guard, [this] { return !finishPending_; });
        }
    }
    // Moves the job to the ended list; the polling thread joins this thread later, never the
    // thread itself.
    manager_.Unregister(this);
}

// Runs on the polling thread at most once. Setting cancelled_ makes Poll skip the job and makes a
// later Cancel return at once. Both handlers are skipped once OwnerDestroying has named the owner.
void TVynSimpleThread::Finish() {
    FinishHandler onFinish;
    {
        std::lock_guard guard(mutex_);
        if (finished_) return;
        finished_ = true;
        cancelled_ = true;
        onFinish = onFinish_;
    }
    if (lock_) lock_->Unlock();
    const bool ownerGone = manager_.IsOwnerDestroying(owner_);
    if (onFinish && !ownerGone) {
        try {
            onFinish(*this, Success());
        } catch (...) {
            std::lock_guard guard(mutex_);
            // An exception from OnFinish becomes the job's error only if the job function had not
            // already failed; it is read again below, so OnError reports it.
            if (!error_) error_ = std::current_exception();
        }
    }
    ErrorHandler onError;
    std::exception_ptr error;
    TVynSimpleThreadProgress progress;
    {
        std::lock_guard guard(mutex_);
        onError = onError_;
        error = error_;
        progress = progress_;
    }
    if (error && onError && !ownerGone) {
        try {
            onError(*this, progress, error);
        } catch (...) {
            // A failing error handler has nobody left to report to.
        }
    }
}

// Clearing the handlers under the mutex keeps the job's end from calling any of them. The
// exception is OnFinish, which runs here on the polling thread with Success false and is then
// cleared. DoCancel runs outside the mutex.
void TVynSimpleThread::Cancel() {
    {
        std::lock_guard guard(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        success_ = false;
        onError_ = nullptr;
        onExecute_ = nullptr;
        onProgress_ = nullptr;
    }
    DoCancel();
    if (manager_.IsPollingThread()) {
        Finish();
        std::lock_guard guard(mutex_);
        onFinish_ = nullptr;
        if (finishPending_) { // the job thread asked for Finish; that request is void now
            finishPending_ = false;
            finishDone_.notify_all();
        }
    }
    if (!Started()) manager_.Unregister(this); // no thread will end to do it
}

// ---------------------------------------------------------------- TVynSimpleThreadManager

TVynSimpleThreadManager::TVynSimpleThreadManager() : pollingThread_(std::this_thread::get_id()) {}

// Jobs are cancelled first, so their functions are asked to stop before their threads are joined.
TVynSimpleThreadManager::~TVynSimpleThreadManager() {
    CancelAll();
    JoinEnded();
}

void TVynSimpleThreadManager::Register(std::shared_ptr<TVynSimpleThread> job) {
    std::lock_guard guard(mutex_);
    jobs_.push_back(std::move(job));
}

// The condition variable ends a PollFor wait, and Wake reaches a loop that polls only when woken.
// Wake runs after mutex_ is released, so the two mutexes are not held together.
void TVynSimpleThreadManager::RequestFinish(std::shared_ptr<TVynSimpleThread> job) {
    {
        std::lock_guard guard(mutex_);
        finishRequests_.push_back(std::move(job));
        wake_.notify_all();
    }
    Wake();
}

// Returns at once for a job that is no longer listed, so a second call for the same job changes
// nothing. The ended list keeps the shared_ptr until the thread is joined.
void TVynSimpleThreadManager::Unregister(TVynSimpleThread* job) {
    {
        std::lock_guard guard(mutex_);
        const auto it = std::find_if(jobs_.begin(), jobs_.end(), [job](const auto& j) { return j.get() == job; });
        if (it == jobs_.end()) return;
        ended_.push_back(std::move(*it));
        jobs_.erase(it);
        wake_.notify_all();
    }
    Wake();
}

void TVynSimpleThreadManager::SetOnWake(std::function<void()> wake) {
    std::lock_guard guard(wakeMutex_);
    onWake_ = std::move(wake);
}

void TVynSimpleThreadManager::Wake() {
    std::lock_guard guard(wakeMutex_);
    if (onWake_) onWake_();
}

// Returns a copy, so callers can iterate and call into jobs, which may register or unregister
// jobs, without holding mutex_.
std::vector<std::shared_ptr<TVynSimpleThread>> TVynSimpleThreadManager::Snapshot() const {
    std::lock_guard guard(mutex_);
    return jobs_;
}

bool TVynSimpleThreadManager::HasJobs() const {
    std::lock_guard guard(mutex_);
    return !jobs_.empty();
}

bool TVynSimpleThreadManager::HasJobsOf(const void* owner) const {
    std::lock_guard guard(mutex_);
    return std::any_of(jobs_.begin(), jobs_.end(), [owner](const auto& j) { return j->Owner() == owner; });
}

void TVynSimpleThreadManager::OwnerDestroying(const void* owner) {
    std::lock_guard guard(mutex_);
    destroyingOwners_.push_back(owner);
}

bool TVynSimpleThreadManager::IsOwnerDestroying(const void* owner) const {
    std::lock_guard guard(mutex_);
    // A null owner never counts as destroying.
    return owner && std::find(destroyingOwners_.begin(), destroyingOwners_.end(), owner) != destroyingOwners_.end();
}

// Jobs that have not started keep a default thread id, so passing a default-constructed id cancels
// all of them.
void TVynSimpleThreadManager::CancelJob(std::thread::id threadId) {
    for (const auto& job : Snapshot())
        if (job->ThreadId() == threadId) job->Cancel();
}

// The queue is swapped out under mutex_ and served outside it, because Finish calls handlers that
// may create jobs. A request whose finishPending_ a Cancel has already cleared is skipped;
// otherwise the waiting job thread is released after Finish.
void TVynSimpleThreadManager::ServeFinishRequests() {
    std::vector<std::shared_ptr<TVynSimpleThread>> requests;
    {
        std::lock_guard guard(mutex_);
        requests.swap(finishRequests_);
    }
    for (const auto& job : requests) {
        {
            std::lock_guard guard(job->mutex_);
            if (!job->finishPending_) continue; // cancelled meanwhile
        }
        job->Finish();
        std::lock_guard guard(job->mutex_);
        job->finishPending_ = false;
        job->finishDone_.notify_all();
    }
}

// A thread is never joined from itself. Dropping the swapped-out pointers may destroy jobs, and
// their destructors then find the thread already joined.
void TVynSimpleThreadManager::JoinEnded() {
    std::vector<std::shared_ptr<TVynSimpleThread>> ended;
    {
        std::lock_guard guard(mutex_);
        ended.swap(ended_);
    }
    for (const auto& job : ended)
        if (job->thread_.joinable() && job->thread_.get_id() != std::this_thread::get_id()) job->thread_.join();
}

// Finish requests are served first. For each job that is not cancelled, a lock that reports
// drawing clears the change mark, so the progress handler runs only when a change remains after
// that.
void TVynSimpleThreadManager::Poll() {
    ServeFinishRequests();
    for (const auto& job : Snapshot()) {
        if (job->Cancelled()) continue;
        if (job->lock_ && job->lock_->Update(*job, false)) {
            std::lock_guard guard(job->mutex_);
            job->changed_ = false;
        }
        TVynSimpleThread::ProgressHandler onProgress;
        TVynSimpleThreadProgress progress;
        {
            std::lock_guard guard(job->mutex_);
            if (!job->changed_) continue;
            onProgress = job->onProgress_;
            progress = job->progress_;
        }
        if (onProgress) onProgress(*job, progress);
    }
    JoinEnded();
}

// The wait ends early only for a finish request or an ended thread; a progress change alone lets
// it run to the timeout.
void TVynSimpleThreadManager::PollFor(std::chrono::milliseconds timeout) {
    {
        std::unique_lock guard(mutex_);
        wake_.wait_for(guard, timeout, [this] { return !finishRequests_.empty() || !ended_.empty(); });
    }
    Poll();
}

// Loops until the job list is empty. On the polling thread, each round serves finish requests and
// joins ended threads itself, because nobody else polls. Elsewhere it only waits up to 50 ms a
// round for jobs to unregister. The last JoinEnded collects threads that ended during the final
// wait.
void TVynSimpleThreadManager::CancelAll() {
    const bool polling = IsPollingThread();
    for (;;) {
        const auto jobs = Snapshot();
        if (jobs.empty()) break;
        for (const auto& job : jobs) job->Cancel(); // a handler may start new jobs: the next round cancels them
        if (polling) {
            ServeFinishRequests();
            JoinEnded();
        }
        std::unique_lock guard(mutex_);
        wake_.wait_for(guard, std::chrono::milliseconds(50),
                       [this] { return jobs_.empty() || !finishRequests_.empty(); });
    }
    if (polling) JoinEnded();
}

} // namespace adrelon::common
