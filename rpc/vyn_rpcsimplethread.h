#pragma once
// The background job of every RPC task: it borrows a client from the client manager for its
// whole run (waiting while all are lent), hands it to the job function, and gives it back in
// every case. Cancelling the job ends a wait for a client at once and makes a call in progress
// on its client fail promptly. When the manager's clients are cancelled (CancelClients) while
// the job waits, the job ends with an error without running its function.

#include <atomic>
#include <functional>
#include <mutex>

#include "common/vyn_simplethread.h"
#include "rpc/vyn_rpcclient.h"
#include "rpc/vyn_rpcclientmanager.h"

namespace vyn {

class TVynRpcSimpleThread : public TVynSimpleThread {
public:
    // The job function, on the job's thread. It must not keep the client after it returns.
    using RpcExecuteHandler = std::function<void(TVynRpcSimpleThread&, TVynRpcClient&)>;

    // Create with TVynSimpleThread::Create<TVynRpcSimpleThread>(manager, owner, lock, clients).

    // Accepted only before Start; takes the place of OnExecute.
    void SetOnRpcExecute(RpcExecuteHandler handler);

protected:
    TVynRpcSimpleThread(TVynSimpleThreadManager& manager, const void* owner, std::shared_ptr<TVynJobLock> lock,
                        TVynRpcClientManager& clients);

    // Waits for a client, runs the job function with it and gives it back.
    void DoExecute() override;
    // Ends the wait for a client, or cancels the client in use.
    void DoCancel() override;

private:
    friend class TVynSimpleThread;  // Create

    void HookProgress(TVynRpcClient& client);

    TVynRpcClientManager& clients_;
    std::mutex clientMutex_;          // guards client_ and onRpcExecute_
    TVynRpcClient* client_ = nullptr; // the lent client while the job function may use it
    std::atomic<bool> cancelRequested_{false};
    RpcExecuteHandler onRpcExecute_;
};

} // namespace vyn
