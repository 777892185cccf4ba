// The headless program's timers: jobs are polled, and the client manager's housekeeping tick
// runs every 250 ms, so an idle connection the server closed is freed without a new Acquire.

#include <gtest/gtest.h>

#include <chrono>

#include "rpc/job_driver.h"
#include "tests/rpc/fake_rpc_client.h"

using namespace adrelon::common;
using namespace adrelon::rpc;
using namespace std::chrono_literals;
using rpctest::FakeFactory;

namespace {

// A clock that moves one tick interval on every reading, so each pass of the driver is due.
struct SteppingClock {
    std::chrono::steady_clock::time_point now{};
    JobDriver::Clock Function() {
        return [this] { return now += JobDriver::kTickInterval; };
    }
};

TEST(JobDriver, TicksTheClientManagerSoClosedIdleConnectionsAreFreed) {
    TVynSimpleThreadManager jobs;
    FakeFactory factory;
    TVynRpcClientManager clients(factory.Function());
    auto client = clients.Acquire();
    clients.Release(client);
    ASSERT_EQ(clients.IdleCount(), 1);
    factory.State(0)->connected = false; // the server closed it while it was idle

    SteppingClock clock;
    const auto start = clock.now;
    JobDriver driver(jobs, clients, clock.Function());
    int passes = 0;
    driver.RunUntil([&] { return clients.IdleCount() == 0 || ++passes > 200; });

    EXPECT_EQ(clients.IdleCount(), 0);
    EXPECT_FALSE(factory.State(0)->alive);
    // The sweep runs on the 41st tick: about ten seconds of the driver's time, not sooner.
    const auto elapsed = clock.now - start;
    EXPECT_GE(elapsed, kRpcClientSweepTicks * JobDriver::kTickInterval);
    EXPECT_LE(elapsed, 3 * (kRpcClientSweepTicks + 1) * JobDriver::kTickInterval);
}

TEST(JobDriver, RunsTheCompletionOfAJobOnItsThread) {
    TVynSimpleThreadManager jobs;
    TVynRpcClientManager clients;
    bool finished = false;
    std::thread::id finishThread;
    auto job = TVynSimpleThread::Create(jobs, nullptr);
    job->SetOnExecute([](TVynSimpleThread&) {});
    job->SetOnFinish([&](TVynSimpleThread&, bool success) {
        finished = success;
        finishThread = std::this_thread::get_id();
    });
    job->Start();
    JobDriver(jobs, clients).RunUntil([&] { return !jobs.HasJobs(); });
    EXPECT_TRUE(finished);
    EXPECT_EQ(finishThread, std::this_thread::get_id());
}

} // namespace
