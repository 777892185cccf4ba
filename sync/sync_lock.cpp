/*
 * Implements SyncLock as an advisory flock on a file next to the settings file. The constructor
 * only opens the file. TryLock takes an exclusive lock and writes the process id, Unlock clears
 * the file and releases the lock, and HolderPid parses what the holder wrote.
 */
#include "sync/sync_lock.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

#include "common/error.h"

namespace adrelon::sync {

std::string SyncLockFileName(const std::string& settingsFileName) { return settingsFileName + ".sync.lock"; }

SyncLock::SyncLock(const std::string& settingsFileName) : path_(SyncLockFileName(settingsFileName)) {
    // O_NOFOLLOW refuses a symbolic link at the path. O_CLOEXEC keeps child processes from
    // inheriting the descriptor, and with it the lock.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw common::EFileError("Cannot open the lock file", path_, errno);
}

SyncLock::~SyncLock() {
    Unlock();
    ::close(fd_);
}

bool SyncLock::TryLock() {
    if (locked_) return true;
    // LOCK_NB makes a lock held elsewhere fail with EWOULDBLOCK instead of waiting; a call
    // interrupted by a signal is retried.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return false;
        throw common::EFileError("Cannot lock", path_, errno);
    }
    locked_ = true;
    // The id is a hint for messages only; a failed write leaves the lock held all the same.
    const std::string text = std::to_string(::getpid()) + "\n";
    // Truncating first keeps a shorter id from leaving behind digits of a longer earlier one.
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd_, text.data(), text.size(), 0);
    }
    return true;
}

bool SyncLock::HeldElsewhere() const {
    if (locked_) return false;
    // A shared lock can be taken only while no exclusive lock is held, and it is dropped again at
    // once.
    while (::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return true;
        throw common::EFileError("Cannot lock", path_, errno);
    }
    ::flock(fd_, LOCK_UN);
    return false;
}

void SyncLock::Unlock() {
    if (!locked_) return;
    // Cleared first, so a reader never names this process after it let go.
    [[maybe_unused]] const int truncated = ::ftruncate(fd_, 0);
    ::flock(fd_, LOCK_UN);
    locked_ = false;
}

pid_t SyncLock::HolderPid() const {
    char buffer[32];
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer - 1, 0);
    if (n <= 0) return 0;
    std::string_view text(buffer, static_cast<size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // Only a whole positive number counts: "4711\n" gives 4711, while an empty file or "12ab"
    // gives 0.
    if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return 0;
    return pid;
}

std::string SyncLock::HolderText() const {
    const pid_t pid = HolderPid();
    return pid > 0 ? "process " + std::to_string(pid) : std::string("another process");
}

} // namespace adrelon::sync
