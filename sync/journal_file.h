#pragma once
// A journal kept open for appending: each line is written at once (write(2) has completed when
// Append returns, so a killed process loses nothing), and made durable either at once
// (AppendFlushed) or by a background flusher that fdatasyncs behind the writers.
//
// With a flusher the writers are lanes (numbered from 0): a lane's line waits for the disk,
// and the lane may write its next line only once that one is on disk, so at most one line per
// lane is ever written but not yet on disk. The flusher commits the lines of all lanes with
// one fdatasync (group commit): while a lane without a waiting line is expected to write one
// soon (Expect), it waits for it, at most kGroupWindow after the first waiting line. Lines of
// no lane are flushed with the next commit, by Flush, or when the file is closed.
//
// Thread-safe: lines appended from several threads are written whole, one after another.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace adrelon::sync {

class JournalFile {
public:
    static constexpr int kNoLane = -1;
    // How long a commit waits at most for the lanes expected to write.
    static constexpr std::chrono::microseconds kGroupWindow{5000};

    // Opens (creating it 0600 if missing) fileName for appending. what names the file in
    // messages ("sync journal"). Throws EFileError naming the path and the system's reason.
    JournalFile(std::string fileName, std::string what);
    // Stops the flusher, flushes what is left (errors ignored: the lines are written) and
    // closes the file.
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Starts the background flusher for lanes writers (at least 1); a commit waits at most
    // window for the lanes expected to write.
    void StartFlusher(int lanes, std::chrono::microseconds window = kGroupWindow);

    // Writes line; with a lane, first waits until that lane's previous line is on disk, and the
    // flusher then commits this one. Throws EFileError when it cannot be written, or when an
    // earlier flush failed.
    void Append(std::string_view line, int lane = kNoLane);
    // Writes line and flushes the journal to disk before returning. Throws EFileError.
    void AppendFlushed(std::string_view line);
    // Waits until every line written is on disk. Throws EFileError when a flush failed.
    void Flush();
    // The lane waits for an answer whose line it will append: a commit waits for it (within
    // the window). Its next Append, or Unexpect, ends that.
    void Expect(int lane);
    void Unexpect(int lane);

    const std::string& FileName() const { return fileName_; }
    // fdatasync calls so far.
    uint64_t Syncs() const;

private:
    void WriteLocked(std::string_view line);
    void FlushLocked(std::unique_lock<std::mutex>& guard);
    bool LaneWaiting(size_t lane) const { return laneLine_[lane] > synced_; }
    bool CommitDue(std::chrono::steady_clock::time_point now) const;
    void Flusher();
    [[noreturn]] void Fail(int error) const;

    const std::string fileName_;
    const std::string what_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t written_ = 0; // lines written
    uint64_t synced_ = 0;  // lines known on disk
    uint64_t syncs_ = 0;   // fdatasync calls
    int syncError_ = 0;    // errno of a failed flush; every later call fails with it
    int flushWanted_ = 0;  // callers waiting for every line to be on disk
    bool stop_ = false;
    bool flusherStarted_ = false;
    std::vector<uint64_t> laneLine_; // per lane: number of its last line (0: none)
    std::vector<bool> expected_;     // per lane: a line is expected soon
    std::chrono::microseconds window_ = kGroupWindow;
    std::chrono::steady_clock::time_point firstWaiting_; // when the oldest lane line not on disk was written
    std::thread flusher_;
};

} // namespace adrelon::sync
