// Images flowing while one thread waits for them, one releases them and one
// stops the acquisition. Meant to run under ThreadSanitizer as well
// (-DBRINDLE_SANITIZE=thread).
#include <condition_variable>
#include <deque>

#include "acq_support.h"

namespace {

using namespace vyx_test;

class Streaming : public CameraFixture {};

TEST_F(Streaming, WaitReleaseAndStopOnThreeThreads) {
    openCamera("period_us=500;width=64;height=4");
    vyxHandle stream = createStream(4);
    vyxHandle event = registerImages(stream);
    ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);

    std::mutex lock;
    std::condition_variable changed;
    std::deque<vyxNewBufferEventData*> delivered;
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
            // Read the record before handing the buffer back.
            const bool intact = image->moduleHandle == stream && image->dataSize == 256 &&
                                static_cast<const std::uint8_t*>(image->data)[1] ==
                                    static_cast<std::uint8_t>(image->frameId + 1);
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
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait_for(guard, std::chrono::seconds(20), [&] { return released >= kImages; });
        }
        EXPECT_EQ(vyxEventKill(event), 0);
        EXPECT_EQ(vyxStopAcquisition(m_device), 0);
    });
    stopper.join();
    waiter.join();
    releaser.join();

    EXPECT_GE(released, kImages);
    ASSERT_FALSE(waitEnds.empty());
    EXPECT_EQ(waitEnds.back(), -109);
    for (std::size_t i = 1; i < frameIds.size(); ++i) EXPECT_LT(frameIds[i - 1], frameIds[i]);
    // Before the stop every release requeues; a release that races the stop
    // may find its buffer already queued by the stop's flush.
    for (std::size_t i = 0; i < releaseResults.size(); ++i) {
        const vyxErr result = releaseResults[i];
        EXPECT_TRUE(result == 0 || (result == -115 && i + 4 >= releaseResults.size()))
            << i << ": " << result;
    }
    EXPECT_EQ(vyxUnregisterEvent(event), 0);
    EXPECT_EQ(vyxCloseDataStream(stream), 0);
}

}  // namespace
