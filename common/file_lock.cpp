#include "common/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

#include "common/error.h"

namespace adrelon::common {
namespace {

std::mutex& ThreadLock(const std::string& fileName) {
    static std::mutex registryLock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    std::lock_guard guard(registryLock);
    auto& lock = locks[fileName];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

} // namespace

std::string LockFileName(const std::string& fileName) { return fileName + ".lock"; }

FileUpdateLock::FileUpdateLock(const std::string& fileName) : threadLock_(ThreadLock(fileName)) {
    // The lock file is never removed: a process that removed it could let a waiter lock a file
    // that a third process no longer finds.
    const std::string path = LockFileName(fileName);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw EFileError("Cannot open the lock file", path, errno);
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd_);
        throw EFileError("Cannot lock", path, error);
    }
}

FileUpdateLock::~FileUpdateLock() { ::close(fd_); } // closing releases the flock

} // namespace adrelon::common
