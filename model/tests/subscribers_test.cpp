// The subscribers of a source: who is called with what, in which order, what a taker says,
// and when a subscription has ended for good (its owner may go right after).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "model/Subscribers.h"

namespace {

using Takers = VYX::Subscribers<bool(int)>;

// Delivery does not end at the first taker: with "take" before "pass" both are called, giving
// "0:7" and "1:7", and the result is true because one of them took the value.
TEST(Subscribers, EachHandlerGetsEveryValueInOrderAndAnyTakerTakesIt) {
    struct Case {
        const char* name;
        std::vector<const char*> handlers;  // "take", "pass", "throw"
        bool taken;
        std::vector<std::string> calls;
        bool failureLogged;
    };
    const Case cases[] = {
        {"nobody subscribed", {}, false, {}, false},
        {"one that takes", {"take"}, true, {"0:7"}, false},
        {"one that passes", {"pass"}, false, {"0:7"}, false},
        {"a taker after one that passes", {"pass", "take"}, true, {"0:7", "1:7"}, false},
        {"a taker before one that passes", {"take", "pass"}, true, {"0:7", "1:7"}, false},
        {"one that throws does not stop the rest", {"throw", "take"}, true, {"0:7", "1:7"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Takers subscribers;
        std::vector<std::string> calls;
        std::vector<VYX::Subscription> subscriptions;
        for (std::size_t i = 0; i < c.handlers.size(); ++i) {
            const std::string kind = c.handlers[i];
            // The index and the kind are copied, since both are gone after the loop round, while
            // the list is shared by reference with the test.
            subscriptions.push_back(subscribers.subscribe([&calls, i, kind](int value) {
                calls.push_back(std::to_string(i) + ":" + std::to_string(value));
                // Thrown after the call was noted, so a failing handler still appears in the list.
                // It counts as not having taken the value.
                if (kind == "throw") throw std::runtime_error("broken handler");
                return kind == "take";
            }));
        }
        std::string logged;
        {
            // The capture lasts for the delivery alone, so messages from subscribing or ending do
            // not get into the text.
            const testlog::LogCapture capture([&logged](const std::string& message) { logged += message; });
            EXPECT_EQ(subscribers.deliver(7), c.taken);
        }
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(logged.find("A subscriber failed: broken handler") != std::string::npos, c.failureLogged) << logged;
        // A handler that threw stays subscribed.
        EXPECT_EQ(subscribers.size(), c.handlers.size());
        // Destroying the handles ends the subscriptions, so the next delivery finds nobody and
        // returns false.
        subscriptions.clear();
        EXPECT_TRUE(subscribers.empty());
        calls.clear();
        EXPECT_FALSE(subscribers.deliver(8));
        EXPECT_TRUE(calls.empty());
    }
}

TEST(Subscribers, ASubscriptionEndsFromItsOwnCallWithoutWaitingForItself) {
    Takers subscribers;
    int calls = 0;
    VYX::Subscription self;
    // The handler reaches its own handle by reference, so the handle is declared first and
    // assigned afterwards. If reset waited for the running call here, it would wait for itself
    // forever. The true returned after the reset still counts as taken.
    self = subscribers.subscribe([&](int) {
        ++calls;
        self.reset();
        return true;
    });
    EXPECT_TRUE(subscribers.deliver(1));
    EXPECT_FALSE(self.isActive());
    EXPECT_FALSE(subscribers.deliver(2));
    EXPECT_EQ(calls, 1);
}

// The handler stays inside its call for up to 500 ms while another thread ends the subscription.
// If the ending waits as it must, returned is still false when the time runs out. If it does not,
// returned becomes true meanwhile and the handler sees it.
TEST(Subscribers, EndingASubscriptionWaitsForItsCallOnAnotherThread) {
    VYX::Subscribers<void(int)> subscribers;
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, returned = false, returnedWhileRunning = false;
    VYX::Subscription subscription = subscribers.subscribe([&](int) {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        // Gives an ending that does not wait the chance to return meanwhile.
        cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return returned; });
        returnedWhileRunning = returned;
    });
    std::thread frames([&] { subscribers.deliver(1); });
    {
        // The ending thread may start only once the handler is inside its call; earlier, the
        // subscription could end before any call and the test would prove nothing.
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return entered; }));
    }
    std::thread ending([&] {
        subscription.reset();
        std::lock_guard lock(m);
        returned = true;
        cv.notify_all();
    });
    // Both threads are joined before the result is read, so it needs no lock.
    ending.join();
    frames.join();
    EXPECT_FALSE(returnedWhileRunning) << "the subscriber's owner could be gone while it ran";
}

TEST(Subscribers, NoHandlerRunsAfterItsSubscriptionEnded) {
    // Values keep coming on two threads while subscribers come and go; each one's owner dies
    // the moment its subscription's end returns.
    Takers subscribers;
    std::atomic<bool> stop{false};
    std::atomic<int> lateCalls{0};
    std::atomic<int> keeperCalls{0};
    // Stays subscribed throughout, so its counter tells when the delivering threads have really
    // begun.
    const VYX::Subscription keeper = subscribers.subscribe([&](int) {
        ++keeperCalls;
        return false;
    });
    std::vector<std::thread> frames;
    for (int t = 0; t < 2; ++t) {
        frames.emplace_back([&] {
            while (!stop) subscribers.deliver(1);
        });
    }
    // The rounds overlap with deliveries only once the deliverers run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (keeperCalls.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    const bool delivering = keeperCalls.load() > 0;
    // Without a running delivery the rounds are skipped, and the check of delivering below fails
    // the test instead of letting it pass idly.
    for (int round = 0; delivering && round < 300; ++round) {
        auto alive = std::make_shared<std::atomic<bool>>(true);
        // The flag stands in for the owner's life. It is cleared right after reset returns, so a
        // call that reads false ran too late. The flag's memory lasts until the end of the round.
        VYX::Subscription subscription = subscribers.subscribe([&lateCalls, owner = alive.get()](int) {
            if (!owner->load()) ++lateCalls;
            return true;
        });
        subscription.reset();
        alive->store(false);
    }
    stop = true;
    // The threads use the subscribers by reference, so they are joined before those go out of
    // scope.
    for (auto& t : frames) t.join();
    EXPECT_TRUE(delivering) << "no delivery ran";
    EXPECT_EQ(lateCalls.load(), 0);
}

TEST(Subscription, MovesAndOutlivesItsSourceQuietly) {
    VYX::Subscription moved;
    int calls = 0;
    {
        Takers subscribers;
        VYX::Subscription first = subscribers.subscribe([&](int) { return ++calls > 0; });
        // Moving passes the subscription on without ending it: the source still counts one
        // subscriber, and the emptied handle is inactive.
        moved = std::move(first);
        EXPECT_FALSE(first.isActive());
        EXPECT_TRUE(moved.isActive());
        EXPECT_TRUE(subscribers.deliver(1));
        EXPECT_EQ(subscribers.size(), 1u);
    }
    // The source went first: the handle ends nothing and says so.
    EXPECT_FALSE(moved.isActive());
    // Ending after the source is gone must do nothing, so a handle may be destroyed later than its
    // source.
    moved.reset();
    EXPECT_EQ(calls, 1);
}

}  // namespace
