/*
 * Lends pooled RPC clients to jobs. Acquire or AcquireWait hands out an idle client that is still
 * connected, or a new one from the factory configured with the current settings; Release pools it
 * again or frees it. One mutex guards all state, and available_ wakes waiters whenever lending may
 * have become possible. A generation counter bumped by each settings change keeps clients
 * configured earlier out of the pool, and CancelClients stops lending until ResetConnections.
 * Changes set dirty_, which Tick reports to the change handler; every few ticks it also drops idle
 * clients whose connection died.
 */
#include "rpc/vyn_rpcclientmanager.h"

#include <algorithm>

#include "common/error.h"
#include "rpc/client_factory.h"
#include "rpc/vyn_punycode.h"

namespace adrelon::rpc {

namespace {

// Copies the connection settings into a new client's transport settings.
void Configure(TVynRpcClient& client, const RpcClientSettings& s) {
    transport::TransportSettings& t = client.Settings();
    t.ClientVersion = s.ClientVersion;
    t.ConnectTimeout = s.ConnectTimeout;
    t.ReadTimeout = s.ReadTimeout;
    t.Port = s.Port;
    t.UseCompression = s.UseCompression;
    t.UseAuthentication = s.UseAuthentication;
    t.Username = s.Username;
    t.Password = s.Password;
    t.DataDirectory = s.DataDirectory;
    // The host is stored in its ASCII form for DNS; see ConvertHost.
    t.Host = ConvertHost(s.Host);
    // Kept connections are what make a pooled client worth reusing.
    t.KeepAlive = true;
    // The encryption switch is chosen by protocol: RPCP for the binary format, HTTP for the
    // others.
    t.UseEncryption = s.ProtocolKind == TVynRpcFormat::rfBinary ? s.RpcpUseEncryption : s.HttpUseEncryption;
    t.Tls = s.Tls;
}

// Cleared on return so that a pooled client does not report progress to the job that returned it.
void ClearWorkCallbacks(TVynRpcClient& client) {
    transport::TransportSettings& t = client.Settings();
    t.OnWorkBegin = nullptr;
    t.OnWork = nullptr;
    t.OnWorkEnd = nullptr;
}

} // namespace

TVynRpcClientManager::TVynRpcClientManager(ClientFactory factory) : factory_(std::move(factory)) {}

TVynRpcClientManager::~TVynRpcClientManager() {
    std::lock_guard guard(mutex_);
    // A lent client still out here belongs to a job that outlives the manager; the job owns
    // its object, so only the bookkeeping goes.
    active_.clear();
    idle_.clear();
}

TVynRpcClientManager::ClientFactory TVynRpcClientManager::DefaultClientFactory() { return &CreateRpcClient; }

RpcClientSettings TVynRpcClientManager::Settings() const {
    std::lock_guard guard(mutex_);
    return settings_;
}

void TVynRpcClientManager::ApplySettings(const RpcClientSettings& settings) {
    {
        std::lock_guard guard(mutex_);
        settings_ = settings;
        // A pool size below 1 is raised to 1, so at least one client can always be lent.
        if (settings_.PoolSize < 1) settings_.PoolSize = 1;
        // Clients lent under the old generation are freed, not pooled, when they come back.
        ++generation_;
        // Idle clients still carry the old settings, so they are dropped.
        FreeIdleLocked();
        dirty_ = true;
    }
    available_.notify_all();
}

void TVynRpcClientManager::SetProtocolKind(TVynRpcFormat kind) {
    {
        std::lock_guard guard(mutex_);
        if (settings_.ProtocolKind == kind) return;
    }
    // Throws while any client is lent; otherwise it resets the settings to defaults before the new
    // kind is set.
    ResetConnections();
    std::lock_guard guard(mutex_);
    settings_.ProtocolKind = kind;
    ++generation_;
}

bool TVynRpcClientManager::CanLendLocked() const {
    return !stopped_ && static_cast<int>(active_.size()) < std::max(settings_.PoolSize, 1);
}

std::unique_ptr<TVynRpcClient> TVynRpcClientManager::MakeClientLocked() {
    // The factory may return null for a kind it cannot make, which becomes an AdrelonError here.
    std::unique_ptr<TVynRpcClient> client = factory_(settings_.ProtocolKind);
    if (!client)
        throw common::AdrelonError("No RPC client could be made for protocol kind " +
                                   std::string(RpcFormatName(settings_.ProtocolKind)) + ".");
    Configure(*client, settings_);
    return client;
}

std::unique_ptr<TVynRpcClient> TVynRpcClientManager::LendLocked() {
    std::unique_ptr<TVynRpcClient> client;
    // Idle clients whose connection has died are dropped until a live one is found or the list is
    // empty.
    while (!client && !idle_.empty()) { // most recently returned first
        client = std::move(idle_.back());
        idle_.pop_back();
        if (!client->Connected()) client.reset();
        dirty_ = true;
    }
    if (!client) client = MakeClientLocked();
    // The lent entry records the generation, which Release compares later.
    active_.push_back(Lent{client.get(), generation_, false});
    dirty_ = true;
    return client;
}

std::unique_ptr<TVynRpcClient> TVynRpcClientManager::Acquire() {
    std::lock_guard guard(mutex_);
    if (!CanLendLocked()) return nullptr;
    return LendLocked();
}

std::unique_ptr<TVynRpcClient> TVynRpcClientManager::AcquireWait(const std::function<bool()>& stop) {
    std::unique_lock guard(mutex_);
    // stop() is only checked when the condition variable wakes, so whoever changes it must call
    // WakeWaiters.
    available_.wait(guard, [&] { return stop() || stopped_ || CanLendLocked(); });
    if (stop() || stopped_) return nullptr;
    return LendLocked();
}

void TVynRpcClientManager::WakeWaiters() {
    { std::lock_guard guard(mutex_); } // a waiter is either waiting or has not yet looked
    available_.notify_all();
}

void TVynRpcClientManager::Release(std::unique_ptr<TVynRpcClient>& client) {
    if (!client) return;
    std::unique_ptr<TVynRpcClient> gone; // freed outside the lock
    {
        std::lock_guard guard(mutex_);
        const auto it =
            std::find_if(active_.begin(), active_.end(), [&](const Lent& l) { return l.client == client.get(); });
        // A client that active_ does not hold is freed, never pooled.
        if (it == active_.end()) {
            gone = std::move(client);
        } else {
            const Lent lent = *it;
            active_.erase(it);
            ClearWorkCallbacks(*client);
            // All four must hold; e.g. with PoolSize 2 and two clients already idle, a third
            // returned client is freed.
            const bool reusable = !lent.cancelled && lent.generation == generation_ &&
                                  static_cast<int>(idle_.size()) < std::max(settings_.PoolSize, 1) &&
                                  client->Connected();
            if (reusable)
                idle_.push_back(std::move(client));
            else
                gone = std::move(client);
        }
        dirty_ = true;
    }
    available_.notify_all();
}

void TVynRpcClientManager::CancelClient(TVynRpcClient* client) {
    std::lock_guard guard(mutex_);
    for (Lent& l : active_) {
        if (l.client != client) continue;
        l.cancelled = true;
        // Marked cancelled first so that Release frees the client instead of pooling it.
        client->Cancel();
    }
}

int TVynRpcClientManager::ActiveCount() const {
    std::lock_guard guard(mutex_);
    return static_cast<int>(active_.size());
}

int TVynRpcClientManager::IdleCount() const {
    std::lock_guard guard(mutex_);
    return static_cast<int>(idle_.size());
}

bool TVynRpcClientManager::Stopped() const {
    std::lock_guard guard(mutex_);
    return stopped_;
}

void TVynRpcClientManager::CancelClients() {
    std::lock_guard guard(mutex_);
    if (stopped_) return;
    for (Lent& l : active_) {
        l.cancelled = true;
        l.client->Cancel();
    }
    // CanLendLocked stays false until ResetConnections clears this flag.
    stopped_ = true;
    available_.notify_all(); // waiting jobs end: nothing is lent until ResetConnections
}

void TVynRpcClientManager::ResetConnections() {
    {
        std::lock_guard guard(mutex_);
        if (!active_.empty())
            throw common::AdrelonError("You cannot reset the connections while there are active connections.");
        FreeIdleLocked();
        // Only the protocol kind, pool size and data directory survive; host, credentials and the
        // rest go back to defaults.
        RpcClientSettings defaults;
        defaults.ProtocolKind = settings_.ProtocolKind;
        defaults.PoolSize = settings_.PoolSize;
        defaults.DataDirectory = settings_.DataDirectory;
        settings_ = std::move(defaults);
        ++generation_;
        stopped_ = false;
        dirty_ = true;
    }
    available_.notify_all();
}

void TVynRpcClientManager::FreeIdleLocked() {
    if (!idle_.empty()) dirty_ = true;
    idle_.clear();
}

void TVynRpcClientManager::SweepIdle() {
    std::lock_guard guard(mutex_);
    // Connected() never waits, per the client interface, so it is called with the lock held.
    const auto dead = std::remove_if(idle_.begin(), idle_.end(), [](const auto& c) { return !c->Connected(); });
    if (dead != idle_.end()) dirty_ = true;
    idle_.erase(dead, idle_.end());
}

void TVynRpcClientManager::Tick() {
    bool sweep = false;
    {
        std::lock_guard guard(mutex_);
        // After a sweep the counter restarts at 0, so every kRpcClientSweepTicks + 1 calls bring
        // one sweep.
        if (ticks_ >= kRpcClientSweepTicks) {
            ticks_ = 0;
            sweep = true;
        } else {
            ++ticks_;
        }
    }
    if (sweep) SweepIdle();
    std::function<void(TVynRpcClientManager&)> onChange;
    {
        std::lock_guard guard(mutex_);
        // Clearing dirty_ folds several changes between ticks into one call of the handler.
        if (!dirty_ || !onChange_) return;
        dirty_ = false;
        onChange = onChange_;
    }
    // Called outside the lock, so the handler may call members such as ActiveCount without taking
    // mutex_ twice.
    onChange(*this);
}

void TVynRpcClientManager::SetOnChange(std::function<void(TVynRpcClientManager&)> handler) {
    std::lock_guard guard(mutex_);
    onChange_ = std::move(handler);
}

} // namespace adrelon::rpc
