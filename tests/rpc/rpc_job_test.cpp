// The RPC job: waits for a pooled client, runs with it, gives it back on every path, and
// cancels promptly both while waiting and while a call blocks.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "rpc/vyn_rpcerror.h"
#include "rpc/vyn_rpcsimplethread.h"
#include "tests/rpc/fake_rpc_client.h"

using namespace adrelon::common;
using namespace adrelon::rpc;
using namespace std::chrono_literals;
using rpctest::FakeFactory;

namespace {

// Polls until done() or a generous limit; the limit only guards against hanging.
template <typename Done> bool PollUntil(TVynSimpleThreadManager& jobs, Done done) {
    // done() is checked before each 10 ms PollFor round, so a condition that already holds returns
    // at once; false comes back only after 30 seconds without it.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        jobs.PollFor(10ms);
    }
    return true;
}

// What the handlers of one job saw, in order.
struct Trace {
    // A failed job records "finish" before "error", as the tests below expect.
    std::vector<std::string> events;
    bool finished = false;
    bool success = false;
    std::string error;
};

std::shared_ptr<TVynRpcSimpleThread> MakeJob(TVynSimpleThreadManager& jobs, TVynRpcClientManager& clients, Trace& trace,
                                             TVynRpcSimpleThread::RpcExecuteHandler body) {
    // The handlers capture trace by reference, so trace must outlive every handler call of the
    // job; clients is the pool the job waits on for a client before running body.
    auto job = TVynSimpleThread::Create<TVynRpcSimpleThread>(jobs, &trace, nullptr, clients);
    job->SetOnRpcExecute(std::move(body));
    job->SetOnFinish([&trace](TVynSimpleThread&, bool success) {
        trace.events.push_back("finish");
        trace.finished = true;
        trace.success = success;
    });
    // ErrorMessage turns the exception into the text the tests compare, such as "The operation was
    // cancelled."
    job->SetOnError([&trace](TVynSimpleThread&, const TVynSimpleThreadProgress&, std::exception_ptr e) {
        trace.events.push_back("error");
        trace.error = ErrorMessage(e);
    });
    return job;
}

// PoolSize caps how many clients the manager lends at once; with 1, a second job must wait until
// the first job's client comes back.
RpcClientSettings PoolOf(int size) {
    RpcClientSettings s;
    s.PoolSize = size;
    return s;
}

} // namespace

