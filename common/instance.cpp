/*
 * Decides whether this process is the first to ask under a name by taking a non-blocking exclusive
 * flock on a lock file. The file lives in the per-user runtime folder, or in the application data
 * folder when XDG_RUNTIME_DIR is not an absolute path. On success the descriptor is left open, so
 * the lock lasts as long as the process.
 */
#include "common/instance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/error.h"
#include "common/files.h"

namespace adrelon::common {

bool IsFirstInstance(const std::string& name) {
    std::string folder;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        folder = runtime;
    else
        folder = GetAppDataFolder();
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    ForceFolder(folder, 0700);
    // With slashToDash, slashes in name become dashes, so the lock file stays inside folder.
    const std::string path = folder + SanitizeFileName(name, true, false) + ".lock";
    // O_NOFOLLOW makes open fail when the last path part is a symbolic link; O_CLOEXEC keeps
    // programs started later from inheriting the descriptor and with it the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw EFileError("Cannot open the instance lock " + path + ": " + std::strerror(errno) + ".");
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true; // held until the process ends
    const int error = errno;
    ::close(fd);
    // EWOULDBLOCK means another process holds the lock; only other failures throw.
    if (error == EWOULDBLOCK) return false;
    throw EFileError("Cannot lock " + path + ": " + std::strerror(error) + ".");
}

} // namespace adrelon::common
