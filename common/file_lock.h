#pragma once
// The lock around a file's load-modify-write: a mutex per file name within the process, and
// an flock on "<file>.lock" beside the file across processes, so that the desktop program and
// adrelon-sync sharing a settings file never write over each other's changes.

#include <mutex>
#include <string>

namespace adrelon::common {

// The lock file that guards fileName: fileName + ".lock".
std::string LockFileName(const std::string& fileName);

class FileUpdateLock {
public:
    // Waits until no other thread or process holds the lock of fileName. Throws EFileError when
    // the lock file cannot be opened (made 0600 if missing) or locked.
    explicit FileUpdateLock(const std::string& fileName);
    ~FileUpdateLock();
    FileUpdateLock(const FileUpdateLock&) = delete;
    FileUpdateLock& operator=(const FileUpdateLock&) = delete;

private:
    std::unique_lock<std::mutex> threadLock_;
    int fd_ = -1;
};

} // namespace adrelon::common
