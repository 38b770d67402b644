// Images the consumer still holds when the acquisition stops: the stop gives
// every other buffer back to the camera, a held one stays the consumer's until
// vyxReleaseImage hands it back.
#include <set>

#include "acq_support.h"

namespace {

using namespace vyx_test;

constexpr std::uint32_t kBuffers = 3;
constexpr auto kFillDeadline = std::chrono::seconds(10);

class HeldImages : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        openCamera("streams=2;period_us=0;width=64;height=4");
        m_stream = createStream(kBuffers);
        m_event = registerImages(m_stream);
    }
    void TearDown() override {
        vyxEventKill(m_event);
        vyxStopAcquisition(m_device);
        vyxUnregisterEvent(m_event);
        vyxCloseDataStream(m_stream);
        CameraFixture::TearDown();
    }

    // One frame, and its image.
    vyxNewBufferEventData* nextImage() {
        trigger(1);
        void* data = nullptr;
        EXPECT_EQ(vyxWaitForEvent(m_event, 5000, &data), 0);
        return static_cast<vyxNewBufferEventData*>(data);
    }

    // Frames that nobody waits for: they sit in the output queue.
    void fillUnwaited(std::uint32_t frames) {
        const std::uint64_t wanted = counters().framesDelivered + frames;
        trigger(frames);
        const auto deadline = std::chrono::steady_clock::now() + kFillDeadline;
        while (counters().framesDelivered < wanted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(counters().framesDelivered, wanted);
    }

    vyxHandle m_stream = 0;
    vyxHandle m_event = 0;
};

TEST_F(HeldImages, StayTheConsumersAcrossTheNextRunAndAreReleasedAfterIt) {
    enum class End { stop, abort, stopThenFailedStart };
    struct Case {
        const char* name;
        End end;
    } cases[] = {
        {"stop", End::stop},
        {"abort", End::abort},
        // The start's roll-back of the stream that did start keeps it held too.
        {"stop, then a start that fails on the second stream", End::stopThenFailedStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
        // Frames 1..6 through the pool, the last one kept: no frame of the next run has its id.
        vyxNewBufferEventData* held = nullptr;
        for (std::uint32_t i = 0; i < 2 * kBuffers; ++i) {
            held = nextImage();
            ASSERT_NE(held, nullptr);
            if (i + 1 < 2 * kBuffers) {
                ASSERT_EQ(vyxReleaseImage(m_stream, held), 0);
            }
        }
        const vyxNewBufferEventData kept(*held);  // the record with copies of its blocks
        fillUnwaited(kBuffers - 1);

        if (c.end == End::abort) {
            ASSERT_EQ(vyxAbortAcquisition(m_device), 0);
        } else {
            ASSERT_EQ(vyxStopAcquisition(m_device), 0);
        }
        if (c.end == End::stopThenFailedStart) {
            vyxHandle second = 0;
            ASSERT_EQ(vyxCreateDataStream(m_device, 1, &second, 0, 0), 0);  // no buffers: cannot start
            EXPECT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), -121);
            EXPECT_EQ(vyxCloseDataStream(second), 0);
        }

        // More images than the stream has buffers, each given back at once.
        ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
        std::set<std::uint64_t> used;
        for (std::uint32_t i = 0; i < 2 * kBuffers - 1; ++i) {
            vyxNewBufferEventData* image = nextImage();
            ASSERT_NE(image, nullptr);
            EXPECT_NE(image->bufferHandle, kept.bufferHandle) << "frame " << image->frameId;
            used.insert(image->bufferHandle);
            EXPECT_EQ(vyxReleaseImage(m_stream, image), 0);
        }
        // The buffers released and those never waited for were all back in the pool.
        EXPECT_EQ(used.size(), kBuffers - 1);
        ASSERT_EQ(vyxStopAcquisition(m_device), 0);

        EXPECT_EQ(held->frameId, kept.frameId);
        EXPECT_EQ(held->bufferHandle, kept.bufferHandle);
        EXPECT_EQ(held->timestampNs, kept.timestampNs);
        ASSERT_EQ(held->dataSize, kept.dataSize);
        EXPECT_EQ(std::memcmp(held->data, kept.data, kept.dataSize), 0) << "the camera wrote into it";
        ASSERT_EQ(held->eventDataSize, kept.eventDataSize);
        EXPECT_EQ(std::memcmp(held->eventData, kept.eventData, kept.eventDataSize), 0);
        EXPECT_EQ(vyxReleaseImage(m_stream, held), 0);
        EXPECT_EQ(logCount("Failed to queue buffer."), 0u);
    }
}

TEST_F(HeldImages, ReleasedWhileStoppedItServesTheNextRun) {
    ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
    vyxNewBufferEventData* held = nextImage();
    ASSERT_NE(held, nullptr);
    const std::uint64_t heldBuffer = held->bufferHandle;
    ASSERT_EQ(vyxStopAcquisition(m_device), 0);
    EXPECT_EQ(vyxReleaseImage(m_stream, held), 0);

    // As many images as buffers, none given back: every buffer serves once.
    ASSERT_EQ(vyxStartAcquisition(m_device, 0xFFFFFFFFu), 0);
    std::vector<vyxNewBufferEventData*> images;
    std::set<std::uint64_t> used;
    for (std::uint32_t i = 0; i < kBuffers; ++i) {
        images.push_back(nextImage());
        ASSERT_NE(images.back(), nullptr);
        used.insert(images.back()->bufferHandle);
    }
    EXPECT_EQ(used.size(), kBuffers);
    EXPECT_EQ(used.count(heldBuffer), 1u);
    for (vyxNewBufferEventData* image : images) EXPECT_EQ(vyxReleaseImage(m_stream, image), 0);
}

}  // namespace
