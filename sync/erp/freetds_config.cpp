/*
 * Writes the FreeTDS settings that verified TLS needs into one private file per process, and hands
 * back a lock that keeps that file's use to one caller at a time. FreeTdsTlsConfigText splits the
 * host into server and optional instance, checks each value with CheckConfigValue, and builds the
 * one section named kFreeTdsTlsSection. PrepareFreeTdsTlsConfig builds that text before taking the
 * shared mutex, then asks the single PrivateConfigFile for its path and rewrites the file. Callers
 * keep the returned lock across their connection attempt, so another thread cannot rewrite the
 * file while FreeTDS reads it.
 */
#include "sync/erp/freetds_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "sync/erp/erp_error.h"

namespace adrelon::erp {

namespace {

// FreeTDS reads configuration lines of at most 255 bytes and ends a value at ";" or "#".
void CheckConfigValue(const std::string& what, const std::string& value) {
    // The 200-byte cap leaves room for the tab, key and " = " inside the 255-byte line that
    // FreeTDS reads.
    bool bad = value.empty() || value.size() > 200 || value.front() == ' ' || value.back() == ' ' ||
               value.find("  ") != std::string::npos;
    for (unsigned char c : value) {
        // Tab, newline and other bytes below 0x20 would break the line, and ";" or "#" would end
        // the value early.
        if (c < 0x20 || c == 0x7F || c == ';' || c == '#') bad = true;
    }
    if (bad) {
        throw ErpError(ErpErrorKind::Usage,
                       "The " + what + " \"" + value +
                           "\" cannot be used with required encryption: it must not be empty, "
                           "longer than 200 characters, or contain \";\", \"#\" or control characters.");
    }
}

// Owns one folder from mkdtemp and the file inside it, and removes both at static destruction,
// ignoring any errors. It removes nothing if Path was never called successfully.
class PrivateConfigFile {
public:
    ~PrivateConfigFile() {
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove(file_, ignored);
            std::filesystem::remove(folder_, ignored);
        }
    }

    // Creates the folder on first use and points FREETDSCONF at the file.
    const std::string& Path() {
        // The path is cached after the first success, so FREETDSCONF is set once. A failed mkdtemp
        // leaves file_ empty, and the next call tries again.
        if (!file_.empty()) return file_;
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the six "X" characters with a unique name and creates the folder with
        // mode 0700.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/adrelon-freetds-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw ErpError(ErpErrorKind::Connect,
                           "Cannot create a private folder for the database encryption settings: " +
                               std::string(std::strerror(errno)));
        }
        folder_ = pattern;
        file_ = folder_ + "/freetds.conf";
        // The last argument 1 replaces any FREETDSCONF already in the environment.
        setenv("FREETDSCONF", file_.c_str(), 1);
        return file_;
    }

private:
    std::string folder_;
    std::string file_;
};

// The mutex guards both the first creation of the folder and every rewrite of the file.
std::mutex configMutex;
PrivateConfigFile configFile;

} // namespace

std::string FreeTdsTlsConfigText(const ErpConnectionSettings& settings) {
    std::string host = settings.Host;
    std::string instance;
    // Example: "db\SQLEXPRESS" gives host "db" and instance "SQLEXPRESS". Only the first backslash
    // splits.
    if (size_t slash = host.find('\\'); slash != std::string::npos) {
        instance = host.substr(slash + 1);
        host.erase(slash);
    }
    CheckConfigValue("server name", host);
    if (!instance.empty()) CheckConfigValue("instance name", instance);
    std::string ca = settings.CaFile.empty() ? std::string("system") : settings.CaFile;
    if (!settings.CaFile.empty()) {
        CheckConfigValue("CA file name", settings.CaFile);
        // Readability is checked here, and errno from access goes into the message, so a wrong
        // path shows as a Usage error before any connection is tried.
        if (access(settings.CaFile.c_str(), R_OK) != 0) {
            throw ErpError(ErpErrorKind::Usage,
                           "The CA file \"" + settings.CaFile +
                               "\" for the database connection cannot be read: " + std::strerror(errno));
        }
    }
    std::string text = "[global]\n[";
    text += kFreeTdsTlsSection;
    text += "]\n\thost = " + host + "\n";
    if (!instance.empty()) text += "\tinstance = " + instance + "\n";
    text += "\tport = " + std::to_string(settings.Port) + "\n";
    text += "\ttds version = 7.4\n";
    text += "\tencryption = require\n";
    text += "\tca file = " + ca + "\n";
    text += "\tcheck certificate hostname = yes\n";
    return text;
}

// The text is built before the lock is taken, so bad settings throw without touching the mutex or
// the file.
std::unique_lock<std::mutex> PrepareFreeTdsTlsConfig(const ErpConnectionSettings& settings) {
    std::string text = FreeTdsTlsConfigText(settings);
    std::unique_lock<std::mutex> lock(configMutex);
    const std::string& path = configFile.Path();
    // O_TRUNC drops any longer text left by earlier settings. O_NOFOLLOW refuses a symbolic link
    // at the path. Mode 0600 applies only when the file is created.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0;
    if (ok) {
        const char* data = text.data();
        size_t left = text.size();
        while (ok && left > 0) {
            ssize_t written = write(fd, data, left);
            // A write interrupted by a signal is retried. A write of zero bytes counts as a
            // failure so the loop cannot spin forever.
            if (written < 0 && errno == EINTR) continue;
            ok = written > 0;
            if (ok) {
                data += written;
                left -= static_cast<size_t>(written);
            }
        }
        // A failed close also counts, because it can report a write error that was held back.
        ok = (close(fd) == 0) && ok;
    }
    // The lock is still local here, so throwing releases the mutex.
    if (!ok) {
        throw ErpError(ErpErrorKind::Connect,
                       "Cannot write the database encryption settings to \"" + path + "\": " + std::strerror(errno));
    }
    return lock;
}

} // namespace adrelon::erp
