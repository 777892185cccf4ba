/*
 * Keeps the per-installation key used to encode stored passwords. The key is a 64-character
 * upper-case hex string made from 32 bytes of the system random source and kept in a key file in a
 * given folder. LoadSystemKey only reads an existing file. LoadOrCreateSystemKey can also write a
 * new one through a temporary file and a hard link, so two processes racing to create it end up
 * sharing one key. Each read first takes group and other permissions off the file and then checks
 * that the trimmed text is a valid key. EncodeString and DecodeString pass text and that key to
 * the common encryption helpers and leave empty text unchanged.
 */
#include "rpc/vyn_systempassword.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/coding.h"
#include "common/error.h"
#include "common/files.h"
#include "common/text.h"

namespace adrelon::rpc {
namespace {

constexpr size_t kKeyBytes = 32;

std::string RandomHexKey() {
    unsigned char bytes[kKeyBytes];
    size_t filled = 0;
    // getrandom may return fewer bytes than asked, or fail with EINTR when a signal arrives, so
    // the loop retries until all 32 bytes are filled; any other error is thrown.
    while (filled < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw common::EFileError(std::string("Cannot make a key: ") + std::strerror(errno) + ".");
        }
        filled += static_cast<size_t>(n);
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key;
    for (const unsigned char b : bytes) {
        // Each byte gives two digits, high nibble first: 0x3C becomes "3C". The key is therefore
        // always 64 upper-case characters, which is exactly what IsKey accepts.
        key.push_back(kHex[b >> 4]);
        key.push_back(kHex[b & 15]);
    }
    return key;
}

bool IsKey(const std::string& text) {
    return text.size() == 2 * kKeyBytes && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

std::string KeyPath(const std::string& folder) {
    return (folder.empty() || folder.back() == '/' ? folder : folder + "/") + std::string(kSystemKeyFileName);
}

// A key others can read is made private again (as the settings file is); one that cannot be
// is refused rather than used.
void MakeKeyPrivate(const std::string& path) {
    struct stat st {};
    // Nothing is done when stat fails, the path is not a regular file, or no group or other bits
    // are set: mode 0600 returns here, while 0644 goes on.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return;
    // Only the owner can chmod. Masking with 0700 keeps the owner's bits and drops the rest, so
    // 0644 becomes 0600.
    if (st.st_uid == ::geteuid() && ::chmod(path.c_str(), st.st_mode & 0700) == 0) return;
    const int error = st.st_uid == ::geteuid() ? errno : EPERM;
    throw common::EFileError("The key file " + path + " can be read by other users and cannot be made private (" +
                                 std::strerror(error) +
                                 "). Make it readable by its owner only (chmod 600), or remove it and enter the "
                                 "passwords again.",
                             path, std::strerror(error));
}

std::string ReadKey(const std::string& path) {
    MakeKeyPrivate(path);
    const std::string key = common::Trim(common::LoadFileToString(path, 4096));
    if (!IsKey(key))
        throw common::EFileError("The key file " + path + " is damaged. Remove it and enter the passwords again.");
    return key;
}

} // namespace

std::optional<std::string> LoadSystemKey(const std::string& folder) {
    const std::string path = KeyPath(folder);
    // Only a missing file means there is no key; any other access failure falls through to
    // ReadKey, which reports the problem.
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return std::nullopt;
    return ReadKey(path);
}

std::string LoadOrCreateSystemKey(const std::string& folder) {
    const std::string path = KeyPath(folder);
    // A second pass happens only when another process linked its key in first; that pass then
    // reads the other process's key.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::access(path.c_str(), F_OK) == 0) return ReadKey(path);
        // Write a new key beside the final name, then link it into place without replacing a
        // key another process made meanwhile.
        std::string temp = path + ".XXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd < 0) throw common::EFileError("Cannot create the key file " + path + ": " + std::strerror(errno) + ".");
        const std::string key = RandomHexKey();
        const bool written = ::fchmod(fd, 0600) == 0 &&
                             ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                             ::fsync(fd) == 0;
        ::close(fd);
        // link fails with EEXIST when the final name already exists, so a key made meanwhile is
        // never overwritten, as a rename would do.
        const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
        // errno is saved here because the unlink and close calls around it may change it.
        const int error = errno;
        ::unlink(temp.c_str());
        if (linked) return key;
        // EEXIST after a complete write means another process created the key first, so the loop
        // goes round and reads it; any other failure is thrown.
        if (!written || error != EEXIST)
            throw common::EFileError("Cannot create the key file " + path + ": " + std::strerror(error) + ".");
    }
    throw common::EFileError("Cannot read the key file " + path + ".");
}

std::string EncodeString(std::string_view clear, const std::string& key) {
    if (clear.empty()) return {};
    try {
        return common::EncryptString(clear, key);
    } catch (const common::AdrelonError& e) {
        throw common::AdrelonError(std::string("Cannot encode string with system password: ") + e.what());
    }
}

std::string DecodeString(std::string_view encoded, const std::string& key) {
    if (encoded.empty()) return {};
    std::optional<std::string> result = common::DecryptString(encoded, key);
    if (!result) throw common::AdrelonError("Cannot decode string with system password");
    return std::move(*result);
}

} // namespace adrelon::rpc
