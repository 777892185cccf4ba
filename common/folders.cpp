// The folders the program works in, and file names.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/charset.h"
#include "common/error.h"
#include "common/files.h"

namespace adrelon::common {
namespace {

// The longest file name the file system takes, in bytes.
constexpr size_t kMaxFileNameBytes = 255;

// Names of the groupware client program whose presence gives an installation its own folder.
constexpr const char* kClientProgramNames[] = {"kalmirode", "Kalmirode.exe"};

// An empty path becomes "/".
std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') path.push_back('/');
    return path;
}

// The root "/" is kept as it is.
std::string WithoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Only a regular file counts; a folder with the client's name does not.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ClientProgramIn(const std::string& folder) {
    for (const char* name : kClientProgramNames)
        if (FileExists(folder + name)) return true;
    return false;
}

// Reserved characters of file names; the strict set adds "!", "." and ";". The euro sign is
// byte 128 of Windows-1252.
bool IsReserved(char32_t c, bool strict) {
    switch (c) {
    case 9:
    case 10:
    case 13:
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
    case 0x20AC: return true;
    case '!':
    case '.':
    case ';': return strict;
    default: return false;
    }
}

// The length of the longest head of UTF-8 text s that has at most max bytes and ends between
// two characters.
size_t CharacterBoundary(std::string_view s, size_t max) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx). Example: "aé" is 61 C3 A9; with max 2,
    // s[2] is a continuation byte, so the result is 1, giving "a".
    if (s.size() <= max) return s.size();
    while (max > 0 && (static_cast<unsigned char>(s[max]) & 0xC0) == 0x80) --max;
    return max;
}

} // namespace

std::string GetConfigHome() {
    // Only absolute values are taken; a relative or empty one falls through to the next choice.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return WithSlash(xdg);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return WithSlash(home) + ".config/";
    throw EFileError("Cannot find the configuration folder: neither XDG_CONFIG_HOME nor HOME is set.");
}

std::string GetTempFolder() {
    if (const char* tmp = std::getenv("TMPDIR"); tmp && tmp[0] == '/') return WithSlash(tmp);
    return "/tmp/";
}

std::string GetAppDataFolder() { return GetConfigHome() + std::string(kVendorFolderName) + "/"; }

std::string GetProgramFolder() {
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    buffer.resize(static_cast<size_t>(n));
    // Keeps the trailing slash; rfind always finds one, since the link names an absolute path.
    return buffer.substr(0, buffer.rfind('/') + 1);
}

std::string GetDataFolder(const std::string& base) {
    const std::string dir = base.empty() ? GetProgramFolder() : WithSlash(base);
    std::string folder = GetAppDataFolder();
    std::string root;
    // Example: with the program in /opt/k/Client/, both that folder and /opt/k/ give root
    // "/opt/k", which becomes "KALMIRODE/-opt-k/", so the two places share one data folder.
    if (!dir.empty() && ClientProgramIn(dir)) {
        const std::string self = WithoutSlash(dir);
        root = self.substr(0, self.rfind('/'));
    } else if (!dir.empty() && ClientProgramIn(dir + "Client/")) {
        root = WithoutSlash(dir);
    }
    if (!root.empty()) folder += SanitizeFileName(root, true, false) + "/";
    if (!ForceFolder(folder, 0700)) throw EFileError("Cannot create directory: " + folder + ".");
    return folder;
}

std::string IniFileName(std::string_view name, const std::string& base) {
    // Example: "/usr/bin/adrelon-sync" gives "adrelon-sync.ini", and "a.b.c" gives "a.b.ini"; a
    // leading dot, as in ".x", is kept.
    std::string file(name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1));
    const auto dot = file.rfind('.');
    if (dot != std::string::npos && dot != 0) file.resize(dot);
    return GetDataFolder(base) + file + ".ini";
}

std::string SanitizeFileName(std::string_view name, bool slashToDash, bool keepLastDotOnly) {
    const std::string s = TextFromPeer(name); // characters: UTF-8, or Windows-1252 when it is not
    // The position of the last dot is taken before anything is dropped and is compared with each
    // character's start in s, so only that one dot survives.
    const size_t lastDot = keepLastDotOnly ? s.rfind('.') : std::string::npos;
    std::string out;
    out.reserve(s.size());
    for (size_t pos = 0; pos < s.size();) {
        const size_t start = pos;
        const char32_t c = DecodeUtf8(s, pos);
        // A reserved character is dropped, except a slash or backslash (kept, or turned into "-")
        // and the last dot in strict mode.
        if (!IsReserved(c, keepLastDotOnly))
            out.append(s, start, pos - start);
        else if (c == '/' || c == '\\')
            out.push_back(slashToDash ? '-' : s[start]);
        else if (keepLastDotOnly && c == '.' && start == lastDot)
            out.push_back('.');
    }
    // Example: a 300-byte name ending in ".txt" keeps a head of at most 251 bytes, cut at a
    // character boundary, and then ".txt". The extension counts only from a dot in the last path
    // part.
    if (out.size() > kMaxFileNameBytes) {
        const size_t componentStart = out.find_last_of("/\\") == std::string::npos ? 0 : out.find_last_of("/\\") + 1;
        const size_t dot = out.rfind('.');
        std::string extension = dot != std::string::npos && dot >= componentStart ? out.substr(dot) : "";
        extension.resize(CharacterBoundary(extension, kMaxFileNameBytes));
        out = out.substr(0, CharacterBoundary(out, kMaxFileNameBytes - extension.size())) + extension;
    }
    return out;
}

std::string CreatePrivateTempFolder(std::string_view prefix) {
    std::string pattern = GetTempFolder() + std::string(prefix) + "XXXXXX";
    // mkdtemp replaces the X's with unpredictable characters and creates the folder 0700.
    if (!::mkdtemp(pattern.data()))
        throw EFileError("Cannot create a temporary folder in " + GetTempFolder() + ": " + std::strerror(errno) + ".");
    return pattern + "/";
}

bool ForceFolder(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    std::string current;
    size_t pos = 0;
    // Each prefix up to a "/" is made in turn; the empty prefix of an absolute path is skipped.
    // EEXIST is tolerated even for a file, and the final stat catches that case.
    while (pos <= path.size()) {
        const size_t next = path.find('/', pos);
        current = path.substr(0, next == std::string::npos ? path.size() : next);
        if (!current.empty() && ::mkdir(current.c_str(), mode) != 0 && errno != EEXIST) return false;
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    struct stat st {};
    return ::stat(WithoutSlash(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace adrelon::common
