// Event-wait threads, grab threads and statistics threads over scripted events.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "QtFakeProducer.h"
#include "model/qt/ConfigData.h"
#include "model/qt/EventWaitThread.h"
#include "model/qt/GrabThread.h"
#include "model/qt/ModuleQt.h"
#include "model/qt/StatisticsThread.h"

namespace {

using qtfake::Producer;

// TestModule carries the same handle, so events scripted for kStream reach threads started
// directly as well as those started through a module.
constexpr vyxHandle kStream = 0x5000;

// A module wrapper over a plain module with a fixed handle.
class TestModule : public ModuleQt {
public:
    // The handle is set in the constructor, so it is there before a test registers its first event
    // callback.
    TestModule() : ModuleQt(VYX::VYX_STREAM_MODULE, nullptr), m_module(VYX::VYX_STREAM_MODULE, "test") {
        m_module.setHandle(kStream);
    }
    QString typeName() const override { return QStringLiteral("Test"); }
    ModuleQt* parentModule() override { return nullptr; }
    VYX::ModuleInterface* module() override { return &m_module; }

private:
    VYX::Module m_module;
};

// Written by the wait thread and read by the test. While that thread runs, reads go through size()
// or hold the mutex; once it has been stopped, the vectors are read directly. Both vectors grow
// together, so entry i of each describes the same call.
struct Calls {
    std::mutex mutex;
    std::vector<VYX::vyxErr> results;
    std::vector<bool> nullData;
    void add(VYX::vyxErr r, void* d) {
        std::lock_guard lock(mutex);
        results.push_back(r);
        nullData.push_back(d == nullptr);
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return results.size();
    }
};

class ThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { qtfake::ensureApp(); }
    Producer producer{0};
};

