#include "sync/journal_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "common/error.h"

namespace adrelon::sync {

JournalFile::JournalFile(std::string fileName, std::string what)
    : fileName_(std::move(fileName)), what_(std::move(what)) {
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
    if (synced_ < written_ && syncError_ == 0) ::fdatasync(fd_);
    ::close(fd_);
}

void JournalFile::Fail(int error) const {
    throw common::EFileError("Cannot write the " + what_ + " " + fileName_ + ": " + std::strerror(error) + ".",
                             fileName_, std::strerror(error));
}

void JournalFile::StartFlusher(int maxBehind) {
    std::lock_guard guard(mutex_);
    if (flusher_.joinable()) return;
    maxBehind_ = maxBehind < 1 ? 1 : maxBehind;
    flusher_ = std::thread([this] { Flusher(); });
}

void JournalFile::WriteLocked(std::string_view line) {
    if (syncError_) Fail(syncError_);
    while (!line.empty()) {
        const ssize_t n = ::write(fd_, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n < 0 ? errno : EIO);
        line.remove_prefix(static_cast<size_t>(n));
    }
    ++written_;
}

void JournalFile::Append(std::string_view line) {
    std::unique_lock guard(mutex_);
    if (maxBehind_ > 0) {
        changed_.wait(guard, [&] { return syncError_ != 0 || written_ - synced_ < static_cast<uint64_t>(maxBehind_); });
        WriteLocked(line);
        changed_.notify_all();
        return;
    }
    WriteLocked(line);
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

void JournalFile::FlushLocked(std::unique_lock<std::mutex>& guard) {
    if (maxBehind_ > 0) {
        changed_.wait(guard, [&] { return syncError_ != 0 || synced_ == written_; });
    } else if (synced_ < written_ && syncError_ == 0) {
        const uint64_t target = written_;
        if (::fdatasync(fd_) != 0)
            syncError_ = errno;
        else
            synced_ = target;
    }
    if (syncError_) Fail(syncError_);
}

void JournalFile::Flusher() {
    std::unique_lock guard(mutex_);
    for (;;) {
        changed_.wait(guard, [&] { return stop_ || (synced_ < written_ && syncError_ == 0); });
        if (stop_) return;
        // Lines written while this flush runs wait for the next one.
        const uint64_t target = written_;
        guard.unlock();
        const int result = ::fdatasync(fd_);
        const int error = errno;
        guard.lock();
        if (result != 0)
            syncError_ = error;
        else
            synced_ = target;
        changed_.notify_all();
    }
}

} // namespace adrelon::sync
