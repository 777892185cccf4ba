#pragma once
// A journal kept open for appending: each line is written at once (write(2) has completed when
// Append returns, so a killed process loses nothing), and made durable either at once
// (AppendFlushed) or by a background flusher that fdatasyncs behind the writer. With a
// flusher, at most maxBehind lines are ever written but not yet on disk: Append waits for the
// flusher before it would exceed that. Flush waits until every line is on disk.
//
// Thread-safe: lines appended from several threads are written whole, one after another.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace adrelon::sync {

class JournalFile {
public:
    // Opens (creating it 0600 if missing) fileName for appending. what names the file in
    // messages ("sync journal"). Throws EFileError naming the path and the system's reason.
    JournalFile(std::string fileName, std::string what);
    // Stops the flusher, flushes what is left (errors ignored: the lines are written) and
    // closes the file.
    ~JournalFile();
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Starts the background flusher; maxBehind (at least 1) lines may wait for it.
    void StartFlusher(int maxBehind);

    // Writes line. Throws EFileError when it cannot be written, or when an earlier flush failed.
    void Append(std::string_view line);
    // Writes line and flushes the journal to disk before returning. Throws EFileError.
    void AppendFlushed(std::string_view line);
    // Waits until every line written is on disk. Throws EFileError when a flush failed.
    void Flush();

    const std::string& FileName() const { return fileName_; }

private:
    void WriteLocked(std::string_view line);
    void FlushLocked(std::unique_lock<std::mutex>& guard);
    void Flusher();
    [[noreturn]] void Fail(int error) const;

    const std::string fileName_;
    const std::string what_;
    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t written_ = 0; // lines written
    uint64_t synced_ = 0;  // lines known on disk
    int syncError_ = 0;    // errno of a failed flush; every later call fails with it
    bool stop_ = false;
    int maxBehind_ = 0; // 0: no flusher
    std::thread flusher_;
};

} // namespace adrelon::sync
