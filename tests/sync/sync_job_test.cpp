// The run job every front end uses: its outcome, its error, when it tells its end, and that
// the pooled clients (its own and the further ones for its records) always come back. The
// server here is a fake client whose answers no run can read, so these runs fail after the
// first call; full runs are in the end-to-end tests.

#include <gtest/gtest.h>

#include <string>

#include "common/files.h"
#include "rpc/job_driver.h"
#include "sync/sync_job.h"
#include "tests/rpc/fake_rpc_client.h"
#include "tests/support/temp_folder.h"

namespace adrelon::sync {
namespace {

class SyncJobTest : public ::testing::Test {
protected:
    SyncRun Run() const {
        const SettingsFile file(folder_ + "Adrelon.ini", folder_);
        return SyncRun(AdrelonSettings{}, file, folder_);
    }

    adrelon::testing::TempFolder temp_{"sync-job-test-"};
    const std::string folder_ = temp_.Path();
    common::TVynSimpleThreadManager jobs_;
    rpctest::FakeFactory factory_;
    rpc::TVynRpcClientManager clients_{factory_.Function()};
};

TEST_F(SyncJobTest, AFailedRunEndsOnceWithItsErrorAndGivesTheClientBack) {
    int ended = 0;
    SyncJobHandlers handlers;
    handlers.OnEnded = [&](SyncJob& job) {
        ++ended;
        EXPECT_EQ(job.Outcome(), SyncOutcome::Failed);
    };
    SyncJob job(jobs_, clients_, Run(), std::move(handlers));
    EXPECT_EQ(job.Outcome(), SyncOutcome::Running);
    job.Start();
    rpc::JobDriver(jobs_, clients_).RunUntil([&] { return !job.Running(); });
    job.Wait();

    EXPECT_EQ(ended, 1);
    EXPECT_EQ(job.Outcome(), SyncOutcome::Failed);
    EXPECT_FALSE(job.Error().empty());
    EXPECT_EQ(factory_.State(0)->calls, 1) << "the run ends at the unreadable user information";
    EXPECT_EQ(factory_.Count(), 4u) << "PoolSize 4: the run lends three more for its records";
    EXPECT_EQ(clients_.ActiveCount(), 0);
}

TEST_F(SyncJobTest, CancelAbortsTheCallInProgressAndTheRunIsInterrupted) {
    int ended = 0;
    SyncJobHandlers handlers;
    handlers.OnEnded = [&](SyncJob&) { ++ended; };
    SyncJob job(jobs_, clients_, Run(), std::move(handlers));
    factory_.gate->SetBlocking(true);
    job.Start();
    factory_.gate->WaitBlocked(1);
    EXPECT_TRUE(job.Running());
    job.Cancel();
    job.Wait();

    EXPECT_FALSE(job.Running());
    EXPECT_EQ(job.Outcome(), SyncOutcome::Interrupted);
    EXPECT_TRUE(job.Error().empty());
    ASSERT_EQ(factory_.Count(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(factory_.State(i)->cancelled) << "client " << i;
    EXPECT_EQ(ended, 0) << "the canceller waits; no end is told";
    EXPECT_EQ(clients_.ActiveCount(), 0);
}

TEST_F(SyncJobTest, DestroyingARunningJobCancelsAndWaitsForIt) {
    factory_.gate->SetBlocking(true);
    {
        SyncJob job(jobs_, clients_, Run());
        job.Start();
        factory_.gate->WaitBlocked(1);
    }
    EXPECT_FALSE(jobs_.HasJobs());
    EXPECT_TRUE(factory_.State(0)->cancelled);
    EXPECT_EQ(clients_.ActiveCount(), 0);
}

} // namespace
} // namespace adrelon::sync
