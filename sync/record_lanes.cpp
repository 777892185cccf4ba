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
        if (inFlight_ < servers_.size() * queuedPerLane_) return true;
        completed_.wait(guard, [&] { return !finished_.empty() || stopping_; });
    }
}

void RecordLanes::Queue(RecordJob job) {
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
        if (inFlight_ == 0) return dropped;
        completed_.wait(guard, [&] { return !finished_.empty() || (stopping_ && !queue_.empty()); });
    }
}

void RecordLanes::Stop() {
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    completed_.notify_all();
}

bool RecordLanes::Stopping() {
    std::lock_guard guard(mutex_);
    return stopping_;
}

void RecordLanes::Start() {
    if (!lanes_.empty()) return;
    for (ContactServer* server : servers_) lanes_.emplace_back([this, server] { Lane(*server); });
}

void RecordLanes::Close() {
    {
        std::lock_guard guard(mutex_);
        closing_ = true;
    }
    queued_.notify_all();
    for (std::thread& lane : lanes_) lane.join();
    lanes_.clear();
}

void RecordLanes::TakeCompleted(std::unique_lock<std::mutex>& guard, const BooksFn& books) {
    while (!finished_.empty()) {
        RecordJob job = std::move(finished_.front());
        finished_.pop_front();
        --inFlight_;
        guard.unlock();
        books(job);
        guard.lock();
    }
}

// Before it starts a record a lane asks whether the run is cancelled, as the step's thread
// does; after a failure that ends the step it starts none.
void RecordLanes::Lane(ContactServer& server) {
    std::unique_lock guard(mutex_);
    for (;;) {
        queued_.wait(guard, [&] { return closing_ || (!stopping_ && !queue_.empty()); });
        if (closing_) return;
        guard.unlock();
        const bool cancelled = cancelled_ && cancelled_();
        guard.lock();
        if (cancelled) {
            stopping_ = true;
            completed_.notify_all();
            continue;
        }
        if (stopping_ || queue_.empty()) continue;
        RecordJob job = std::move(queue_.front());
        queue_.pop_front();
        guard.unlock();
        store_(server, job);
        job.Item.reset();
        guard.lock();
        if (job.Error && endsStep_(job.Error)) stopping_ = true;
        finished_.push_back(std::move(job));
        completed_.notify_all();
    }
}

} // namespace adrelon::sync
