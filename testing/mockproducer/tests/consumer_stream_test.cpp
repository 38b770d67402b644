// Streaming as a consumer sees it: frames, underruns, events and pixel layouts.
#include "consumer_session.h"
#include "threads/ThreadState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace GenTL;
using namespace mockconsumer;

namespace {

// The start command can fail loudly because RemotePort turns a refused register write into an
// exception. With period_us=0 the frames of this test come from ctl.trigger, so their number is
// known exactly.
TEST(MockProducerCamera, RefusedStartSetsTheErrorFeaturesAndFramesAreCounted) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "period_us=0");
    OPEN_OR_FAIL(s);
    RemotePort port(s.api, s.port);
    auto map = nodeMapOf(s, port);
    ASSERT_TRUE(map);
    GenApi::CIntegerPtr code = map->GetNode("DeviceErrorCode");
    GenApi::CEnumerationPtr message = map->GetNode("DeviceErrorMessage");
    GenApi::CCommandPtr start = map->GetNode("AcquisitionStart");
    GenApi::CIntegerPtr frames = map->GetNode("FrameCount");
    ASSERT_TRUE(code && message && start && frames);
    EXPECT_EQ(code->GetValue(), 0);
    EXPECT_EQ(message->GetCurrentEntry()->GetSymbolic(), "NoError");

    // The 42 planted here makes the next start fail, and the same 42 then comes back as
    // DeviceErrorCode and, through the enumeration, as the entry SensorTemperature.
    ASSERT_EQ(s.ctl.reg_set(0, 0x01F4, 42), GC_ERR_SUCCESS);
    EXPECT_ANY_THROW(start->Execute());
    EXPECT_EQ(code->GetValue(), 42);
    EXPECT_EQ(message->GetCurrentEntry()->GetSymbolic(), "SensorTemperature");

    // Once the camera takes the start again, frames are counted anew.
    ASSERT_EQ(s.ctl.reg_set(0, 0x01E8, 99), GC_ERR_SUCCESS);
    // Clearing the register lets the start through. The 99 planted just before gives the 0
    // expected from FrameCount its meaning: a count that was never reset could not read 0.
    ASSERT_EQ(s.ctl.reg_set(0, 0x01F4, 0), GC_ERR_SUCCESS);
    start->Execute();
    EXPECT_EQ(frames->GetValue(), 0);
    StreamSetup st;
    openStream(s, st, 4, true);
    ASSERT_EQ(s.api.DSStartAcquisition(st.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    ASSERT_EQ(s.ctl.trigger(0, 3), GC_ERR_SUCCESS);
    for (int frame = 1; frame <= 3; ++frame) {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        // Taking all three events first makes sure the frames are through before FrameCount is
        // read below.
        ASSERT_EQ(s.api.EventGetData(st.ev, &data, &size, 5000), GC_ERR_SUCCESS) << "frame " << frame;
    }
    EXPECT_EQ(frames->GetValue(), 3);

    GenApi::CIntegerPtr burst = map->GetNode("AcquisitionBurstFrameCount");
    GenApi::CEnumerationPtr infoBlock = map->GetNode("InfoBlockMode");
    ASSERT_TRUE(burst && infoBlock);
    burst->SetValue(7);
    // The arguments are Verify = false and IgnoreCache = true, so the value is read from the
    // camera register and not from what SetValue left in the node.
    EXPECT_EQ(burst->GetValue(false, true), 7);
    infoBlock->FromString("Eachline");
    EXPECT_EQ(infoBlock->GetCurrentEntry(false, true)->GetSymbolic(), "Eachline");
}

// Sixteen buffers serve ten frames, so none has to be queued again and no frame can lack one. That
// is why the underrun count must be 0 and buffersQueued must stay at 16.
TEST(MockProducerStream, TenFramesOfTheRampPattern) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "width=32;height=3");
    OPEN_OR_FAIL(s);
    StreamSetup st;
    openStream(s, st, 16, true);
    // The count of 10 ends the delivery by itself; the timeout expected after the loop relies on
    // it.
    ASSERT_EQ(s.api.DSStartAcquisition(st.ds, ACQ_START_FLAGS_DEFAULT, 10), GC_ERR_SUCCESS);
    for (uint64_t frame = 1; frame <= 10; ++frame) {
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        ASSERT_EQ(s.api.EventGetData(st.ev, &data, &size, 5000), GC_ERR_SUCCESS) << "frame " << frame;
        // openStream gives buffer i the user pointer i + 100, so frame 1 must bring 100 and frame
        // 10 must bring 109.
        EXPECT_EQ(data.pUserPointer, reinterpret_cast<void*>(frame - 1 + 100)) << "buffers come in queue order";
        EXPECT_EQ((bufferInfo<uint64_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_FRAMEID)), frame);
        EXPECT_EQ((bufferInfo<uint64_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_TIMESTAMP_NS)), frame * 1000000);
        EXPECT_EQ((bufferInfo<size_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_WIDTH)), 32u);
        // 32 pixels times 3 lines at one byte each make 96 bytes.
        EXPECT_EQ((bufferInfo<size_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_SIZE_FILLED)), 96u);
        EXPECT_EQ((bufferInfo<uint64_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_PIXELFORMAT)), 0x01080001u);
        uint64_t numId = 0;
        size = sizeof numId;
        INFO_DATATYPE t;
        ASSERT_EQ(s.api.EventGetDataInfo(st.ev, &data, sizeof data, EVENT_DATA_NUMID, &t, &numId, &size),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(numId, frame);
        auto* px = bufferInfo<uint8_t*>(s, st.ds, data.BufferHandle, BUFFER_INFO_BASE);
        ASSERT_NE(px, nullptr);
        // The first line of frame 1 runs from 1 to 32. The largest value of the test is 31 + 2 +
        // 10 = 43, so the cast to a byte never wraps here.
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                ASSERT_EQ(px[y * 32 + x], static_cast<uint8_t>(x + y + frame)) << "x " << x << " y " << y;
    }
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    // This wait is meant to run out, so its limit is short: 50 ms in which an eleventh frame would
    // have to show up.
    EXPECT_EQ(s.api.EventGetData(st.ev, &data, &size, 50), GC_ERR_TIMEOUT) << "ten frames were asked for";
    EXPECT_EQ(streamInfo(s, st.ds, STREAM_INFO_NUM_DELIVERED), 10u);
    EXPECT_EQ(streamInfo(s, st.ds, STREAM_INFO_NUM_UNDERRUN), 0u);
    ASSERT_EQ(s.api.DSStopAcquisition(st.ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    MockCounters c{};
    ASSERT_EQ(s.ctl.counters(0, &c), GC_ERR_SUCCESS);
    EXPECT_EQ(c.framesDelivered, 10u);
    EXPECT_EQ(c.buffersAnnounced, 16u);
    EXPECT_EQ(c.buffersQueued, 16u);
}

// The two buffers are announced but not queued, so the three triggered frames find no place to go
// and must be counted as lost.
TEST(MockProducerStream, UnderrunWithoutQueuedBuffersAndFrameIdsThatCountOn) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "period_us=0");
    OPEN_OR_FAIL(s);
    StreamSetup st;
    openStream(s, st, 2, false);
    ASSERT_EQ(s.api.DSStartAcquisition(st.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    ASSERT_EQ(s.ctl.trigger(0, 3), GC_ERR_SUCCESS);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Lost frames bring no new-buffer event to wait for, so the counter is polled. The five-second
    // limit turns a missing underrun into a failed expectation instead of a hang.
    while (streamInfo(s, st.ds, STREAM_INFO_NUM_UNDERRUN) < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(streamInfo(s, st.ds, STREAM_INFO_NUM_UNDERRUN), 3u);
    EXPECT_EQ(streamInfo(s, st.ds, STREAM_INFO_NUM_DELIVERED), 0u);

    // Queuing the second announced buffer and not the first shows that the queue decides which
    // buffer is filled. It is still waiting there on the next line, so it cannot be queued twice.
    ASSERT_EQ(s.api.DSQueueBuffer(st.ds, st.buffers[1]), GC_ERR_SUCCESS);
    EXPECT_EQ(s.api.DSQueueBuffer(st.ds, st.buffers[1]), GC_ERR_RESOURCE_IN_USE);
    ASSERT_EQ(s.ctl.trigger(0, 1), GC_ERR_SUCCESS);
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    ASSERT_EQ(s.api.EventGetData(st.ev, &data, &size, 5000), GC_ERR_SUCCESS);
    EXPECT_EQ(data.BufferHandle, st.buffers[1]);
    EXPECT_EQ((bufferInfo<uint64_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_FRAMEID)), 4u)
        << "lost frames still take their IDs";
    // The kithara-kind statistics feature follows the counter.
    uint32_t frameLoss = 0;
    // The variable last held the size of the event record and must name the four bytes of this
    // register again.
    size = 4;
    ASSERT_EQ(s.api.GCReadPort(st.ds, 0x108, &frameLoss, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(frameLoss, 3u);
    MockCounters c{};
    s.ctl.counters(0, &c);
    EXPECT_EQ(c.underruns, 3u);
}

TEST(MockProducerStream, EventKillEndsAWaitingThread) {
    Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, "period_us=0");
    OPEN_OR_FAIL(s);
    StreamSetup st;
    openStream(s, st, 1, true);
    std::atomic<GC_ERROR> waited{GC_ERR_SUCCESS};
    std::atomic<bool> returned{false};
    brindle::testthreads::ThreadId waiting;
    // The wait's own limit lies far beyond the test's: only the kill can end it in time.
    std::thread waiter([&] {
        // Has to come before the wait, because waitUntilBlocked below watches this thread through
        // it.
        waiting.take();
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        // The result is stored before the flag, so whoever sees returned as true also finds the
        // final value in waited.
        waited = s.api.EventGetData(st.ev, &data, &size, 60000);
        returned = true;
    });
    // Killed once the waiter is inside the wait (a kill before the wait would end it just the
    // same; this is the wake-up of a blocked one).
    EXPECT_TRUE(brindle::testthreads::waitUntilBlocked(waiting));
    // Checks between the thread's start and its join are EXPECT, not ASSERT: an early return would
    // destroy a joinable std::thread, and that ends the process through std::terminate.
    EXPECT_EQ(s.api.EventKill(st.ev), GC_ERR_SUCCESS);
    EXPECT_TRUE(brindle::testthreads::waitUntil([&] { return returned.load(); }, std::chrono::seconds(20)))
        << "the kill left the waiter asleep";
    waiter.join();
    EXPECT_EQ(waited, GC_ERR_ABORT);
    // One kill ends one wait.
    EVENT_NEW_BUFFER_DATA data{};
    size_t size = sizeof data;
    EXPECT_EQ(s.api.EventGetData(st.ev, &data, &size, 10), GC_ERR_TIMEOUT);
    MockCounters c{};
    s.ctl.counters(0, &c);
    EXPECT_EQ(c.eventKills, 1u);

    // Module events carry the knob's record.
    EVENT_HANDLE moduleEvent;
    ASSERT_EQ(s.api.GCRegisterEvent(s.dev, EVENT_MODULE, &moduleEvent), GC_ERR_SUCCESS);
    ASSERT_EQ(s.ctl.post_event(0, MOCKCTL_MODULE_DEVICE, EVENT_MODULE, 77, "link lost"), GC_ERR_SUCCESS);
    MockEventData record{};
    size = sizeof record;
    ASSERT_EQ(s.api.EventGetData(moduleEvent, &record, &size, 1000), GC_ERR_SUCCESS);
    char value[128] = {};
    size_t valueSize = 0;
    INFO_DATATYPE t;
    // A null buffer asks only for the size: nine characters of "link lost" plus the terminator
    // make 10. The second call then passes that 10 in as its capacity.
    ASSERT_EQ(s.api.EventGetDataInfo(moduleEvent, &record, sizeof record, EVENT_DATA_VALUE, &t, nullptr, &valueSize),
              GC_ERR_SUCCESS);
    EXPECT_EQ(valueSize, 10u);
    ASSERT_EQ(s.api.EventGetDataInfo(moduleEvent, &record, sizeof record, EVENT_DATA_VALUE, &t, value, &valueSize),
              GC_ERR_SUCCESS);
    EXPECT_STREQ(value, "link lost");
    EXPECT_EQ(record.numericId, 77u);
    // Closing the device also takes the stream opened on it, and with the stream its event, so the
    // old event handle must be refused.
    EXPECT_EQ(s.api.DevClose(s.dev), GC_ERR_SUCCESS);
    EXPECT_EQ(s.api.EventKill(st.ev), GC_ERR_INVALID_HANDLE) << "events go with their module";
}

TEST(MockProducerStream, PixelLayoutsAndInfoBlocks) {
    // Frame 1 of a 16-pixel-wide, 2-line image; each case names bytes that
    // must hold a value.
    struct Case {
        const char* config;
        uint32_t pixelFormat;
        std::vector<std::pair<size_t, uint8_t>> bytes;
    };
    const size_t line8 = 16, line16 = 32, line24 = 48;
    for (const Case& c : {
             Case{"", 0x01080001, {{0, 1}, {15, 16}, {line8, 2}, {line8 + 15, 17}}},
             Case{"", 0x01100007, {{0, 1}, {1, 0}, {30, 16}, {31, 0}, {line16, 2}}},
             Case{"", 0x02180014, {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {line24, 2}}},
             Case{"", 0x01080009, {{0, 1}, {15, 16}, {line8, 2}}},
             // First-line block (24 pixels wide): pixel i at byte 3i; major 1,
             // minor 2, frame 1, line time 1000.
             Case{"infoblock=first;width=24",
                  0x02180014,
                  {{3 * 2, 1}, {3 * 4, 2}, {3 * 7, 1}, {3 * 13, 0xE8}, {3 * 17, 1}}},
             // Per-line mono block: count f*height+y, then 100, then f.
             Case{"infoblock=line", 0x01080001, {{2, 2}, {4, 100}, {7, 1}, {line8 + 2, 3}, {line8 + 7, 1}}},
             // Per-line colour block: 24-bit values count, y, line time, f.
             Case{"infoblock=line", 0x02180014, {{2, 2}, {line24 + 5, 1}, {7, 0x03}, {8, 0xE8}, {11, 1}}},
         }) {
        SCOPED_TRACE(std::string(c.config) + " format " + std::to_string(c.pixelFormat));
        // The case's text comes last, so its width=24 takes the place of the width=16 given here.
        Session s(MOCKPRODUCER_MOCKPRODUCER_CTI, std::string("period_us=0;width=16;height=2;") + c.config);
        OPEN_OR_FAIL(s);
        // Must precede openStream, which sizes the buffers by the payload size the stream reports
        // at that moment.
        ASSERT_EQ(s.write32(0x108, c.pixelFormat), GC_ERR_SUCCESS);
        StreamSetup st;
        openStream(s, st, 1, true);
        ASSERT_EQ(s.api.DSStartAcquisition(st.ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        ASSERT_EQ(s.ctl.trigger(0, 1), GC_ERR_SUCCESS);
        EVENT_NEW_BUFFER_DATA data{};
        size_t size = sizeof data;
        ASSERT_EQ(s.api.EventGetData(st.ev, &data, &size, 5000), GC_ERR_SUCCESS);
        auto* px = bufferInfo<uint8_t*>(s, st.ds, data.BufferHandle, BUFFER_INFO_BASE);
        EXPECT_EQ((bufferInfo<uint64_t>(s, st.ds, data.BufferHandle, BUFFER_INFO_PIXELFORMAT)), c.pixelFormat);
        for (auto [offset, value] : c.bytes) EXPECT_EQ(px[offset], value) << "byte " << offset;
    }
}

}  // namespace
