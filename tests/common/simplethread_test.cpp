/*
 * Runs background jobs through their manager and checks which handlers fire, and in what order. A
 * test builds a job with TVynSimpleThread::Create, sets its handlers and starts it. It then drives
 * the manager from the test thread with Poll, PollFor or CancelAll, where progress, finish and
 * error handlers are expected to arrive. Gates hold a job body at a known point, so the test can
 * check the state while the job still runs. StalledCallJob stays in DoExecute until its DoCancel
 * opens a gate. RecordingLock counts the lock calls made for a job.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

#include "common/vyn_simplethread.h"

using namespace adrelon::common;
using namespace std::chrono_literals;

namespace {

// A gate the test opens to let a job function go on.
class Gate {
public:
    // The flag is set under the mutex before notifying, so a waiter checking the predicate cannot
    // miss the opening; once open, the gate never closes again.
    void Open() {
        std::lock_guard guard(mutex_);
        open_ = true;
        cv_.notify_all();
    }
    // False when the wait timed out.
    bool Wait(std::chrono::milliseconds limit = 10s) {
        std::unique_lock guard(mutex_);
        // The predicate form returns at once if Open already ran and survives spurious wakeups; it
        // yields false only when the limit passes with the gate still shut.
        return cv_.wait_for(guard, limit, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// Polls until done() or a generous limit; the limit only guards against hanging.
template <typename Done> bool PollUntil(TVynSimpleThreadManager& manager, Done done, std::chrono::seconds limit = 10s) {
    // A steady clock keeps the deadline unaffected by changes to the wall clock.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Each round gives the manager a chance to deliver pending handler calls on this thread
        // before done() is checked again.
        manager.PollFor(20ms);
    }
    return true;
}

// A job stuck in a call that only its cancel can end, like a stalled network call.
class StalledCallJob : public TVynSimpleThread {
public:
    Gate entered;

protected:
    using TVynSimpleThread::TVynSimpleThread;
    // Gives TVynSimpleThread access to the protected inherited constructor and to the overrides
    // below.
    friend class TVynSimpleThread;
    void DoExecute() override {
        // Tells the test that the body is running, so a cancel issued after entered.Wait() always
        // finds the job inside the blocking wait.
        entered.Open();
        // The 30s limit only turns a missing cancel into a failure instead of a hang.
        if (!unblock_.Wait(30s)) throw std::runtime_error("never cancelled");
        // Even after a cancel the body ends by throwing; the cancel tests check that this late
        // failure raises no further handler.
        throw std::runtime_error("Connection aborted.");
    }
    // Opening the gate is the only thing that lets DoExecute leave its wait early.
    void DoCancel() override { unblock_.Open(); }

private:
    Gate unblock_;
};

// Counters are atomic so the counts stay sound whichever thread the manager calls these from.
class RecordingLock : public JobLock {
public:
    std::atomic<int> locks{0}, unlocks{0}, updates{0};
    void Lock() override { ++locks; }
    void Unlock() override { ++unlocks; }
    // Update is the hook the manager calls while polling; returning true is what keeps OnProgress
    // silent in ALockThatDrawsClearsTheChangeMark.
    bool Update(TVynSimpleThread&, bool) override {
        ++updates;
        return true; // drawn: the change mark is cleared
    }
};

} // namespace

TEST(SimpleThread, ProgressReachesThePoller) {
    TVynSimpleThreadManager manager;
    Gate stepDone, finish;
    std::vector<TVynSimpleThreadProgress> seen;
    bool finished = false;
    auto job = TVynSimpleThread::Create(manager, nullptr);
    // The setters run on the job thread; the values must reach OnProgress on the polling thread as
    // one TVynSimpleThreadProgress.
    job->SetOnExecute([&](TVynSimpleThread& self) {
        self.SetCaption("Kunden");
        self.SetMax(300);
        self.SetPosition(128);
        stepDone.Open();
        // Keeps the job alive, so the progress is checked while it still runs.
        finish.Wait();
    });
    job->SetOnProgress([&](TVynSimpleThread&, const TVynSimpleThreadProgress& p) { seen.push_back(p); });
    job->SetOnFinish([&](TVynSimpleThread&, bool) { finished = true; });
    job->Start();
    ASSERT_TRUE(stepDone.Wait());
    // One Poll is enough: all three values were set before stepDone opened.
    manager.Poll();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().Caption, "Kunden");
    EXPECT_EQ(seen.back().Position, 128);
    EXPECT_EQ(seen.back().Max, 300);
    finish.Open();
    ASSERT_TRUE(PollUntil(manager, [&] { return finished && !manager.HasJobs(); }));
}

TEST(SimpleThread, SuccessAndFailureReachTheHandlersInOrder) {
    struct Case {
        const char* name;
        bool fails;
        std::vector<std::string> expected;
    } cases[] = {
        {"success", false, {"finish:1"}},
        {"failure", true, {"finish:0", "error:ERP database unreachable."}},
    };
    for (const Case& c : cases) {
        // A fresh manager per case, so a job of one case cannot show up in the other.
        TVynSimpleThreadManager manager;
        std::vector<std::string> calls;
        auto job = TVynSimpleThread::Create(manager, nullptr);
        job->SetOnExecute([&](TVynSimpleThread&) {
            if (c.fails) throw std::runtime_error("ERP database unreachable.");
        });
        job->SetOnFinish([&](TVynSimpleThread&, bool ok) { calls.push_back("finish:" + std::to_string(ok)); });
        job->SetOnError([&](TVynSimpleThread&, const TVynSimpleThreadProgress&, std::exception_ptr e) {
            calls.push_back("error:" + ErrorMessage(e));
        });
        job->Start();
        // Neither expected list holds "late handler", so handlers swapped after Start must have no
        // effect.
        job->SetOnFinish([&](TVynSimpleThread&, bool) { calls.push_back("late handler"); }); // ignored after start
        ASSERT_TRUE(PollUntil(manager, [&] { return !manager.HasJobs(); })) << c.name;
        EXPECT_EQ(calls, c.expected) << c.name;
    }
}

TEST(SimpleThread, AnErrorInOnFinishBecomesTheJobsError) {
    TVynSimpleThreadManager manager;
    std::string reported;
    auto job = TVynSimpleThread::Create(manager, nullptr);
    // An exception from OnFinish itself is expected to reach OnError with its message, like a
    // failure of the body.
    job->SetOnFinish([](TVynSimpleThread&, bool) { throw std::runtime_error("cannot save the watermark"); });
    job->SetOnError(
        [&](TVynSimpleThread&, const TVynSimpleThreadProgress&, std::exception_ptr e) { reported = ErrorMessage(e); });
    job->Start();
    ASSERT_TRUE(PollUntil(manager, [&] { return !manager.HasJobs(); }));
    EXPECT_EQ(reported, "cannot save the watermark");
}

TEST(SimpleThread, CancelOnThePollingThreadFinishesAtOnceWithoutError) {
    TVynSimpleThreadManager manager;
    auto lock = std::make_shared<RecordingLock>();
    int owner = 0;
    std::vector<std::string> calls;
    // Passing a lock makes Create call Lock once, before Start.
    auto job = TVynSimpleThread::Create<StalledCallJob>(manager, &owner, lock);
    EXPECT_EQ(lock->locks, 1);
    job->SetOnFinish([&](TVynSimpleThread&, bool ok) { calls.push_back("finish:" + std::to_string(ok)); });
    job->SetOnError(
        [&](TVynSimpleThread&, const TVynSimpleThreadProgress&, std::exception_ptr) { calls.push_back("error"); });
    job->Start();
    ASSERT_TRUE(job->entered.Wait());
    // Cancel on the polling thread must deliver OnFinish(false) and the single Unlock
    // synchronously, while the job thread is still inside DoExecute.
    job->Cancel();
    EXPECT_EQ(calls, std::vector<std::string>{"finish:0"}); // at once, before the thread ends
    EXPECT_EQ(lock->unlocks, 1);
    // Waits until the job thread has thrown and left; the checks after this show that its failure
    // added no error call and no second Unlock.
    ASSERT_TRUE(PollUntil(manager, [&] { return !manager.HasJobsOf(&owner); }));
    EXPECT_EQ(calls, std::vector<std::string>{"finish:0"}); // the job's own failure raises nothing more
    EXPECT_EQ(lock->unlocks, 1);
}

TEST(SimpleThread, CancelAllEndsAStalledCallPromptly) {
    TVynSimpleThreadManager manager;
    std::vector<bool> finishes;
    auto job = TVynSimpleThread::Create<StalledCallJob>(manager, nullptr);
    job->SetOnFinish([&](TVynSimpleThread&, bool ok) { finishes.push_back(ok); });
    job->Start();
    ASSERT_TRUE(job->entered.Wait());
    const auto started = std::chrono::steady_clock::now();
    // CancelAll on the polling thread cancels the stalled job and returns only when no job is
    // left, with OnFinish(false) already delivered.
    manager.CancelAll();
    // Five seconds is well under the job's 30s fallback, so a pass shows the cancel ended the
    // call, not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_FALSE(manager.HasJobs());
    EXPECT_EQ(finishes, std::vector<bool>{false});
}

TEST(SimpleThread, CancelAllFromAnotherThreadWaitsForTheJobs) {
    TVynSimpleThreadManager manager;
    auto job = TVynSimpleThread::Create<StalledCallJob>(manager, nullptr);
    job->Start();
    ASSERT_TRUE(job->entered.Wait());
    // CancelAll is called from a thread that is not the poller; it must still return only after
    // the jobs are gone.
    auto done = std::async(std::launch::async, [&] { manager.CancelAll(); });
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(manager.HasJobs());
}

TEST(SimpleThread, HandlersMayStartAndCancelJobsWithoutDeadlock) {
    TVynSimpleThreadManager manager;
    std::shared_ptr<StalledCallJob> stalled = TVynSimpleThread::Create<StalledCallJob>(manager, nullptr);
    stalled->Start();
    ASSERT_TRUE(stalled->entered.Wait());
    bool followUpFinished = false;
    auto first = TVynSimpleThread::Create(manager, nullptr);
    // The handler re-enters the manager twice: it cancels another job and creates and starts a new
    // one. The test passes only if neither call blocks nor gets lost.
    first->SetOnFinish([&](TVynSimpleThread&, bool) {
        stalled->Cancel();
        auto next = TVynSimpleThread::Create(manager, nullptr);
        next->SetOnFinish([&](TVynSimpleThread&, bool ok) { followUpFinished = ok; });
        next->Start();
    });
    first->Start();
    ASSERT_TRUE(PollUntil(manager, [&] { return followUpFinished && !manager.HasJobs(); }));
}

TEST(SimpleThread, JobsOfAnOwnerBeingDestroyedCallNoHandlers) {
    TVynSimpleThreadManager manager;
    int owner = 0;
    Gate go;
    bool called = false;
    auto job = TVynSimpleThread::Create(manager, &owner);
    job->SetOnExecute([&](TVynSimpleThread&) { go.Wait(); });
    job->SetOnFinish([&](TVynSimpleThread&, bool) { called = true; });
    job->Start();
    // The owner is declared gone while the body still waits; the job must still leave the registry
    // but call no handler.
    manager.OwnerDestroying(&owner);
    go.Open();
    ASSERT_TRUE(PollUntil(manager, [&] { return !manager.HasJobs(); }));
    EXPECT_FALSE(called);
}

TEST(SimpleThread, ALockThatDrawsClearsTheChangeMark) {
    TVynSimpleThreadManager manager;
    auto lock = std::make_shared<RecordingLock>();
    Gate go;
    int progressCalls = 0;
    auto job = TVynSimpleThread::Create(manager, nullptr, lock);
    job->SetOnExecute([&](TVynSimpleThread&) { go.Wait(); });
    job->SetOnProgress([&](TVynSimpleThread&, const TVynSimpleThreadProgress&) { ++progressCalls; });
    job->Start();
    // While the job waits, each Poll asks the lock to draw it; the lock returns true, so the
    // change mark is cleared and OnProgress sees nothing.
    manager.Poll();
    manager.Poll();
    EXPECT_EQ(progressCalls, 0); // drawn by the lock, so nothing changed for OnProgress
    EXPECT_GE(lock->updates, 2);
    EXPECT_FALSE(job->Changed());
    // SetStatus with a new text sets the change mark again.
    job->SetStatus("Lieferant 4711");
    EXPECT_TRUE(job->Changed());
    job->SetStatus("Lieferant 4711");
    go.Open();
    ASSERT_TRUE(PollUntil(manager, [&] { return !manager.HasJobs(); }));
    // Unlock runs exactly once when the job ends, matching the Lock from Create.
    EXPECT_EQ(lock->unlocks, 1);
}

TEST(SimpleThread, ACancelledJobThatNeverStartedLeavesTheRegistry) {
    TVynSimpleThreadManager manager;
    bool finished = false;
    auto job = TVynSimpleThread::Create(manager, nullptr);
    job->SetOnFinish([&](TVynSimpleThread&, bool ok) { finished = !ok; });
    // Create alone already registers the job.
    EXPECT_TRUE(manager.HasJobs());
    // Cancel before Start finishes the job at once with ok false and removes it from the registry.
    job->Cancel();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(manager.HasJobs());
    job->Start(); // too late: nothing runs
    EXPECT_FALSE(job->Started());
}
