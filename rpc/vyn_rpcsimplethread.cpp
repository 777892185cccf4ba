/*
 * Runs an RPC job on a client borrowed from the client manager. DoExecute waits for a client and
 * publishes it in client_ under clientMutex_. It then routes the client's transfer callbacks into
 * the job's progress and calls the handler, while a scoped Giver hands the client back however the
 * handler ends. DoCancel, on another thread, sets cancelRequested_ before taking the mutex. So
 * either the job sees the flag before publishing the client, or DoCancel finds client_ and cancels
 * it, at once or from a grace thread that waits on functionDone_.
 */
#include "rpc/vyn_rpcsimplethread.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

#include "common/error.h"

namespace adrelon::rpc {

namespace {

// Keeps a transfer count inside the progress range: a negative count gives 0, and 5000000000 gives
// 2147483647.
int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

int64_t CounterNow() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

} // namespace

TVynRpcSimpleThread::TVynRpcSimpleThread(common::TVynSimpleThreadManager& manager, const void* owner,
                                         std::shared_ptr<common::JobLock> lock, TVynRpcClientManager& clients)
    : common::TVynSimpleThread(manager, owner, std::move(lock)), clients_(clients) {}

TVynRpcSimpleThread::~TVynRpcSimpleThread() {
    // Joined so that a grace thread, which uses this object, does not outlive it.
    if (graceWatch_.joinable()) graceWatch_.join();
}

void TVynRpcSimpleThread::SetOnRpcExecute(RpcExecuteHandler handler) {
    std::lock_guard guard(clientMutex_);
    if (!Started()) onRpcExecute_ = std::move(handler);
}

void TVynRpcSimpleThread::SetCancelGrace(std::chrono::milliseconds grace) {
    std::lock_guard guard(clientMutex_);
    // A negative grace counts as zero, which cancels at once.
    if (!Started()) cancelGrace_ = std::max(grace, std::chrono::milliseconds(0));
}

void TVynRpcSimpleThread::HookProgress(TVynRpcClient& client) {
    transport::TransportSettings& s = client.Settings();
    s.OnWorkBegin = [this](transport::WorkMode, int64_t expected) {
        SetPosition(0);
        SetMax(ClampToInt32(expected));
        if (ShowSpeed()) SetStartTicks(CounterNow());
    };
    s.OnWork = [this](transport::WorkMode, int64_t count) {
        if (ShowSpeed()) SetCurrentTicks(CounterNow());
        SetPosition(ClampToInt32(count));
    };
    s.OnWorkEnd = [this] {
        if (ShowSpeed()) SetCurrentTicks(CounterNow());
        SetPosition(Progress().Max);
    };
}

void TVynRpcSimpleThread::DoExecute() {
    if (Cancelled()) return;
    std::unique_ptr<TVynRpcClient> client =
        clients_.AcquireWait([this] { return cancelRequested_.load(std::memory_order_acquire); });
    if (!client) {
        // A cancel of this job ends quietly; otherwise the manager's clients were cancelled, which
        // is an error.
        if (cancelRequested_.load(std::memory_order_acquire)) return;
        throw common::AdrelonError(
            "The connections to the groupware server were cancelled before the job could start.");
    }
    RpcExecuteHandler execute;
    {
        std::lock_guard guard(clientMutex_);
        // DoCancel sets the flag before locking, so if it is still clear here, a later DoCancel
        // finds client_ set and cancels that client.
        if (cancelRequested_.load(std::memory_order_acquire)) {
            clients_.Release(client);
            return;
        }
        client_ = client.get();
        execute = onRpcExecute_;
    }
    // Gives the client back on every path, under the job's lock so that DoCancel never sees
    // a client that has already gone back.
    struct Giver {
        TVynRpcSimpleThread& job;
        std::unique_ptr<TVynRpcClient>& client;
        ~Giver() {
            std::thread watch;
            {
                std::lock_guard guard(job.clientMutex_);
                job.client_ = nullptr;
                job.functionDone_ = true;
                job.functionDoneChanged_.notify_all();
                job.clients_.Release(client);
                // The grace thread is joined outside the lock because AbortAfterGrace holds the
                // lock while it waits; the notify above wakes it, so the join does not last the
                // whole grace.
                watch = std::move(job.graceWatch_);
            }
            if (watch.joinable()) watch.join();
        }
    } giver{*this, client};
    if (Cancelled()) return;
    HookProgress(*client);
    if (execute) execute(*this, *client);
}

void TVynRpcSimpleThread::DoCancel() {
    cancelRequested_.store(true, std::memory_order_release);
    {
        std::lock_guard guard(clientMutex_);
        onRpcExecute_ = nullptr;
        if (client_) {
            if (cancelGrace_.count() == 0)
                clients_.CancelClient(client_);
            else if (!graceWatch_.joinable())
                graceWatch_ = std::thread([this] { AbortAfterGrace(); });
        }
    }
    // Done after the flag is set, so a job blocked in AcquireWait re-checks its predicate and sees
    // the cancel.
    clients_.WakeWaiters();
}

void TVynRpcSimpleThread::AbortAfterGrace() {
    std::unique_lock guard(clientMutex_);
    // wait_for gives false only when the grace ran out with the function still running; cancelling
    // under the lock keeps Giver from giving the client back meanwhile.
    if (!functionDoneChanged_.wait_for(guard, cancelGrace_, [this] { return functionDone_; }) && client_)
        clients_.CancelClient(client_);
}

} // namespace adrelon::rpc
