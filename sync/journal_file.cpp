/*
 * Appends lines to a file and makes them durable with fdatasync, either at once or through a
 * background thread that groups commits. All members share one mutex and the condition variable
 * changed_. written_ counts lines written and synced_ the count known to be on disk. After
 * StartFlusher, Append waits while LaneWaiting reports its lane. Flusher syncs when a flush is
 * wanted, or when a lane waits and no other lane is expected or the window has passed. A failed
 * sync stays in syncError_ and makes every later write or flush throw.
 */
#include "sync/journal_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/error.h"

namespace adrelon::sync {

JournalFile::JournalFile(std::string fileName, std::string what)
    : fileName_(std::move(fileName)), what_(std::move(what)) {
    // O_APPEND sends every write to the end of the file. Mode 0600 applies only on creation.
    fd_ = ::open(fileName_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) Fail(errno);
}

JournalFile::~JournalFile() {
    {
        std::lock_guard guard(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (flusher_.joinable()) flusher_.join();
    // Syncs any lines not yet synced and ignores the result. It is skipped after an earlier sync
    // error.
    if (synced_ < written_ && syncError_ == 0) ::fdatasync(fd_);
    ::close(fd_);
}

void JournalFile::Fail(int error) const {
    throw common::EFileError("Cannot write the " + what_ + " " + fileName_ + ": " + std::strerror(error) + ".",
                             fileName_, std::strerror(error));
}

uint64_t JournalFile::Syncs() const {
    std::lock_guard guard(mutex_);
    return syncs_;
}

void JournalFile::StartFlusher(int lanes, std::chrono::microseconds window) {
    std::lock_guard guard(mutex_);
    // Only the first call takes effect. Later arguments are ignored.
    if (flusherStarted_) return;
    flusherStarted_ = true;
    window_ = window;
    // A lane count below 1 gives one lane.
    laneLine_.assign(static_cast<size_t>(lanes < 1 ? 1 : lanes), 0);
    expected_.assign(laneLine_.size(), false);
    flusher_ = std::thread([this] { Flusher(); });
}

void JournalFile::WriteLocked(std::string_view line) {
    // After a failed sync, every further write is refused.
    if (syncError_) Fail(syncError_);
    while (!line.empty()) {
        const ssize_t n = ::write(fd_, line.data(), line.size());
        // Partial writes loop until the whole line is out. A write of zero bytes is reported as
        // EIO.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n < 0 ? errno : EIO);
        line.remove_prefix(static_cast<size_t>(n));
    }
    // written_ counts lines, not bytes.
    ++written_;
}

void JournalFile::Append(std::string_view line, int lane) {
    std::unique_lock guard(mutex_);
    // Without the flusher, or for a lane outside the range (for example -1), the line is written
    // at once and stays unsynced until a Flush.
    if (!flusherStarted_ || lane < 0 || static_cast<size_t>(lane) >= laneLine_.size()) {
        WriteLocked(line);
        return;
    }
    const size_t at = static_cast<size_t>(lane);
    // The lane has delivered its line, so it no longer counts as expected.
    expected_[at] = false;
    changed_.notify_all(); // a commit may have waited for this lane
    // A sync error also ends the wait, and WriteLocked then throws it.
    changed_.wait(guard, [&] { return syncError_ != 0 || !LaneWaiting(at); });
    bool othersWaiting = false;
    for (size_t i = 0; i < laneLine_.size(); ++i) othersWaiting = othersWaiting || LaneWaiting(i);
    WriteLocked(line);
    // Only the first line of a waiting group starts the window.
    if (!othersWaiting) firstWaiting_ = std::chrono::steady_clock::now();
    // Records the line count this lane's line reached.
    laneLine_[at] = written_;
    changed_.notify_all();
}

void JournalFile::AppendFlushed(std::string_view line) {
    std::unique_lock guard(mutex_);
    WriteLocked(line);
    FlushLocked(guard);
}

void JournalFile::Flush() {
    std::unique_lock guard(mutex_);
    FlushLocked(guard);
}

void JournalFile::Expect(int lane) {
    std::lock_guard guard(mutex_);
    // A lane outside the range is ignored.
    if (lane >= 0 && static_cast<size_t>(lane) < expected_.size()) expected_[static_cast<size_t>(lane)] = true;
}

void JournalFile::Unexpect(int lane) {
    {
        std::lock_guard guard(mutex_);
        if (lane < 0 || static_cast<size_t>(lane) >= expected_.size()) return;
        expected_[static_cast<size_t>(lane)] = false;
    }
    changed_.notify_all();
}

// With the flusher running, this waits until Flusher has synced the lines present at the call.
// Without it, this syncs directly while holding the lock.
void JournalFile::FlushLocked(std::unique_lock<std::mutex>& guard) {
    if (flusherStarted_) {
        const uint64_t target = written_;
        // While flushWanted_ is above zero, CommitDue is true.
        ++flushWanted_;
        changed_.notify_all();
        changed_.wait(guard, [&] { return syncError_ != 0 || synced_ >= target; });
        --flushWanted_;
    } else if (synced_ < written_ && syncError_ == 0) {
        const uint64_t target = written_;
        // syncs_ counts attempts, failed ones included.
        ++syncs_;
        if (::fdatasync(fd_) != 0)
            syncError_ = errno;
        else
            synced_ = target;
    }
    // Throws for this failure or any earlier one.
    if (syncError_) Fail(syncError_);
}

// A commit is due when someone waits for it, or when a lane's line waits and no other lane is
// expected to add one (or the window since the first waiting line has passed).
bool JournalFile::CommitDue(std::chrono::steady_clock::time_point now) const {
    if (syncError_ != 0 || synced_ == written_) return false;
    if (flushWanted_ > 0) return true;
    bool laneWaits = false;
    bool expecting = false;
    for (size_t i = 0; i < laneLine_.size(); ++i) {
        if (LaneWaiting(i))
            laneWaits = true;
        else if (expected_[i])
            expecting = true;
    }
    // Example: lane 0 waits and lane 1 is expected, so the sync waits until firstWaiting_ +
    // window_. Unexpect(1) makes it due at once.
    return laneWaits && (!expecting || now >= firstWaiting_ + window_);
}

void JournalFile::Flusher() {
    std::unique_lock guard(mutex_);
    for (;;) {
        // The timed wait applies only while a lane waits, because only then does the window
        // deadline matter.
        while (!stop_ && !CommitDue(std::chrono::steady_clock::now())) {
            bool laneWaits = false;
            for (size_t i = 0; i < laneLine_.size(); ++i) laneWaits = laneWaits || LaneWaiting(i);
            if (laneWaits && syncError_ == 0)
                changed_.wait_until(guard, firstWaiting_ + window_);
            else
                changed_.wait(guard);
        }
        // Stops without a final sync. The destructor does that.
        if (stop_) return;
        // Lines written while this flush runs wait for the next one.
        const uint64_t target = written_;
        ++syncs_;
        // The lock is released during fdatasync so Append can keep writing. errno is saved before
        // locking again, since locking may change it.
        guard.unlock();
        const int result = ::fdatasync(fd_);
        const int error = errno;
        guard.lock();
        if (result != 0)
            syncError_ = error;
        else
            synced_ = target;
        // Lines still waiting start a new window.
        firstWaiting_ = std::chrono::steady_clock::now();
        // Wakes Append and FlushLocked waiters to check synced_ or syncError_.
        changed_.notify_all();
    }
}

} // namespace adrelon::sync
