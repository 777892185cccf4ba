#pragma once
// Connection settings shared by the HTTP and the RPCP transport. The client manager copies
// them into each client it makes; a transport reads them at the start of every operation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace adrelon::transport {

// Timeouts used where a setting is 0.
inline constexpr int kDefaultConnectTimeoutMs = 30000;
inline constexpr int kDefaultReadTimeoutMs = 60000;
// The largest response body (after inflation) kept in memory.
inline constexpr size_t kDefaultMaxResponseSize = 64u * 1024u * 1024u;
// The largest file a download writes (after inflation).
inline constexpr uint64_t kDefaultMaxDownloadSize = 1024ull * 1024u * 1024u;

// Extra trust for TLS servers whose certificate the system store does not vouch for.
struct TlsTrust {
    // A PEM file of CA certificates trusted in addition to the system store.
    std::string CaFile;
    // SHA-256 fingerprint of the one server certificate accepted instead of the chain and
    // host name check (hex, colons and blanks allowed, any case). Empty: no pin.
    std::string PinnedSha256;
};

enum class WorkMode { Read, Write };

struct TransportSettings {
    std::string Host; // server host; "[v6addr]" for an IPv6 literal
    uint16_t Port = 9000;
    bool UseEncryption = false;     // TLS (RPCP) or HTTPS
    bool UseCompression = false;    // deflate request bodies and uploaded files
    bool KeepAlive = false;         // keep the connection after an operation
    bool UseAuthentication = false; // send Username and Password
    std::string Username;
    std::string Password;
    std::string ClientVersion = "1.0.0 build 1";
    int ConnectTimeout = 0;    // ms; 0 or less: kDefaultConnectTimeoutMs
    int ReadTimeout = 0;       // ms; 0 or less: kDefaultReadTimeoutMs
    std::string DataDirectory; // folder for transfer files, created 0700 when missing
    TlsTrust Tls;
    size_t MaxResponseSize = kDefaultMaxResponseSize;
    uint64_t MaxDownloadSize = kDefaultMaxDownloadSize;

    // Transfer progress, called on the thread that runs the operation.
    std::function<void(WorkMode, int64_t expected)> OnWorkBegin;
    std::function<void(WorkMode, int64_t count)> OnWork;
    std::function<void()> OnWorkEnd;

    int EffectiveConnectTimeout() const { return ConnectTimeout > 0 ? ConnectTimeout : kDefaultConnectTimeoutMs; }
    int EffectiveReadTimeout() const { return ReadTimeout > 0 ? ReadTimeout : kDefaultReadTimeoutMs; }
    // "KALMIRODE RPC Client " + ClientVersion.
    std::string UserAgent() const { return "KALMIRODE RPC Client " + ClientVersion; }
};

} // namespace adrelon::transport
