#pragma once
// Files for fuzz targets whose readers take a path: one private folder per process, in
// memory (/dev/shm) where there is one, removed at exit.

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "common/files.h"

namespace adrelon::fuzz {

// The process's folder, with a trailing "/".
inline const std::string& Folder() {
    // Never destroyed, so that the exit handler that removes the folder can still name it.
    static const std::string* folder = [] {
        std::string path = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/adrelon-fuzz-XXXXXX"
                                                           : common::GetTempFolder() + "adrelon-fuzz-XXXXXX";
        if (!::mkdtemp(path.data())) std::abort();
        std::atexit([] { common::DeleteFolder(Folder(), true); });
        return new std::string(path + "/");
    }();
    return *folder;
}

// Writes data to name in Folder() (replacing it); returns the full path.
inline std::string PutFile(const std::string& name, std::string_view data) {
    const std::string path = Folder() + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return path;
}

inline void RemoveFile(const std::string& name) { ::unlink((Folder() + name).c_str()); }

// A finding that is no crash: a property of the reader that does not hold.
#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) { \
            std::fprintf(stderr, "check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort(); \
        } \
    } while (false)

} // namespace adrelon::fuzz
