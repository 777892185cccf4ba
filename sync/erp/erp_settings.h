#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace adrelon::erp {

// Encryption of the connection to the ERP's SQL Server.
enum class ErpTlsMode {
    Off,     // never encrypt
    Request, // encrypt when the server offers it, without checking its certificate
    Require, // always encrypt; the certificate is verified against CaFile (or the system
             // store) and must name the host
};

// Connection values of the settings section "Database".
struct ErpConnectionSettings {
    std::string Host;                      // "Host": name or address, "name\instance" allowed
    int Port = 50033;                      // "Port"
    std::string Database = "eazybusiness"; // "Database"
    std::string Username = "sa";           // "Username"
    std::string Password;                  // "Password" (decoded)
    std::string Driver;                    // "Driver": ODBC driver name or path; empty: FreeTDS found automatically
    ErpTlsMode Tls = ErpTlsMode::Request;  // "Encryption": "off", "request", "require"
    std::string CaFile;                    // "CaFile": PEM file for Require; empty: the system store
    int LoginTimeoutSeconds = 0;           // "LoginTimeout": 0 means kDefaultLoginTimeoutSeconds
    int QueryTimeoutSeconds = 0;           // "QueryTimeout": 0 means kDefaultQueryTimeoutSeconds
};

inline constexpr int kDefaultLoginTimeoutSeconds = 15;
inline constexpr int kDefaultQueryTimeoutSeconds = 60;

// The timeout in effect: a setting of 0 or less means the default, never "forever".
int EffectiveLoginTimeout(const ErpConnectionSettings& settings);
int EffectiveQueryTimeout(const ErpConnectionSettings& settings);

// "1 second", "15 seconds".
std::string SecondsText(int seconds);

// "off", "request", "require".
std::string_view TlsModeName(ErpTlsMode mode);
// Reads a TLS mode name (any letter case, surrounding blanks ignored); nullopt if unknown.
std::optional<ErpTlsMode> ParseTlsMode(std::string_view text);

// "host:port" as shown in messages.
std::string ServerDisplayName(const ErpConnectionSettings& settings);

// The FreeTDS ODBC driver to use: "FreeTDS" when that name is registered with the driver
// manager, otherwise the path of the driver library where one exists, otherwise "FreeTDS".
std::string FindFreeTdsDriver();

// The driver named by the settings, or FindFreeTdsDriver() when the setting is empty.
std::string EffectiveDriver(const ErpConnectionSettings& settings);

} // namespace adrelon::erp