// Stopping has a fixed order: the kill wakes the wait, the callback still gets one call with
// Aborted, and the event is unregistered only after that.
TEST_F(ThreadsTest, StopKillsJoinsThenUnregistersAndCallbackSeesTheAbort) {
    Calls calls;
    {
        // An hour-long wait: only the kill can end it.
        EventWaitThread thread(
            kStream, 0,
            [&](VYX::vyxErr r, void* d) {
                calls.add(r, d);
                return true;
            },
            3600 * 1000, VYX::VYX_STREAM_MODULE, 7);
        ASSERT_TRUE(thread.isRegistered());
        EXPECT_EQ(thread.ownerHandle(), 7u);
        // The thread has to be inside its wait before the scope ends. Otherwise the kill could
        // arrive first and the logged sequence would depend on timing.
        ASSERT_TRUE(producer.waitFor([&] { return producer.waiting == 1; }));
    }
    // The destructor alone did the stopping, as nothing in the scope above calls stop().
    EXPECT_EQ(producer.eventLogCopy(),
              (std::vector<std::string>{"register 0 level 5", "kill", "aborted", "unregister"}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls.results[0], VYX::Aborted);
    EXPECT_EQ(producer.liveEvents(), 0u);
}

// Each row queues two events, the scripted one and then a success. A callback that returns false
// ends the loop after one call, whatever the result was. One that returns true after a failure
// gets the second event too, making two calls, and then sits in the hour-long wait until stop().
TEST_F(ThreadsTest, CallbackResultDecidesWhetherTheLoopGoesOn) {
    struct Case {
        const char* name;
        VYX::vyxErr first;
        bool goOn;
        std::size_t expectedCalls;  // before the stop
    };
    const Case cases[] = {
        {"false after success ends at once", 0, false, 1},
        {"false after failure ends after the pause", VYX::NoImageDataAvailable, false, 1},
        {"true after failure waits again", VYX::NoImageDataAvailable, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        // Only its address matters, as a data pointer that is not null.
        static int dummy;
        EventWaitThread thread(
            kStream, 0,
            [&](VYX::vyxErr r, void* d) {
                calls.add(r, d);
                return c.goOn;
            },
            3600 * 1000, VYX::VYX_STREAM_MODULE, 0);
        {
            // Both events go in under one lock, so the thread cannot wake between them and find a
            // half-filled queue.
            std::lock_guard lock(producer.mutex);
            for (auto& [h, e] : producer.events) {
                e.queue.emplace_back(c.first, c.first == 0 ? &dummy : nullptr);
                e.queue.emplace_back(0, &dummy);
            }
            producer.changed.notify_all();
        }
        ASSERT_TRUE(producer.waitFor([&] {
            std::lock_guard lock(calls.mutex);
            return calls.results.size() >= c.expectedCalls;
        }));
        if (!c.goOn) {
            // The loop ends on its own, leaves the next event queued, and the event stays registered.
            ASSERT_TRUE(QTest::qWaitFor([&] { return thread.hasEnded(); }, 10000));
            EXPECT_EQ(calls.size(), c.expectedCalls);
            {
                std::lock_guard lock(producer.mutex);
                // Two events were queued and one was taken; the one left shows that the loop did
                // not wait again after false.
                for (auto& [h, e] : producer.events) EXPECT_EQ(e.queue.size(), 1u);
            }
            EXPECT_TRUE(thread.isRegistered());
        }
        // Ending the loop does not unregister the event, so stop() is needed for a thread that has
        // ended on its own as well as for one that still waits.
        thread.stop();
        EXPECT_FALSE(thread.isRegistered());
        EXPECT_EQ(calls.results[0], c.first);
    }
}

// No event is scripted, so the 1 ms limit is what ends each wait. Asking for two calls shows that
// the loop goes on after a time-out when the callback returns true.
TEST_F(ThreadsTest, TimeoutReachesTheCallbackWithoutData) {
    Calls calls;
    EventWaitThread thread(
        kStream, 0,
        [&](VYX::vyxErr r, void* d) {
            calls.add(r, d);
            return true;
        },
        1, VYX::VYX_STREAM_MODULE, 0);
    ASSERT_TRUE(producer.waitFor([&] { return calls.size() >= 2; }));
    thread.stop();
    std::lock_guard lock(calls.mutex);
    EXPECT_EQ(calls.results[0], VYX::Timeout);
    EXPECT_TRUE(calls.nullData[0]);
}

// The first registration for a type wins and a later one for the same type is dropped, so three
// calls leave two live events. To replace a callback, unregister the type first.
TEST_F(ThreadsTest, ModuleKeepsOneThreadPerTypeAndStopsThemAll) {
    auto module = std::make_unique<TestModule>();
    std::atomic<int> first{0}, second{0};
    module->registerEventCallback(
        1,
        [&](VYX::vyxErr, void*) {
            ++first;
            return true;
        },
        3600 * 1000);
    module->registerEventCallback(
        1,
        [&](VYX::vyxErr, void*) {
            ++second;
            return true;
        },
        3600 * 1000);
    module->registerEventCallback(
        2, [&](VYX::vyxErr, void*) { return true; }, 3600 * 1000);
    EXPECT_EQ(producer.liveEvents(), 2u);
    module->unregisterEventCallback(0);  // no thread of that type: nothing happens
    EXPECT_EQ(producer.liveEvents(), 2u);

    producer.fail(kStream, VYX::NoImageDataAvailable);
    // Waits for either counter, so an event that wrongly reached the second callback ends the wait
    // too and is then caught by the check that second is 0.
    ASSERT_TRUE(producer.waitFor([&] { return first.load() + second.load() >= 1; }));
    // Only the thread for type 1 goes; the live count drops from 2 to 1 because type 2 keeps its
    // own.
    module->unregisterEventCallback(1);
    EXPECT_EQ(second.load(), 0);
    EXPECT_FALSE(module->hasEventThread(1));
    EXPECT_EQ(producer.liveEvents(), 1u);

    // The thread for type 2 is still waiting here, so destroying the module has to stop it.
    module.reset();
    EXPECT_EQ(producer.liveEvents(), 0u);
}

// A registration that fails still occupies its slot. The second attempt finds the entry and starts
// nothing, even though the producer would now accept it, so the live count stays 0. Only
// unregistering frees the type for another try.
TEST_F(ThreadsTest, FailedRegistrationKeepsAnIdleEntry) {
    producer.registerResult = VYX::NotInitialized;
    TestModule module;
    module.registerEventCallback(
        1, [](VYX::vyxErr, void*) { return true; }, 10);
    EXPECT_TRUE(module.hasEventThread(1));
    producer.registerResult = 0;
    module.registerEventCallback(
        1, [](VYX::vyxErr, void*) { return true; }, 10);
    EXPECT_EQ(producer.liveEvents(), 0u);
    module.unregisterEventCallback(1);
    EXPECT_FALSE(module.hasEventThread(1));
}

// The constructor throws before it registers anything, so no event is left behind.
TEST_F(ThreadsTest, EmptyCallbackIsRefused) {
    EXPECT_THROW(EventWaitThread(kStream, 0, {}, 10, VYX::VYX_STREAM_MODULE, 0), std::invalid_argument);
    EXPECT_EQ(producer.liveEvents(), 0u);
}

// --- Grab thread ---------------------------------------------------------------------

TEST_F(ThreadsTest, ImageTimeoutFollowsTheSettings) {
    // Stops_On_Error decides whether a time-out is logged. Ignore_Image_Timeout matters only when
    // that is on: it then keeps the grab waiting, while the log record is still written.
    struct Case {
        bool stopsOnError;
        bool ignoreTimeout;
        bool keepsWaiting;
        bool logs;
    };
    const Case cases[] = {
        {false, false, true, false},
        {false, true, true, false},
        {true, false, false, true},
        {true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "Stops_On_Error " << c.stopsOnError << " Ignore_Image_Timeout "
                                        << c.ignoreTimeout);
        qtfake::ScopedLogCapture log;
        auto settings = std::make_shared<ConfigData>();
        settings->setStopsOnError(c.stopsOnError);
        settings->setIgnoreImageTimeout(c.ignoreTimeout);
        // Long enough that the time-outs seen here are the scripted ones.
        settings->setImageWaitTimeout(3600 * 1000);
        GrabThread grab(kStream, settings, nullptr);
        grab.start();
        // The event is registered after start(), so failing it earlier would find nothing to fail.
        // The previous row's grab has been destroyed by now, so begin() below is this row's event.
        ASSERT_TRUE(producer.waitFor([&] { return !producer.events.empty(); }));
        producer.fail(kStream, VYX::Timeout);
        producer.fail(kStream, VYX::Timeout);
        if (c.keepsWaiting) {
            // An empty queue means that both time-outs were taken, so the first one did not end
            // the loop.
            ASSERT_TRUE(producer.waitFor([&] { return producer.events.begin()->second.queue.empty(); }));
            EXPECT_FALSE(grab.isFinished());
        } else {
            // The first time-out ends the wait loop and the grab: the second stays unread.
            ASSERT_TRUE(grab.wait(5000));
            std::lock_guard lock(producer.mutex);
            EXPECT_EQ(producer.events.begin()->second.queue.size(), 1u);
        }
        const auto lines = log.sink->lines();
        std::size_t records = 0;
        for (const auto& line : lines) records += line == "GEV_STATUS_TIMEOUT err:     -6c";
        if (c.logs) {
            // A lower bound, because a grab that keeps waiting can log both time-outs while one
            // that stops logs the first.
            EXPECT_GE(records, 1u);
        } else {
            EXPECT_EQ(records, 0u);
        }
    }
    EXPECT_EQ(producer.liveEvents(), 0u);
}

// A lost camera ends the grab with one error report instead of waiting on, whatever the
// settings say about time-outs.
TEST_F(ThreadsTest, LostCameraEndsTheGrabAndIsReported) {
    for (bool stopsOnError : {false, true}) {
        SCOPED_TRACE(stopsOnError);
        auto settings = std::make_shared<ConfigData>();
        settings->setStopsOnError(stopsOnError);
        settings->setImageWaitTimeout(3600 * 1000);
        GrabThread grab(kStream, settings, nullptr);
        std::vector<std::pair<VYX::vyxErr, bool>> reports;
        // A direct connection runs the lambda on the thread that emits, so no event loop is needed
        // to receive it. The reports vector has no lock and is read only after wait() has
        // returned.
        QObject::connect(
            &grab, &GrabThread::setGrabError, &grab,
            [&](VYX::vyxErr error, const QString& text, bool stop) {
                reports.emplace_back(error, stop);
                EXPECT_TRUE(text.contains("gone")) << text.toStdString();
            },
            Qt::DirectConnection);
        grab.start();
        ASSERT_TRUE(producer.waitFor([&] { return !producer.events.empty(); }));
        // Two failures are queued but one report is expected: the first ends the grab, with the
        // stop flag set, and the second must cause no further report.
        producer.fail(kStream, VYX::SystemNotAvailable);
        producer.fail(kStream, VYX::SystemNotAvailable);
        ASSERT_TRUE(grab.wait(20000));
        EXPECT_EQ(reports, (std::vector<std::pair<VYX::vyxErr, bool>>{{VYX::SystemNotAvailable, true}}));
    }
    EXPECT_EQ(producer.liveEvents(), 0u);
}

// In snap mode three images reach the handler as they arrive, with frame IDs 0, 1 and 2. The
// second and third are also kept as copies, so all three buffers are back with the producer while
// two frames are pending. Emitting those sends 1 and 2 to the handler again, which gives 0, 1, 2,
// 1, 2, and a third request returns false.
TEST_F(ThreadsTest, SnapKeepsLaterImagesAsCopiesWithTheirBuffersBack) {
    producer.fake.streamCount = 1;
    vyxHandle stream = 0;
    ASSERT_EQ(VYX::vyx().createDataStream(1, 0, &stream, 4, 0), 0);
    GrabThread grab(stream, nullptr, nullptr);
    std::vector<std::uint64_t> emitted;
    std::mutex m;
    // The handler locks because it is called while the test thread polls the same vector.
    grab.setFrameHandler([&](BaseImageContainerPtr f) {
        std::lock_guard lock(m);
        emitted.push_back(f->getFrameId());
        // Dropped here: the first image hands its buffer back itself, the later ones are copies.
    });
    grab.setSnapMode(true);
    grab.start();
    ASSERT_TRUE(producer.waitFor([&] { return !producer.events.empty(); }));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(producer.deliver(stream));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(m);
            return emitted.size() == 3;
        },
        5000));
    EXPECT_EQ(producer.releases, 3u);
    EXPECT_EQ(grab.pendingFrameCount(), 2u);
    EXPECT_TRUE(grab.emitNextPendingFrame());
    EXPECT_TRUE(grab.emitNextPendingFrame());
    EXPECT_FALSE(grab.emitNextPendingFrame());
    std::lock_guard lock(m);
    EXPECT_EQ(emitted, (std::vector<std::uint64_t>{0, 1, 2, 1, 2}));
    EXPECT_EQ(producer.doubleReleases, 0u);
    EXPECT_EQ(producer.foreignReleases, 0u);
}

