// Small file operations: atomic replacement, copying, listing and deleting without
// following links.

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "common/error.h"
#include "common/files.h"
#include "common/text.h"

namespace adrelon::common {
namespace {

// Owns one descriptor and closes it on scope exit unless release() hands it back first.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// write may take only part of the data, so the loop resends the rest and retries after a signal;
// false keeps errno from the failing call.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The "C" locale: masks compare bytes, and fold ASCII letters only, whatever the process's
// locale is.
locale_t ClassicLocale() {
    // Made once, on first use, and shared by every caller.
    static const locale_t locale = ::newlocale(LC_ALL_MASK, "C", locale_t{});
    return locale;
}

// Deletes the entries of the open folder dirFd; links are removed as links.
bool DeleteEntries(int dirFd, bool recursive, const std::vector<std::string>& masks) {
    // On success the DIR owns dirFd and closedir closes it; on failure it is closed here, so dirFd
    // is consumed either way.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    // Names are gathered before any deletion, so the listing is not read while entries are being
    // removed from it.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || MatchesAnyMask(name, masks)) continue;
        names.push_back(name);
    }
    for (const std::string& name : names) {
        struct stat st {};
        // Looks at the entry itself, so a link to a folder is unlinked as a file and never
        // descended into.
        if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            ok &= ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0;
        } else if (!recursive) {
            // Without recursion a subfolder goes only if it is already empty; otherwise ok turns
            // false.
            ok &= ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR) == 0;
        } else {
            // O_NOFOLLOW makes the open fail if the entry became a link after fstatat; the child
            // descriptor passes to the recursive call.
            const int child = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !DeleteEntries(child, recursive, masks)) ok = false;
            ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR); // stays when something inside was spared
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

// Examples: "a/b.txt" gives "a", "b.txt" gives "." and "/x" gives "/".
std::string FolderOf(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : fileName.substr(0, slash));
}

std::string LoadFileToString(const std::string& fileName, size_t maxSize) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    FileDescriptor fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) throw EFileError("Cannot open", fileName, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw EFileError("Cannot read", fileName, errno);
    if (S_ISDIR(st.st_mode)) throw EFileError("Cannot read", fileName, EISDIR);
    if (!S_ISREG(st.st_mode))
        throw EFileError("Cannot read " + fileName + ": it is not a regular file. Check the path.", fileName,
                         "not a regular file");
    const auto tooLarge = [&](uint64_t size) {
        return EFileError("Cannot read " + fileName + ": the file has " + std::to_string(size) +
                              " bytes, more than the " + std::to_string(maxSize) +
                              " bytes such a file may have. Check that the path names the right file.",
                          fileName, "file too large");
    };
    // The size from fstat refuses an oversized file before reading; the check in the loop covers
    // growth after it.
    if (static_cast<uint64_t>(st.st_size) > maxSize) throw tooLarge(static_cast<uint64_t>(st.st_size));
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EFileError("Cannot read", fileName, errno);
        }
        data.append(buffer, static_cast<size_t>(n));
        if (data.size() > maxSize) throw tooLarge(data.size()); // grew while being read
    }
    return data;
}

void SaveStringToFile(const std::string& fileName, std::string_view data, mode_t mode) {
    struct stat existing {};
    // An existing file keeps all its permission bits, including set-id and sticky bits; mode
    // applies only to a new file.
    if (::stat(fileName.c_str(), &existing) == 0) mode = existing.st_mode & 07777;
    std::string temp = fileName + ".XXXXXX";
    // The temporary file sits beside the target, so the rename stays on one file system and
    // readers see either the old or the new whole file.
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) throw EFileError("Cannot create", fileName, errno);
    int error = 0;
    // errno is taken right after the first step that fails, before later calls can change it.
    if (::fchmod(fd.get(), mode) != 0 || !WriteAll(fd.get(), data) || ::fsync(fd.get()) != 0) error = errno;
    // close can report a write error that came late, so it counts as a failure of the save.
    if (::close(fd.release()) != 0 && error == 0) error = errno;
    // The rename happens only when every earlier step succeeded.
    if (error == 0 && ::rename(temp.c_str(), fileName.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        throw EFileError("Cannot write", fileName, error);
    }
    FileDescriptor folder(::open(FolderOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get()); // make the rename itself durable
}

void CopyFileContents(const std::string& source, const std::string& destination) {
    const std::string data = LoadFileToString(source);
    // The whole source is held in memory, and the destination is truncated and written in place;
    // 0600 applies only when it is created here.
    FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.get() < 0) throw EFileError("Cannot create", destination, errno);
    if (!WriteAll(out.get(), data)) throw EFileError("Cannot write", destination, errno);
    if (::close(out.release()) != 0) throw EFileError("Cannot write", destination, errno);
}

bool DeleteFileSafe(const std::string& fileName) { return ::unlink(fileName.c_str()) == 0; }

void ListFiles(const std::string& folder, std::string_view mask, std::vector<std::string>& files) {
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened adds nothing and reports nothing.
    if (!dir) return;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || !MatchesMask(name, mask)) continue;
        struct stat st {};
        // stat follows links here, so a link to a folder is skipped, while a broken link fails
        // stat and is listed.
        if (::fstatat(::dirfd(dir), name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode)) continue;
        files.push_back(prefix + name);
    }
    ::closedir(dir);
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    // No FNM_PATHNAME or FNM_PERIOD: "*" and "?" match "/" and a leading "."; FNM_NOESCAPE:
    // a backslash is an ordinary character.
    const std::string nameText(name), maskText(mask);
    // uselocale switches only the calling thread, and the previous locale comes back after
    // fnmatch.
    const locale_t previous = ::uselocale(ClassicLocale());
    const int result = ::fnmatch(maskText.c_str(), nameText.c_str(), FNM_CASEFOLD | FNM_NOESCAPE);
    ::uselocale(previous);
    return result == 0;
}

bool MatchesAnyMask(std::string_view name, const std::vector<std::string>& masks) {
    for (const std::string& mask : masks)
        if (MatchesMask(name, mask)) return true;
    return false;
}

bool DeleteFolderExcept(const std::string& folder, bool recursive, const std::vector<std::string>& masks) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // DeleteEntries takes over fd and closes it.
    const bool ok = DeleteEntries(fd, recursive, masks);
    ::rmdir(path.c_str()); // stays when spared or undeletable entries remain
    return ok;
}

bool DeleteFolder(const std::string& folder, bool recursive) { return DeleteFolderExcept(folder, recursive, {}); }

} // namespace adrelon::common
