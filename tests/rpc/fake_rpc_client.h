#pragma once
// A client without a network for pool and job tests: Call answers at once, or blocks until the
// test lets it go or it is cancelled, and can report transfer progress.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "rpc/transport/transport_error.h"
#include "rpc/vyn_rpcclient.h"
#include "rpc/vyn_rpcclientmanager.h"

namespace rpctest {

// What the test sees of every client the factory made, alive or freed.
struct FakeClientState {
    adrelon::rpc::TVynRpcFormat kind = adrelon::rpc::TVynRpcFormat::rfBinary;
    std::atomic<bool> alive{true};
    std::atomic<bool> connected{true};
    std::atomic<bool> cancelled{false};
    std::atomic<int> calls{0};
    adrelon::transport::TransportSettings settings; // copied at each Call
};

// One gate per factory: blocking calls wait on it.
struct FakeGate {
    std::mutex mutex;
    std::condition_variable cv;
    bool block = false; // calls block until Release or their Cancel
    int waiting = 0;    // calls blocked now
    void SetBlocking(bool on) {
        std::lock_guard g(mutex);
        block = on;
        cv.notify_all();
    }
    // Waits until n calls are blocked.
    void WaitBlocked(int n) {
        std::unique_lock g(mutex);
        cv.wait(g, [&] { return waiting >= n; });
    }
};

class FakeClient : public adrelon::rpc::TVynRpcClient {
public:
    FakeClient(std::shared_ptr<FakeClientState> state, std::shared_ptr<FakeGate> gate)
        : state_(std::move(state)), gate_(std::move(gate)) {}
    ~FakeClient() override { state_->alive = false; }

    adrelon::transport::TransportSettings& Settings() override { return settings_; }
    adrelon::rpc::TVynRpcFormat Format() const override { return adrelon::rpc::TVynRpcFormat::rfJsonRpc; }
    std::string Call(const std::string& method, std::string_view) override {
        ++state_->calls;
        {
            std::lock_guard g(gate_->mutex);
            state_->settings = settings_;
        }
        if (settings_.OnWorkBegin) settings_.OnWorkBegin(adrelon::transport::WorkMode::Read, 1000);
        if (settings_.OnWork) settings_.OnWork(adrelon::transport::WorkMode::Read, 400);
        {
            std::unique_lock g(gate_->mutex);
            ++gate_->waiting;
            gate_->cv.notify_all();
            gate_->cv.wait(g, [&] { return !gate_->block || cancel_; });
            --gate_->waiting;
        }
        if (cancel_.exchange(false))
            throw adrelon::transport::TransportError(adrelon::transport::TransportErrorKind::Cancelled,
                                                     "The operation was cancelled.");
        if (settings_.OnWorkEnd) settings_.OnWorkEnd();
        return method;
    }
    void Upload(const std::string&, const std::string&, bool, adrelon::common::TDateTime, bool) override {}
    adrelon::rpc::DownloadedFile Download(const std::string&) override { return {}; }
    bool Connected() override { return state_->connected; }
    void Cancel() override {
        std::lock_guard g(gate_->mutex);
        state_->cancelled = true;
        cancel_ = true;
        gate_->cv.notify_all();
    }
    void Disconnect() override { state_->connected = false; }

private:
    std::shared_ptr<FakeClientState> state_;
    std::shared_ptr<FakeGate> gate_;
    adrelon::transport::TransportSettings settings_;
    std::atomic<bool> cancel_{false};
};

// A factory that records every client it made.
struct FakeFactory {
    std::shared_ptr<FakeGate> gate = std::make_shared<FakeGate>();
    std::mutex mutex;
    std::vector<std::shared_ptr<FakeClientState>> made;

    adrelon::rpc::TVynRpcClientManager::ClientFactory Function() {
        return [this](adrelon::rpc::TVynRpcFormat kind) {
            auto state = std::make_shared<FakeClientState>();
            state->kind = kind;
            std::lock_guard g(mutex);
            made.push_back(state);
            return std::make_unique<FakeClient>(state, gate);
        };
    }
    size_t Count() {
        std::lock_guard g(mutex);
        return made.size();
    }
    std::shared_ptr<FakeClientState> State(size_t i) {
        std::lock_guard g(mutex);
        return made.at(i);
    }
};

} // namespace rpctest
