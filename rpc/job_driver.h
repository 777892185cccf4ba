#pragma once
// The timers of a program without a window, run on the thread that owns the job manager and
// the client manager: the jobs are polled about every 100 ms (their completion and progress
// handlers run there) and the client manager gets its housekeeping tick every 250 ms, which
// frees pooled connections the server has closed.

#include <chrono>
#include <functional>

#include "common/vyn_simplethread.h"
#include "rpc/vyn_rpcclientmanager.h"

namespace adrelon::rpc {

class JobDriver {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds kPollInterval{100};
    static constexpr std::chrono::milliseconds kTickInterval{250};

    JobDriver(common::TVynSimpleThreadManager& jobs, TVynRpcClientManager& clients,
              Clock now = &std::chrono::steady_clock::now);

    // Polls and ticks until done() is true; done is asked after every poll.
    void RunUntil(const std::function<bool()>& done);
    // One pass: waits for a job (at most until the next poll or tick is due), polls, and ticks
    // the client manager for every tick that fell due.
    void Step();

private:
    common::TVynSimpleThreadManager& jobs_;
    TVynRpcClientManager& clients_;
    Clock now_;
    std::chrono::steady_clock::time_point nextTick_;
};

} // namespace adrelon::rpc
