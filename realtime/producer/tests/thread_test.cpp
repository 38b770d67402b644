/*
 * Checks the start, trigger, stop and restart behaviour of the worker thread classes.
 * GatedDiscovery holds each pass until the test hands out a permit, so a test can freeze a pass
 * midway and check what Trigger returns meanwhile. OneShot ends at once and serves the restart
 * case. The counters are shared between threads, so they are read under the lock or as an atomic.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "LXGenTLThread.h"

using namespace std::chrono_literals;

namespace {

// A discovery worker whose passes wait until the test releases them.
class GatedDiscovery : public LXGenTLThreadDiscovery {
public:
    // The permits must come first: a pass blocked in Discover would otherwise keep Join from
    // returning. Joining here also ends the thread before the mutex and condition variable it uses
    // are destroyed.
    ~GatedDiscovery() override {
        Release(1000);
        Stop();
        Join();
    }

    // Permits add up, so one released before a pass begins is not lost; that pass runs straight
    // through.
    void Release(int passes) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_allowed += passes;
        m_wake.notify_all();
    }

    // Waits until `n` passes have begun.
    bool WaitStarted(int n) {
        std::unique_lock<std::mutex> lock(m_lock);
        // The time limit turns a pass that never begins into a false result instead of a hang.
        return m_wake.wait_for(lock, 5s, [&] { return m_started >= n; });
    }

    int Started() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_started;
    }

protected:
    void Discover() override {
        std::unique_lock<std::mutex> lock(m_lock);
        // Counted before the wait, so Started() includes a pass that is still blocked.
        ++m_started;
        // The worker and WaitStarted share one condition variable with different predicates, hence
        // notify_all.
        m_wake.notify_all();
        m_wake.wait(lock, [&] { return m_allowed > 0; });
        --m_allowed;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    int m_started = 0;
    int m_allowed = 0;
};

class OneShot : public LXGenTLThreadBase {
public:
    std::atomic<int> runs{0};

protected:
    void Run() override { ++runs; }
};

}  // namespace

TEST(DiscoveryThread, TriggerWaitsForThePass) {
    GatedDiscovery worker;
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start()) << "already running";
    worker.Release(1);
    EXPECT_TRUE(worker.Trigger(10000));
    EXPECT_EQ(worker.PassTimeout(), 10000u);
    EXPECT_EQ(worker.Started(), 1);
}

TEST(DiscoveryThread, ZeroTimeOutReturnsAtOnce) {
    GatedDiscovery worker;
    ASSERT_TRUE(worker.Start());
    // No permit exists yet, so the pass cannot have finished, however the threads are scheduled.
    EXPECT_FALSE(worker.Trigger(0)) << "the pass has not finished";
    ASSERT_TRUE(worker.WaitStarted(1));
    worker.Release(1);
}

TEST(DiscoveryThread, TriggersDuringAPassFoldIntoOneMorePass) {
    GatedDiscovery worker;
    ASSERT_TRUE(worker.Start());
    // This Trigger blocks until the pass ends, which needs the Release below, so it has to run on
    // another thread.
    auto first = std::async(std::launch::async, [&] { return worker.Trigger(UINT64_MAX); });
    // Without this wait the next triggers could arrive before the first pass begins and would not
    // test folding.
    ASSERT_TRUE(worker.WaitStarted(1));
    // Two triggers while the pass runs (neither waits).
    EXPECT_FALSE(worker.Trigger(0));
    EXPECT_FALSE(worker.Trigger(0));
    worker.Release(1);
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(first.get());
    ASSERT_TRUE(worker.WaitStarted(2));
    worker.Release(1);
    worker.Stop();
    worker.Join();
    EXPECT_EQ(worker.Started(), 2) << "exactly one more pass";
}

TEST(DiscoveryThread, StopWithoutTriggerRunsNoPass) {
    GatedDiscovery worker;
    ASSERT_TRUE(worker.Start());
    worker.Stop();
    worker.Join();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.Started(), 0);
    // The same object starts a new thread, and updates work again.
    ASSERT_TRUE(worker.Start());
    worker.Release(1);
    EXPECT_TRUE(worker.Trigger(10000));
}

TEST(ThreadBase, FinishedThreadCanStartAgain) {
    OneShot thread;
    EXPECT_FALSE(thread.Wait(0)) << "no thread yet";
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Wait(5000));
    EXPECT_FALSE(thread.IsRunning());
    ASSERT_TRUE(thread.Start());
    ASSERT_TRUE(thread.Wait(0xFFFFFFFFu));
    // Both runs are counted on the same object, which proves that the second Start really ran the
    // thread again.
    EXPECT_EQ(thread.runs.load(), 2);
    EXPECT_FALSE(thread.Terminate(0));
}
