#pragma once
// The background job of every RPC task: it borrows a client from the client manager for its
// whole run (waiting while all are lent), hands it to the job function, and gives it back in
// every case. Cancelling the job ends a wait for a client at once and makes a call in progress
// on its client fail promptly, or, with a grace period, only once the grace has passed. When
// the manager's clients are cancelled (CancelClients) while the job waits, the job ends with an
// error without running its function.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "common/vyn_simplethread.h"
#include "rpc/vyn_rpcclient.h"
#include "rpc/vyn_rpcclientmanager.h"

namespace adrelon::rpc {

class TVynRpcSimpleThread : public common::TVynSimpleThread {
public:
    // The job function, on the job's thread. It must not keep the client after it returns.
    using RpcExecuteHandler = std::function<void(TVynRpcSimpleThread&, TVynRpcClient&)>;

    // Create with TVynSimpleThread::Create<TVynRpcSimpleThread>(manager, owner, lock, clients).

    ~TVynRpcSimpleThread() override;

    // Accepted only before Start; takes the place of OnExecute.
    void SetOnRpcExecute(RpcExecuteHandler handler);
    // With a grace period, a cancel first only marks the job cancelled, so that a job function
    // that checks Cancelled() between steps finishes the step in progress (an item locked on
    // the server gets its Unlock); a call still running when the grace has passed is aborted.
    // Zero, the default: the call in progress is aborted at once. Set before Start.
    void SetCancelGrace(std::chrono::milliseconds grace);

protected:
    TVynRpcSimpleThread(common::TVynSimpleThreadManager& manager, const void* owner,
                        std::shared_ptr<common::JobLock> lock, TVynRpcClientManager& clients);

    // Waits for a client, runs the job function with it and gives it back.
    void DoExecute() override;
    // Ends the wait for a client, or cancels the client in use.
    void DoCancel() override;

private:
    friend class common::TVynSimpleThread; // Create

    void HookProgress(TVynRpcClient& client);
    // On its own thread: aborts the client's call unless the job function ends within the grace.
    void AbortAfterGrace();

    TVynRpcClientManager& clients_;
    std::mutex clientMutex_;          // guards client_, onRpcExecute_, functionDone_, graceWatch_
    TVynRpcClient* client_ = nullptr; // the lent client while the job function may use it
    std::atomic<bool> cancelRequested_{false};
    RpcExecuteHandler onRpcExecute_;
    std::chrono::milliseconds cancelGrace_{0};
    bool functionDone_ = false;
    std::condition_variable functionDoneChanged_;
    std::thread graceWatch_;
};

} // namespace adrelon::rpc
