#pragma once
// Records' server calls on several sessions at once: one thread (a lane) per session, each
// record's calls on one lane, one record at a time. The step's thread sends records and keeps
// the books of those whose calls have ended; a few records per lane wait in the queue, read and
// built, so that the lanes go on while the step's thread reads the next block.
//
// Once the step ends (Stop, a failure of the server, network or database on a lane, or the
// run cancelled), no queued record starts: Drain drops them unstarted.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/rpc_itemslib_types.h"
#include "sync/contact_server.h"
#include "sync/record_store.h"

namespace adrelon::sync {

// A record on its way to the server, and what came of it.
struct RecordJob {
    static constexpr size_t kNoIndex = static_cast<size_t>(-1);
    size_t Index = kNoIndex; // in the block; kNoIndex for a retried record
    int32_t Key = 0;
    std::unique_ptr<api::itemslib::TRpcDetailedItem> Item;
    bool CreationNoted = false; // its creation note rode on the line of the lane's last record
    StoreOutcome Outcome = StoreOutcome::Created;
    std::exception_ptr Error;
    bool PossibleDuplicate = false;
    // The paths of its text that the server's protocol cannot carry whole (RPCP only).
    std::vector<std::string> TextLost;
};

class RecordLanes {
public:
    // Takes the lane's next record from the queue, started from then on; nullptr when none
    // may start now. What it returns stays valid until the record's calls run.
    using TakeNextFn = std::function<RecordJob*()>;
    // Runs a record's calls on a lane's session (lane: its number, from 0); what came of them
    // goes into the job. takeNext may be called once the record's calls are answered.
    using StoreFn = std::function<void(ContactServer&, int lane, RecordJob&, const TakeNextFn& takeNext)>;
    // Keeps the books of a record whose calls have ended; on the step's thread.
    using BooksFn = std::function<void(RecordJob&)>;
    // Whether an error of a record's calls ends the step (the server, network or database).
    using EndsStepFn = std::function<bool(std::exception_ptr)>;

    // cancelled is asked by a lane before it starts a record; it must be thread-safe.
    RecordLanes(std::vector<ContactServer*> servers, StoreFn store, EndsStepFn endsStep,
                std::function<bool()> cancelled, size_t queuedPerLane = 8);
    ~RecordLanes();
    RecordLanes(const RecordLanes&) = delete;
    RecordLanes& operator=(const RecordLanes&) = delete;

    // Waits until a record may be queued, keeping the books of those that ended meanwhile.
    // False once the step ends: nothing new starts.
    bool WaitForRoom(const BooksFn& books);
    // Queues a record for the next free lane (the lanes start with the first).
    void Queue(RecordJob job);
    // Waits for every record sent and keeps its books; once the step ends, the records still
    // queued are dropped unstarted. Returns how many were dropped.
    size_t Drain(const BooksFn& books);
    // Nothing queued starts any more.
    void Stop();
    bool Stopping();

private:
    void Start();
    void Close();
    // Keeps the books of every record whose calls have ended; mutex_ is held and released
    // around the books.
    void TakeCompleted(std::unique_lock<std::mutex>& guard, const BooksFn& books);
    void Lane(ContactServer& server, int lane);
    // The next queued record, when one may start now; mutex_ is held and released around the
    // question whether the run is cancelled.
    std::optional<RecordJob> Take(std::unique_lock<std::mutex>& guard);

    const std::vector<ContactServer*> servers_;
    const StoreFn store_;
    const EndsStepFn endsStep_;
    const std::function<bool()> cancelled_;
    const size_t queuedPerLane_;

    std::vector<std::thread> lanes_;
    std::mutex mutex_; // the members below
    std::condition_variable queued_;
    std::condition_variable completed_;
    std::deque<RecordJob> queue_;    // sent, not yet taken by a lane
    std::deque<RecordJob> finished_; // calls ended, books not yet kept
    size_t inFlight_ = 0;            // sent and not yet kept
    bool stopping_ = false;          // the step ends: no queued record starts
    bool closing_ = false;
};

} // namespace adrelon::sync
