#pragma once
// The one place where RPC clients are made: holds the server's connection settings, lends
// clients of the chosen protocol kind to jobs, keeps returned clients that are still
// connected in a small pool for reuse, and cancels every lent client at once.
//
// Every operation may be called from any thread. The settings are one snapshot replaced as a
// whole under the manager's lock, so a client is always made from one consistent set.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rpc/transport/transport_settings.h"
#include "rpc/vyn_rpcclient.h"

namespace adrelon::rpc {

// The connection settings a client is made with.
struct RpcClientSettings {
    TVynRpcFormat ProtocolKind = TVynRpcFormat::rfBinary;
    std::string Host = "localhost"; // as entered; clients get its ASCII form
    uint16_t Port = 9000;
    bool RpcpUseEncryption = false; // TLS for RPCP clients
    bool HttpUseEncryption = false; // HTTPS for XML-RPC and JSON-RPC clients
    bool UseAuthentication = false;
    std::string Username;
    std::string Password;
    bool UseCompression = false;
    int ConnectTimeout = 0; // ms; 0 means the transport's default, never endless
    int ReadTimeout = 0;    // ms; 0 means the transport's default, never endless
    std::string ClientVersion = "1.0.0 build 1";
    std::string DataDirectory; // folder for transfer files
    transport::TlsTrust Tls;   // extra CA file or pinned certificate
    int PoolSize = 4;          // most clients lent at once; also most kept idle (at least 1)
};

class TVynRpcClientManager {
public:
    using ClientFactory = std::function<std::unique_ptr<TVynRpcClient>(TVynRpcFormat protocolKind)>;

    // Clients come from factory; the default makes the client class of the protocol kind.
    explicit TVynRpcClientManager(ClientFactory factory = DefaultClientFactory());
    // Frees every client. Lent clients must have come back before (their jobs have ended).
    ~TVynRpcClientManager();
    TVynRpcClientManager(const TVynRpcClientManager&) = delete;
    TVynRpcClientManager& operator=(const TVynRpcClientManager&) = delete;

    // The factory that makes TVynRpcpClient, TVynXmlRpcClient or TVynJsonClient.
    static ClientFactory DefaultClientFactory();

    RpcClientSettings Settings() const;
    // Replaces the settings as a whole. Idle clients are dropped; lent clients keep the
    // settings they were made with and are freed when they come back. Waiting jobs look again.
    void ApplySettings(const RpcClientSettings& settings);
    // Changes the protocol kind; a different kind resets first (see ResetConnections).
    void SetProtocolKind(TVynRpcFormat kind);

    // Lends a client, or gives none when the manager is stopped or PoolSize clients are lent.
    // The client must come back through Release.
    std::unique_ptr<TVynRpcClient> Acquire();
    // Waits until a client can be lent, stop() is true (stop is asked under the manager's lock;
    // whoever makes it true calls WakeWaiters) or the manager is stopped by CancelClients.
    // Gives none in the last two cases.
    std::unique_ptr<TVynRpcClient> AcquireWait(const std::function<bool()>& stop);
    // Makes every AcquireWait look at its stop condition again.
    void WakeWaiters();
    // Takes a client back; client is empty afterwards. A still connected, not cancelled
    // client made with the current settings goes to the idle pool (while it has room), any
    // other is freed. A client this manager did not lend is freed.
    void Release(std::unique_ptr<TVynRpcClient>& client);
    // Cancels one lent client (its running or next operation fails); it is freed on Release.
    // Does nothing for a client that is not lent.
    void CancelClient(TVynRpcClient* client);

    int ActiveCount() const;
    int IdleCount() const;
    bool HasActiveConnections() const { return ActiveCount() > 0; }
    bool Stopped() const;

    // Cancels every lent client and stops lending until ResetConnections.
    void CancelClients();
    // Frees the idle clients, restores the default connection settings (keeping the protocol
    // kind, pool size and data folder) and lends again. Raises AdrelonError while clients are lent.
    void ResetConnections();

    // One tick of housekeeping, meant for a 250 ms timer of the owner: every 41st tick frees
    // idle clients whose connection closed; then calls OnChange if anything changed.
    void Tick();
    // Frees idle clients whose connection closed.
    void SweepIdle();
    // Called by Tick (outside the lock) after a change: a client lent, returned or dropped.
    void SetOnChange(std::function<void(TVynRpcClientManager&)> handler);

private:
    struct Lent {
        TVynRpcClient* client;
        uint64_t generation;
        bool cancelled;
    };

    bool CanLendLocked() const;
    std::unique_ptr<TVynRpcClient> LendLocked();
    std::unique_ptr<TVynRpcClient> MakeClientLocked();
    void FreeIdleLocked();

    const ClientFactory factory_;
    mutable std::mutex mutex_;
    std::condition_variable available_;
    RpcClientSettings settings_;
    uint64_t generation_ = 0; // counts settings changes; idle clients always have the current one
    std::vector<std::unique_ptr<TVynRpcClient>> idle_;
    std::vector<Lent> active_;
    bool stopped_ = false;
    bool dirty_ = true;
    int ticks_ = 0;
    std::function<void(TVynRpcClientManager&)> onChange_;
};

// Number of timer ticks between two sweeps of the idle clients.
inline constexpr int kRpcClientSweepTicks = 40;

} // namespace adrelon::rpc