// The stream has two buffers and no frame handler is set. Both frames must still be released, each
// once, or the producer would run out of buffers.
TEST_F(ThreadsTest, FramesWithoutReceiverGoBackToTheProducer) {
    vyxHandle stream = 0;
    ASSERT_EQ(VYX::vyx().createDataStream(1, 0, &stream, 2, 0), 0);
    GrabThread grab(stream, nullptr, nullptr);
    grab.start();
    ASSERT_TRUE(producer.waitFor([&] { return !producer.events.empty(); }));
    ASSERT_TRUE(producer.deliver(stream));
    ASSERT_TRUE(producer.deliver(stream));
    ASSERT_TRUE(producer.waitFor([&] { return producer.releases == 2; }));
    EXPECT_EQ(producer.doubleReleases, 0u);
}

// --- Statistics thread ------------------------------------------------------------

TEST_F(ThreadsTest, StatisticsAreReadAtEachTickAndStopEndsThem) {
    StatisticsThread statistics(kStream);
    statistics.setIntervalMs(1);
    std::vector<std::uint64_t> delivered;
    std::mutex m;
    // Direct again, so each value is stored on the emitting thread and needs the mutex. A queued
    // delivery would need an event loop, which this test does not run.
    QObject::connect(
        &statistics, &StatisticsThread::newAcquisitionStatistics, &statistics,
        [&](vyxAcquistionStatistics s) {
            std::lock_guard lock(m);
            delivered.push_back(s.numDelivered);
        },
        Qt::DirectConnection);
    statistics.start();
    ASSERT_TRUE(producer.waitFor([&] { return producer.statisticsReads >= 5; }));
    // stop() only asks the thread to end; wait() confirms that it has, after which the read
    // counter no longer moves.
    statistics.stop();
    ASSERT_TRUE(statistics.wait(5000));
    std::lock_guard lock(m);
    // Every read is emitted once, in order.
    ASSERT_GE(delivered.size(), 5u);
    // The expected values are 1, 2, 3 and so on, one for each read. Together with the equal totals
    // below, this shows that no read was dropped, repeated or emitted out of order.
    for (std::size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], i + 1);
    EXPECT_EQ(producer.statisticsReads, delivered.size());
}

// A stop that comes before start() must be remembered, otherwise the thread would begin its
// hour-long interval and miss the bound.
TEST_F(ThreadsTest, StatisticsThreadStopsWithoutWaitingForItsInterval) {
    struct Case {
        const char* name;
        bool stopBeforeStart;
    };
    for (const Case c : {Case{"stop while waiting", false}, Case{"stop before start", true}}) {
        SCOPED_TRACE(c.name);
        // The producer's counter runs on across the rows, so the wait below compares against its
        // value at the start of this row.
        const auto readsBefore = producer.statisticsReads;
        StatisticsThread statistics(kStream);
        statistics.setIntervalMs(3600 * 1000);
        if (c.stopBeforeStart) statistics.stop();
        statistics.start();
        if (!c.stopBeforeStart) {
            ASSERT_TRUE(producer.waitFor([&] { return producer.statisticsReads == readsBefore + 1; }));
            statistics.stop();
        }
        // An hour-long interval: only the wake-up ends the thread within the bound.
        EXPECT_TRUE(statistics.wait(10000));
    }
}

}  // namespace
