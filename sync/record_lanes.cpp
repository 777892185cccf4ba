/*
 * Runs records' server calls on one thread per server, sharing one mutex-guarded queue of sent
 * jobs and a list of finished ones. The step's thread alternates WaitForRoom and Queue, then calls
 * Drain. The lanes take jobs, run store_ unlocked, and hand results back through finished_.
 * inFlight_ counts each job from Queue until its books are kept, so it bounds memory. stopping_
 * blocks new starts, and closing_ ends the threads.
 */
#include "sync/record_lanes.h"

#include <utility>

namespace adrelon::sync {

RecordLanes::RecordLanes(std::vector<ContactServer*> servers, StoreFn store, EndsStepFn endsStep,
                         std::function<bool()> cancelled, size_t queuedPerLane)
    : servers_(std::move(servers)), store_(std::move(store)), endsStep_(std::move(endsStep)),
      cancelled_(std::move(cancelled)), queuedPerLane_(queuedPerLane < 1 ? 1 : queuedPerLane) {}

RecordLanes::~RecordLanes() { Close(); }

bool RecordLanes::WaitForRoom(const BooksFn& books) {
    std::unique_lock guard(mutex_);
    for (;;) {
        TakeCompleted(guard, books);
        if (stopping_) return false;
        // Room is lanes times queuedPerLane; with 4 servers and 8 per lane, at most 32 jobs are
        // queued, running or awaiting books at once.
        if (inFlight_ < servers_.size() * queuedPerLane_) return true;
        completed_.wait(guard, [&] { return !finished_.empty() || stopping_; });
    }
}

void RecordLanes::Queue(RecordJob job) {
    // Threads are created on the first Queue only; Start is not locked, so it must only be called
    // from the step's thread.
    Start();
    {
        std::lock_guard guard(mutex_);
        queue_.push_back(std::move(job));
        ++inFlight_;
    }
    queued_.notify_one();
}

size_t RecordLanes::Drain(const BooksFn& books) {
    size_t dropped = 0;
    std::unique_lock guard(mutex_);
    for (;;) {
        TakeCompleted(guard, books);
        if (stopping_ && !queue_.empty()) {
            dropped += queue_.size();
            inFlight_ -= queue_.size();
            queue_.clear();
        }
        // Returns only when no job is queued, running or unbooked, so every started record has had
        // its books kept.
        if (inFlight_ == 0) return dropped;
        completed_.wait(guard, [&] { return !finished_.empty() || (stopping_ && !queue_.empty()); });
    }
}

void RecordLanes::Stop() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    // Only completed_ is notified; lanes waiting on queued_ need no wake-up, as their predicate
    // already fails once stopping_ is set.
    completed_.notify_all();
}

bool RecordLanes::Stopping() {
    std::lock_guard guard(mutex_);
    return stopping_;
}

void RecordLanes::Start() {
    if (!lanes_.empty()) return;
    for (size_t i = 0; i < servers_.size(); ++i)
        lanes_.emplace_back([this, i] { Lane(*servers_[i], static_cast<int>(i)); });
}

void RecordLanes::Close() {
    {
        std::lock_guard guard(mutex_);
        closing_ = true;
    }
    queued_.notify_all();
    // Each lane finishes its current record before seeing closing_. The clear makes a second
    // Close, such as the destructor's after an explicit one, join nothing.
    for (std::thread& lane : lanes_) lane.join();
    lanes_.clear();
}

void RecordLanes::TakeCompleted(std::unique_lock<std::mutex>& guard, const BooksFn& books) {
    while (!finished_.empty()) {
        RecordJob job = std::move(finished_.front());
        finished_.pop_front();
        // The slot is freed before the books are kept, and the mutex is released so the lanes can
        // keep finishing records meanwhile.
        --inFlight_;
        guard.unlock();
        books(job);
        guard.lock();
    }
}

// Before it starts a record a lane asks whether the run is cancelled, as the step's thread
// does; after a failure that ends the step it starts none.
std::optional<RecordJob> RecordLanes::Take(std::unique_lock<std::mutex>& guard) {
    if (stopping_ || queue_.empty()) return std::nullopt;
    // The cancellation callback runs unlocked; after relocking, the queue and stopping_ are
    // checked again, since another lane may have taken the last job or stopped the step.
    guard.unlock();
    const bool cancelled = cancelled_ && cancelled_();
    guard.lock();
    if (cancelled) {
        stopping_ = true;
        completed_.notify_all();
        return std::nullopt;
    }
    if (stopping_ || queue_.empty()) return std::nullopt;
    RecordJob job = std::move(queue_.front());
    queue_.pop_front();
    return job;
}

void RecordLanes::Lane(ContactServer& server, int lane) {
    std::unique_lock guard(mutex_);
    std::optional<RecordJob> next; // taken while the last record's line was due
    for (;;) {
        if (!next) {
            queued_.wait(guard, [&] { return closing_ || (!stopping_ && !queue_.empty()); });
            if (closing_) return;
            next = Take(guard);
            if (!next) continue;
        }
        RecordJob job = std::move(*next);
        next.reset();
        guard.unlock();
        // Runs inside store_ while guard is released, so it takes the mutex itself. It takes at
        // most one record ahead: once next is set, it returns nullptr. The pointer stays valid
        // until the loop moves next out.
        const TakeNextFn takeNext = [&]() -> RecordJob* {
            if (next) return nullptr;
            std::unique_lock nextGuard(mutex_);
            next = Take(nextGuard);
            return next ? &*next : nullptr;
        };
        store_(server, lane, job, takeNext);
        // The item is dropped before the job waits in finished_, so kept-books memory does not
        // grow with the queue.
        job.Item.reset();
        guard.lock();
        // A failure that ends the step blocks new starts at once; records already running still
        // finish and are booked.
        if (job.Error && endsStep_(job.Error)) stopping_ = true;
        finished_.push_back(std::move(job));
        completed_.notify_all();
    }
}

} // namespace adrelon::sync
