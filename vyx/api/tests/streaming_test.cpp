// Images flowing while one thread waits for them, one releases them and one
// stops the acquisition. Meant to run under ThreadSanitizer as well
// (-DBRINDLE_SANITIZE=thread).
#include <condition_variable>
#include <deque>
#include <set>

#include "acq_support.h"

namespace {

using namespace vyx_test;

class Streaming : public CameraFixture {};

TEST_F(Streaming, WaitReleaseAndStopOnThreeThreads) {
    struct Case {
        const char* name;
        int restarts;  // stops and starts while images flow, before the last stop
    } cases[] = {
        {"one run", 0},
        {"stopped and started again while images are held", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openCamera("period_us=500;width=64;height=4");
        vyxHandle stream = createStream(4);
        vyxHandle event = registerImages(stream);
        ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);

        std::mutex lock;
        std::condition_variable changed;
        std::deque<vyxNewBufferEventData*> delivered;
        std::set<std::uint64_t> held;  // buffers of images delivered and not yet released
        std::size_t heldTwice = 0;
        bool waiterDone = false;
        std::size_t released = 0;
        std::vector<std::uint64_t> frameIds;
        std::vector<vyxErr> waitEnds;
        std::vector<vyxErr> releaseResults;
        constexpr std::size_t kImages = 40;

        std::thread waiter([&] {
            for (;;) {
                void* data = nullptr;
                const vyxErr result = vyxWaitForEvent(event, 2000, &data);
                std::lock_guard<std::mutex> guard(lock);
                if (result != 0) {
                    waitEnds.push_back(result);
                    if (result == -109) break;  // killed: the end of the stream
                    continue;
                }
                auto* image = static_cast<vyxNewBufferEventData*>(data);
                if (!held.insert(image->bufferHandle).second) ++heldTwice;
                frameIds.push_back(image->frameId);
                delivered.push_back(image);
                changed.notify_all();
            }
            std::lock_guard<std::mutex> guard(lock);
            waiterDone = true;
            changed.notify_all();
        });
        std::thread releaser([&] {
            std::unique_lock<std::mutex> guard(lock);
            for (;;) {
                changed.wait(guard, [&] { return !delivered.empty() || waiterDone; });
                if (delivered.empty()) break;
                vyxNewBufferEventData* image = delivered.front();
                delivered.pop_front();
                // Read the record before handing the buffer back: no stop gave it to the camera.
                const bool intact =
                    image->moduleHandle == stream && image->dataSize == 256 &&
                    static_cast<const std::uint8_t*>(image->data)[1] == static_cast<std::uint8_t>(image->frameId + 1);
                held.erase(image->bufferHandle);
                guard.unlock();
                const vyxErr result = vyxReleaseImage(stream, image);
                guard.lock();
                EXPECT_TRUE(intact);
                releaseResults.push_back(result);
                ++released;
                changed.notify_all();
            }
        });
        std::thread stopper([&] {
            for (int run = 0; run <= c.restarts; ++run) {
                {
                    std::unique_lock<std::mutex> guard(lock);
                    const std::size_t wanted =
                        kImages * static_cast<std::size_t>(run + 1) / static_cast<std::size_t>(c.restarts + 1);
                    changed.wait_for(guard, std::chrono::seconds(20), [&] { return released >= wanted; });
                }
                if (run == c.restarts) break;
                EXPECT_EQ(vyxStopAcquisition(m_device), 0);
                EXPECT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
            }
            EXPECT_EQ(vyxEventKill(event), 0);
            EXPECT_EQ(vyxStopAcquisition(m_device), 0);
        });
        stopper.join();
        waiter.join();
        releaser.join();

        EXPECT_GE(released, kImages);
        EXPECT_EQ(heldTwice, 0u) << "an image was delivered again before its release";
        ASSERT_FALSE(waitEnds.empty());
        EXPECT_EQ(waitEnds.back(), -109);
        // Frame ids count from 1 again at each start.
        if (c.restarts == 0) {
            for (std::size_t i = 1; i < frameIds.size(); ++i) EXPECT_LT(frameIds[i - 1], frameIds[i]);
        }
        // Every release requeues, also one that races a stop: the stop left its buffer alone.
        for (std::size_t i = 0; i < releaseResults.size(); ++i) EXPECT_EQ(releaseResults[i], 0) << i;
        EXPECT_EQ(vyxUnregisterEvent(event), 0);
        EXPECT_EQ(vyxCloseDataStream(stream), 0);
        EXPECT_EQ(vyxCloseDevice(m_device), 0);
    }
}

}  // namespace
