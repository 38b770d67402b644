/*
 * Tests a data stream's opening, closing and frame queue against a fake library, and raw frames
 * against records built by hand. TestStream supplies the buffer numbers and counts the start and
 * stop hooks, and its stop hook queues one more frame to imitate a late handler. Tagged frames
 * carry just an id, which is enough to follow the queue's order. The frame test overwrites the
 * buffer after cloning to show that the clone has its own data.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "FakeVyx.h"
#include "model/DataStream.h"
#include "model/FeatureManagerInterface.h"
#include "model/RawFrame.h"

namespace {

using fake::param;

// The base is constructed before record, so at that point it can do no more than keep the address.
// The id is written afterwards and read through that pointer later.
struct Tagged : VYX::RawFrame {
    explicit Tagged(std::uint64_t id) : VYX::RawFrame(&record) { record.frameId = id; }
    VYX::vyxNewBufferEventData record;
};

class TestStream : public VYX::DataStream {
public:
    using VYX::DataStream::DataStream;
    std::uint32_t getBufferCount() override { return 7; }
    std::uint64_t getBufferSize() override { return 4096; }
    void onStartAcquisition() override { ++starts; }
    // A handler queues frames until the acquisition stops it: the last one lands here.
    void onStopAcquisition() override {
        // Tells whether the queue was already emptied when the hook ran. The frame pushed next
        // then has to be removed after the hook.
        queueEmptyAtStop = !getNextFrame();
        push(99);
        ++stops;
        // Thrown after the push, so a failing stop also leaves a late frame behind to be cleaned
        // up.
        if (stopFails) throw std::runtime_error("stop failed");
    }
    void releaseFrame(VYX::Frame*) override {}
    void push(std::uint64_t id) { pushFrame(std::make_shared<Tagged>(id)); }

    int starts = 0, stops = 0;
    bool queueEmptyAtStop = false, stopFails = false;
};

vyxDataStreamInfo streamInfo() {
    vyxDataStreamInfo info{};
    std::strcpy(info.streamId, "Stream0");
    std::strcpy(info.streamName, "Cam-Stream0");
    // An index other than 0 shows up in the recorded call "createStream 2 7 4096", together with
    // the count and size from TestStream.
    info.streamIndex = 2;
    return info;
}

TEST(DataStream, OpenCloseCallTheLibraryOnlyWhenNeeded) {
    fake::FakeVyx fake;
    fake.addNode("", param("Root", VYX_FT_CATEGORY));
    TestStream stream(streamInfo(), 0x99);
    EXPECT_EQ(stream.getName(), "Stream0");
    EXPECT_EQ(stream.getLevel(), 5u);
    EXPECT_FALSE(stream.isOpen());
    stream.close();  // closed: nothing
    stream.open();
    stream.open();
    EXPECT_EQ(fake.calls.front(), "createStream 2 7 4096");
    EXPECT_EQ(fake.count("createStream 2 7 4096"), 1);
    EXPECT_TRUE(stream.isOpen());
    EXPECT_EQ(stream.openedBufferCount(), 7u);
    EXPECT_EQ(stream.getFeatureManager()->getFeatures().size(), 1u);
    // A close that fails still leaves the stream closed: the exception gets out, yet the next
    // close does not reach the library, and the count stays at 1.
    fake.closeStreamResult = VYX::InvalidHandle;
    EXPECT_THROW(stream.close(), VYX::InvalidHandleException);
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(fake.count("closeStream"), 1);
    stream.close();
    EXPECT_EQ(fake.count("closeStream"), 1);

    fake.createStreamResult = VYX::ResourceExhausted;
    EXPECT_THROW(stream.open(), VYX::ResourceExhaustedException);
    EXPECT_FALSE(stream.isOpen());
}

TEST(DataStream, QueueOrderStopAndDefaults) {
    TestStream stream(streamInfo(), 1);
    EXPECT_FALSE(stream.getNextFrame());
    // Two of the three are taken below; the third stays queued on purpose, for the stop to
    // discard.
    for (std::uint64_t id : {1, 2, 3}) stream.push(id);
    EXPECT_EQ(stream.getNextFrame()->getFrameId(), 1u);
    EXPECT_EQ(stream.getNextFrame()->getFrameId(), 2u);
    stream.start();
    EXPECT_EQ(stream.starts, 1);
    // Neither a frame queued before the stop nor one the handlers queued while stopping
    // outlives it, also when stopping fails.
    stream.stop();
    EXPECT_EQ(stream.stops, 1);
    EXPECT_TRUE(stream.queueEmptyAtStop);
    EXPECT_FALSE(stream.getNextFrame());
    stream.push(4);
    stream.stopFails = true;
    EXPECT_THROW(stream.stop(), std::runtime_error);
    EXPECT_FALSE(stream.getNextFrame());
    EXPECT_EQ(stream.getState(), 0u);
    const auto stats = stream.getStatistics();
    EXPECT_EQ(stats.numUnderrun + stats.frameLoss + stats.numDelivered + stats.packetsReceived + stats.packetLoss, 0u);
    EXPECT_THROW(stream.setStreamParameter(1), std::logic_error);
    EXPECT_THROW(stream.getStreamParameter(), std::logic_error);
}

TEST(RawFrame, ReadsTheRecordAndACloneOutlivesTheBuffer) {
    std::vector<std::uint8_t> buffer = {1, 2, 3, 4, 5, 6};
    VYX::vyxNewBufferEventData record;
    record.data = buffer.data();
    record.dataSize = buffer.size();
    // Needs more than 32 bits: cut to 32, it would read 5.
    record.frameId = (1ull << 40) + 5;
    record.timestampMs = 123456;
    record.imageInfo = {3, 2, 3, 1, 0x01080001};
    VYX::RawFrame frame(&record);
    EXPECT_FALSE(frame.isEmpty());
    EXPECT_EQ(frame.getData(), buffer.data());
    EXPECT_EQ(frame.getImageInfo().width, 3u);
    EXPECT_EQ(frame.getBufferEventData(), &record);

    // clone hands over a raw pointer that the caller owns.
    std::unique_ptr<VYX::Frame> clone(frame.clone());
    // The library reuses the buffer for the next image.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    record.frameId = 0;
    record.timestampMs = 0;
    EXPECT_NE(clone->getData(), buffer.data());
    EXPECT_EQ(std::vector<std::uint8_t>(clone->getData(), clone->getData() + clone->getSize()),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(clone->getFrameId(), (1ull << 40) + 5);
    EXPECT_EQ(clone->getTimestamp(), 123456u);
    EXPECT_EQ(clone->getImageInfo().pixelFormat, 0x01080001u);
    record.data = nullptr;  // the record does not own the vector's memory

    VYX::vyxNewBufferEventData empty;
    EXPECT_TRUE(VYX::RawFrame(&empty).isEmpty());
}

}  // namespace