TEST(RpcJob, MoreJobsThanClientsWaitAndGetTheReturnedClient) {
    FakeFactory factory;
    TVynRpcClientManager clients(factory.Function());
    clients.ApplySettings(PoolOf(1));
    TVynSimpleThreadManager jobs;
    // Calls on fake clients block while blocking is on, which keeps the first job holding the only
    // client.
    factory.gate->SetBlocking(true);

    std::mutex m;
    std::vector<std::string> order;
    std::vector<TVynRpcClient*> used;
    auto body = [&](const std::string& name) {
        // name is captured by value because body's parameter dies when body returns; everything
        // else lives until the test ends.
        return [&, name](TVynRpcSimpleThread&, TVynRpcClient& client) {
            {
                std::lock_guard g(m);
                order.push_back(name + " start");
                used.push_back(&client);
            }
            client.Call("RpcInfo.GetServerInfo", "");
            // The lock is taken again only after the call, so it is never held while the call
            // blocks.
            std::lock_guard g(m);
            order.push_back(name + " end");
        };
    };
    Trace t1, t2;
    auto first = MakeJob(jobs, clients, t1, body("first"));
    auto second = MakeJob(jobs, clients, t2, body("second"));
    first->Start();
    // Waiting until one call is blocked makes sure the first job holds the client before the
    // second starts.
    factory.gate->WaitBlocked(1);
    second->Start();
    // The second job cannot get a client while the first one holds the only one.
    EXPECT_EQ(clients.ActiveCount(), 1);
    {
        std::lock_guard g(m);
        EXPECT_EQ(order, std::vector<std::string>{"first start"});
    }
    // Releasing the gate lets the first call end; its client returns to the pool and the waiting
    // second job gets it.
    factory.gate->SetBlocking(false);
    ASSERT_TRUE(PollUntil(jobs, [&] { return t1.finished && t2.finished; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first start", "first end", "second start", "second end"}));
    ASSERT_EQ(used.size(), 2u);
    EXPECT_EQ(used[0], used[1]) << "the returned client is reused";
    EXPECT_TRUE(t1.success && t2.success);
    // With both jobs done, the single client sits idle in the pool rather than being freed.
    EXPECT_EQ(clients.ActiveCount(), 0);
    EXPECT_EQ(clients.IdleCount(), 1);
}

TEST(RpcJob, CancelClientsEndsARunningAndAWaitingJob) {
    FakeFactory factory;
    TVynRpcClientManager clients(factory.Function());
    clients.ApplySettings(PoolOf(1));
    TVynSimpleThreadManager jobs;
    factory.gate->SetBlocking(true);

    std::atomic<int> bodies{0};
    auto body = [&](TVynRpcSimpleThread&, TVynRpcClient& client) {
        ++bodies;
        client.Call("RpcItems.Lock", "");
    };
    Trace running, waiting;
    auto a = MakeJob(jobs, clients, running, body);
    auto b = MakeJob(jobs, clients, waiting, body);
    a->Start();
    factory.gate->WaitBlocked(1);
    b->Start();

    // CancelClients aborts the blocked call of the running job and also ends the job still waiting
    // for a client.
    clients.CancelClients();
    ASSERT_TRUE(PollUntil(jobs, [&] { return running.finished && waiting.finished && !jobs.HasJobs(); }));
    EXPECT_EQ(bodies, 1) << "the waiting job's function never ran";
    EXPECT_FALSE(running.success);
    EXPECT_EQ(running.events, (std::vector<std::string>{"finish", "error"}));
    EXPECT_EQ(running.error, "The operation was cancelled.");
    EXPECT_FALSE(waiting.success);
    EXPECT_EQ(waiting.events, (std::vector<std::string>{"finish", "error"}));
    EXPECT_NE(waiting.error.find("cancelled"), std::string::npos) << waiting.error;
    EXPECT_EQ(clients.ActiveCount(), 0);
    EXPECT_EQ(clients.IdleCount(), 0) << "the cancelled client is not kept";
    EXPECT_FALSE(factory.State(0)->alive);
}

TEST(RpcJob, CancellingAWaitingJobEndsItWithoutRunningItsFunction) {
    FakeFactory factory;
    TVynRpcClientManager clients(factory.Function());
    clients.ApplySettings(PoolOf(1));
    TVynSimpleThreadManager jobs;
    // The test holds the pool's only client, so the job can do nothing but wait.
    auto held = clients.Acquire();

    std::atomic<bool> ran{false};
    Trace trace;
    auto job = MakeJob(jobs, clients, trace, [&](TVynRpcSimpleThread&, TVynRpcClient&) { ran = true; });
    job->Start();
    job->Cancel(); // on the polling thread: OnFinish(job, false) at once
    EXPECT_TRUE(trace.finished);
    EXPECT_FALSE(trace.success);
    ASSERT_TRUE(PollUntil(jobs, [&] { return !jobs.HasJobs(); }));
    EXPECT_FALSE(ran);
    // A cancel by the owner reports only finish, with no call to the error handler.
    EXPECT_EQ(trace.events, std::vector<std::string>{"finish"});
    EXPECT_EQ(clients.ActiveCount(), 1) << "only the test's own client";
    // The held client goes back so the manager ends with nothing lent.
    clients.Release(held);
}

TEST(RpcJob, ProgressOfTransfersReachesThePoller) {
    FakeFactory factory;
    TVynRpcClientManager clients(factory.Function());
    TVynSimpleThreadManager jobs;
    factory.gate->SetBlocking(true);

    Trace trace;
    auto job = MakeJob(jobs, clients, trace, [](TVynRpcSimpleThread& self, TVynRpcClient& client) {
        self.SetCaption("Benutzerinformationen aktualisieren...");
        client.Call("RpcUsers.GetUserInfo", "");
    });
    std::vector<TVynSimpleThreadProgress> seen;
    job->SetOnProgress([&](TVynSimpleThread&, const TVynSimpleThreadProgress& p) { seen.push_back(p); });
    job->SetShowSpeed(true);
    job->Start();
    factory.gate->WaitBlocked(1);
    // While the call is blocked, the fake transfer stands at 400 of 1000; the caption set in the
    // job body travels with the same progress report.
    ASSERT_TRUE(PollUntil(jobs, [&] { return !seen.empty() && seen.back().Position == 400; }));
    EXPECT_EQ(seen.back().Max, 1000);
    EXPECT_EQ(seen.back().Caption, "Benutzerinformationen aktualisieren...");
    EXPECT_NE(seen.back().StartTicks, 0);
    EXPECT_GE(seen.back().CurrentTicks, seen.back().StartTicks);
    factory.gate->SetBlocking(false);
    ASSERT_TRUE(PollUntil(jobs, [&] { return trace.finished; }));
    EXPECT_EQ(job->Progress().Position, 1000) << "transfer end fills the bar";
    EXPECT_TRUE(trace.success);
    // The client went back without the job's progress handlers.
    auto c = clients.Acquire();
    // OnWork is empty, so the pooled client no longer calls into the finished job.
    EXPECT_FALSE(c->Settings().OnWork);
    clients.Release(c);
}

TEST(RpcJob, AServerErrorIsReportedAfterFinishAndTheClientGoesBack) {
    FakeFactory factory;
    TVynRpcClientManager clients(factory.Function());
    TVynSimpleThreadManager jobs;
    Trace trace;
    auto job = MakeJob(jobs, clients, trace, [](TVynRpcSimpleThread&, TVynRpcClient& client) {
        client.Call("RpcItems.Lock", "");
        // The call succeeds and the body then raises a server error itself, so the failure comes
        // from the job function, not from the transfer.
        RaiseRpcError(1700, "Item not found.");
    });
    job->Start();
    ASSERT_TRUE(PollUntil(jobs, [&] { return trace.events.size() == 2; }));
    EXPECT_EQ(trace.events, (std::vector<std::string>{"finish", "error"}));
    EXPECT_FALSE(trace.success);
    EXPECT_EQ(trace.error, "Item not found.");
    try {
        // Error() keeps the exception so the owner can rethrow it and inspect its type and code;
        // an exception of another type would escape and fail the test.
        std::rethrow_exception(job->Error());
    } catch (const EVynRpcUserError& e) {
        EXPECT_EQ(e.Code(), 1000);
    }
    ASSERT_TRUE(PollUntil(jobs, [&] { return !jobs.HasJobs(); }));
    // Unlike a cancel, a server error leaves the client in use by the pool: it returns to the idle
    // list.
    EXPECT_EQ(clients.ActiveCount(), 0);
    EXPECT_EQ(clients.IdleCount(), 1);
}

TEST(RpcJob, CancelAllEndsAJobBlockedInACall) {
    FakeFactory factory;
    TVynRpcClientManager clients(factory.Function());
    TVynSimpleThreadManager jobs;
    factory.gate->SetBlocking(true);
    Trace trace;
    auto job = MakeJob(jobs, clients, trace,
                       [](TVynRpcSimpleThread&, TVynRpcClient& client) { client.Call("RpcItems.Put", ""); });
    job->Start();
    factory.gate->WaitBlocked(1);
    jobs.CancelAll(); // returns only when the job thread has ended
    EXPECT_FALSE(jobs.HasJobs());
    // A cancel reports only finish; the aborted call's exception is not passed to the error
    // handler.
    EXPECT_EQ(trace.events, std::vector<std::string>{"finish"});
    EXPECT_FALSE(trace.success);
    // The blocked call was cancelled on the fake client itself.
    EXPECT_TRUE(factory.State(0)->cancelled);
    EXPECT_EQ(clients.ActiveCount(), 0);
    EXPECT_EQ(clients.IdleCount(), 0) << "a cancelled client is freed";
}

// With a grace period a cancel lets the call in progress finish, so the step it belongs to
// (Lock, Put, Unlock of one record) is completed; the job function sees the cancel after it.
TEST(RpcJob, CancelWithGraceLetsTheCallInProgressFinish) {
    FakeFactory factory;
    TVynRpcClientManager clients(factory.Function());
    TVynSimpleThreadManager jobs;
    factory.gate->SetBlocking(true);
    Trace trace;
    std::atomic<bool> callReturned{false}, sawCancel{false};
    auto job = MakeJob(jobs, clients, trace, [&](TVynRpcSimpleThread& self, TVynRpcClient& client) {
        client.Call("RpcItems.Unlock", "");
        callReturned = true;
        sawCancel = self.Cancelled();
    });
    // A grace of 60 s outlasts the test, so here only a call that returns on its own ends the job.
    job->SetCancelGrace(60s);
    job->Start();
    factory.gate->WaitBlocked(1);
    // Cancel on the polling thread reports finish at once while the job thread keeps running its
    // call.
    job->Cancel();
    EXPECT_TRUE(trace.finished); // the owner is told at once
    EXPECT_FALSE(trace.success);
    EXPECT_FALSE(factory.made[0]->cancelled); // but the call goes on
    factory.gate->SetBlocking(false);
    ASSERT_TRUE(PollUntil(jobs, [&] { return !jobs.HasJobs(); }));
    EXPECT_TRUE(callReturned);
    // After the call returns, Cancelled() already reports the cancel, so the job function can stop
    // before its next step.
    EXPECT_TRUE(sawCancel);
    // The job's late end adds no events, because finish was reported at the cancel.
    EXPECT_EQ(trace.events, std::vector<std::string>{"finish"});
    EXPECT_EQ(clients.ActiveCount(), 0);
}

TEST(RpcJob, ACallStillRunningWhenTheGraceHasPassedIsAborted) {
    FakeFactory factory;
    TVynRpcClientManager clients(factory.Function());
    TVynSimpleThreadManager jobs;
    factory.gate->SetBlocking(true);
    Trace trace;
    std::atomic<bool> aborted{false};
    auto job = MakeJob(jobs, clients, trace, [&](TVynRpcSimpleThread&, TVynRpcClient& client) {
        try {
            client.Call("RpcItems.Put", "");
        } catch (const std::exception&) {
            aborted = true;
            throw;
        }
    });
    // With only 50 ms of grace, the blocked call is aborted; the exception reaches the body, which
    // records it and rethrows.
    job->SetCancelGrace(50ms);
    job->Start();
    factory.gate->WaitBlocked(1);
    jobs.CancelAll(); // returns once the stalled call was aborted after the grace
    EXPECT_TRUE(aborted);
    EXPECT_TRUE(factory.made[0]->cancelled);
    // Even an aborted call after a cancel produces only finish, not error.
    EXPECT_EQ(trace.events, std::vector<std::string>{"finish"});
}
