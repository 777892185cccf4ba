// The folders the program works in, and file names.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/vyn_error.h"
#include "common/vyn_files.h"
#include "common/vyn_text.h"

namespace vyn {
namespace {

// Names of the groupware client program whose presence gives an installation its own folder.
constexpr const char* kClientProgramNames[] = {"kalmirode", "Kalmirode.exe"};

// Adds a trailing slash unless one is there; an empty path becomes "/".
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

std::string WithoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    // Only a regular file counts; a folder or a failed stat gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ClientProgramIn(const std::string& folder) {
    for (const char* name : kClientProgramNames)
        if (FileExists(folder + name)) return true;
    return false;
}

// Reserved bytes of file names; the strict set adds "!", "." and ";".
bool IsReserved(unsigned char b, bool strict) {
    switch (b) {
    // Tab, line feed and carriage return are reserved along with the path and wildcard characters.
    case 9: case 10: case 13: case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\':
    case '|': case 128:
        return true;
    case '!': case '.': case ';':
        return strict;
    default:
        return false;
    }
}

} // namespace

std::string GetConfigHome() {
    // Only absolute values count; a relative XDG_CONFIG_HOME or HOME is passed over as if unset.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return WithSlash(xdg);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return WithSlash(home) + ".config/";
    throw EFileError("Cannot find the configuration folder: neither XDG_CONFIG_HOME nor HOME is set.");
}

std::string GetTempFolder() {
    // A relative or missing TMPDIR falls back to "/tmp/".
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') return WithSlash(tmp);
    return "/tmp/";
}

std::string GetAppDataFolder() { return GetConfigHome() + std::string(kVendorFolderName) + "/"; }

std::string GetProgramFolder() {
    std::string buffer(4096, '\0');
    // readlink adds no terminating zero, so n sets the length. A failure or empty result gives an
    // empty folder, which GetDataFolder treats as no installation.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    buffer.resize(static_cast<size_t>(n));
    // Cuts after the last slash, so "/opt/app/bin/tool" gives "/opt/app/bin/".
    return buffer.substr(0, buffer.rfind('/') + 1);
}

std::string GetDataFolder(const std::string& base) {
    const std::string dir = base.empty() ? GetProgramFolder() : WithSlash(base);
    std::string folder = GetAppDataFolder();
    std::string root;
    // An installation gets its own subfolder. With the client program in dir, the root is dir's
    // parent; with it in dir's "Client/" subfolder, the root is dir itself. Example:
    // "/opt/app/Client/" holding the program gives root "/opt/app".
    if (!dir.empty() && ClientProgramIn(dir)) {
        const std::string self = WithoutSlash(dir);
        root = self.substr(0, self.rfind('/'));
    } else if (!dir.empty() && ClientProgramIn(dir + "Client/")) {
        root = WithoutSlash(dir);
    }
    // The root becomes one name with slashes turned into dashes, "/opt/app" giving "-opt-app", cut
    // to 255 bytes; without a root the shared application data folder is used.
    if (!root.empty()) folder += SanitizeFileName(root, true, false).substr(0, 255) + "/";
    if (!ForceFolder(folder, 0700)) throw EFileError("Cannot create directory: " + folder + ".");
    return folder;
}

std::string IniFileName(std::string_view name, const std::string& base) {
    // Keeps only the part after the last slash and drops its extension unless the dot is the first
    // byte: "/usr/bin/tool.exe" gives "tool.ini", and ".tool" gives ".tool.ini".
    std::string file(name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1));
    const auto dot = file.rfind('.');
    if (dot != std::string::npos && dot != 0) file.resize(dot);
    return GetDataFolder(base) + file + ".ini";
}

std::string SanitizeFileName(std::string_view s, bool slashToDash, bool keepLastDotOnly) {
    // LastPos counts from 1, so the last dot sits at index lastDot - 1, which the test i + 1 ==
    // lastDot matches.
    const size_t lastDot = keepLastDotOnly ? LastPos(".", s) : 0;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        // Unreserved bytes stay; slashes become '-' or stay as slashToDash says; in strict mode
        // only the last dot survives; every other reserved byte is dropped.
        if (!IsReserved(b, keepLastDotOnly)) out.push_back(s[i]);
        else if (slashToDash && (b == '/' || b == '\\')) out.push_back('-');
        else if (!slashToDash && (b == '/' || b == '\\')) out.push_back(s[i]);
        else if (keepLastDotOnly && b == '.' && i + 1 == lastDot) out.push_back('.');
    }
    // Above 255 bytes the name keeps the extension of its last component and loses bytes before
    // it: a 300-byte name ending in ".txt" becomes 251 bytes plus ".txt".
    if (out.size() >= 256) {
        const size_t componentStart = out.find_last_of("/\\") == std::string::npos ? 0 : out.find_last_of("/\\") + 1;
        const size_t dot = out.rfind('.');
        const std::string extension = dot != std::string::npos && dot >= componentStart ? out.substr(dot) : "";
        out = out.substr(0, 255 - std::min<size_t>(extension.size(), 255)) + extension;
        out.resize(std::min<size_t>(out.size(), 255));
    }
    return out;
}

std::string CreatePrivateTempFolder(std::string_view prefix) {
    std::string pattern = GetTempFolder() + std::string(prefix) + "XXXXXX";
    // mkdtemp replaces the six X in place and creates the folder with mode 0700, so pattern then
    // holds the real name.
    if (!::mkdtemp(pattern.data()))
        throw EFileError("Cannot create a temporary folder in " + GetTempFolder() + ": " + std::strerror(errno) + ".");
    return pattern + "/";
}

bool ForceFolder(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    std::string current;
    size_t pos = 0;
    // Creates each prefix up to a slash, then the whole path, in order: "/a/b/" tries "", "/a",
    // "/a/b" and "/a/b/", skipping the empty one and accepting existing ones through EEXIST.
    while (pos <= path.size()) {
        const size_t next = path.find('/', pos);
        current = path.substr(0, next == std::string::npos ? path.size() : next);
        if (!current.empty() && ::mkdir(current.c_str(), mode) != 0 && errno != EEXIST) return false;
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    struct stat st {};
    // The final stat checks that the path is a folder, since mkdir also reports EEXIST for an
    // existing file.
    return ::stat(WithoutSlash(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace vyn
