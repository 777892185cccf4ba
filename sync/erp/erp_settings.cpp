/*
 * Turns the "Database" settings into the values used for connecting: timeouts with defaults, TLS
 * mode names in both directions, a host:port label and the ODBC driver. When no driver is set,
 * FreeTDS is looked up once per process, first by name among the driver manager's registered
 * drivers, then as a library file in common install paths, and the answer is cached.
 */
#include "sync/erp/erp_settings.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <vector>

namespace adrelon::erp {

int EffectiveLoginTimeout(const ErpConnectionSettings& settings) {
    // Zero and negative values both give the default: a LoginTimeoutSeconds of -3 gives 15.
    return settings.LoginTimeoutSeconds > 0 ? settings.LoginTimeoutSeconds : kDefaultLoginTimeoutSeconds;
}

int EffectiveQueryTimeout(const ErpConnectionSettings& settings) {
    return settings.QueryTimeoutSeconds > 0 ? settings.QueryTimeoutSeconds : kDefaultQueryTimeoutSeconds;
}

std::string SecondsText(int seconds) { return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"); }

std::string_view TlsModeName(ErpTlsMode mode) {
    switch (mode) {
    case ErpTlsMode::Off: return "off";
    case ErpTlsMode::Request: return "request";
    case ErpTlsMode::Require: return "require";
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer.
    return "request";
}

std::optional<ErpTlsMode> ParseTlsMode(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The text is trimmed and lowered first, so " Require " matches "require", while "on" or an
    // empty text gives nullopt.
    for (ErpTlsMode mode : {ErpTlsMode::Off, ErpTlsMode::Request, ErpTlsMode::Require}) {
        if (lower == TlsModeName(mode)) return mode;
    }
    return std::nullopt;
}

std::string ServerDisplayName(const ErpConnectionSettings& settings) {
    return settings.Host + ":" + std::to_string(settings.Port);
}

namespace {

bool DriverRegistered(const char* wanted) {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return false;
    // Declares ODBC 3 behaviour on the environment before it is used.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    bool found = false;
    std::array<SQLCHAR, 256> name{};
    std::array<SQLCHAR, 1024> attributes{};
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The first call asks for the first driver and each later one for the next; the loop ends when
    // SQLDrivers stops succeeding past the last entry, and the name must match exactly, letter
    // case included.
    while (SQL_SUCCEEDED(SQLDrivers(env, direction, name.data(), name.size(), &nameLength, attributes.data(),
                                    attributes.size(), &attributesLength))) {
        direction = SQL_FETCH_NEXT;
        if (std::string_view(reinterpret_cast<const char*>(name.data())) == wanted) {
            found = true;
            break;
        }
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return found;
}

std::string LocateFreeTdsDriver() {
    if (DriverRegistered("FreeTDS")) return "FreeTDS";
    std::vector<std::string> candidates;
#ifdef ADRELON_LIBRARY_ARCHITECTURE
    // The architecture given at build time is tried before the fixed list of multiarch
    // directories.
    candidates.push_back(std::string("/usr/lib/") + ADRELON_LIBRARY_ARCHITECTURE + "/odbc/libtdsodbc.so");
#endif
    for (const char* arch :
         {"x86_64-linux-gnu", "aarch64-linux-gnu", "arm-linux-gnueabihf", "i386-linux-gnu", "riscv64-linux-gnu"}) {
        candidates.push_back(std::string("/usr/lib/") + arch + "/odbc/libtdsodbc.so");
    }
    for (const char* path : {"/usr/lib64/libtdsodbc.so", "/usr/lib/libtdsodbc.so", "/usr/local/lib/libtdsodbc.so",
                             "/usr/lib64/libtdsodbc.so.0"}) {
        candidates.emplace_back(path);
    }
    // The error_code overload keeps exists from throwing; a path that cannot be checked counts as
    // absent.
    std::error_code ignored;
    for (const auto& path : candidates) {
        if (std::filesystem::exists(path, ignored)) return path;
    }
    // With nothing found, the plain name is still handed on so the driver manager is asked for it
    // when connecting.
    return "FreeTDS";
}

} // namespace

std::string FindFreeTdsDriver() {
    static std::once_flag once;
    static std::string driver;
    // call_once runs the search once per process even with concurrent callers; a driver installed
    // later is not seen.
    std::call_once(once, [] { driver = LocateFreeTdsDriver(); });
    return driver;
}

std::string EffectiveDriver(const ErpConnectionSettings& settings) {
    return settings.Driver.empty() ? FindFreeTdsDriver() : settings.Driver;
}

} // namespace adrelon::erp
