#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "FakeVyx.h"
#include "TestFrames.h"
#include "model/PixelFormatConversionProcessor.h"
#include "model/PixelFormats.h"
#include "model/RawFrame.h"

namespace {

using Marlo::ImageProcessing::PixelFormatConversionProcessor;
using testframes::Buffer;
using testframes::info;
namespace pf = VYX::PixelFormat;

class Processor : public testing::Test {
protected:
    void SetUp() override {
        fake.nodes["PayloadSize"].intValue = 1000;
        fake.nodes["PixelFormat"].intValue = pf::BayerRG8;
        // Stands in for the data stream: takes each result and keeps neither frame.
        QObject::connect(&processor, &PixelFormatConversionProcessor::onProcessItemFinished,
                         [this](const BaseImageContainerPtr& processed, const BaseImageContainerPtr& raw) {
                             results.push_back(processed.get());
                             if (raw) ++carried[raw->getFrameId()];
                         });
    }

    // 8 × 4 BayerRG8 raw frames of 32 bytes.
    Buffer& raw(std::uint64_t frameId) {
        buffers.push_back(
            std::make_unique<Buffer>(std::vector<std::uint8_t>(32, 100), info(8, 4, 8, 1, pf::BayerRG8), frameId));
        return *buffers.back();
    }
    // A raw frame over `buffer` that counts, by frame number, each time it is handed back.
    BaseImageContainerPtr owned(Buffer& buffer) {
        return BaseImageContainerPtr(new VYX::RawFrame(&buffer.record), [this](const VYX::Frame* frame) {
            ++handedBack[frame->getFrameId()];
            delete frame;
        });
    }
    BaseImageContainerPtr rawFrame(std::uint64_t frameId) { return owned(raw(frameId)); }

    fake::FakeVyx fake;
    PixelFormatConversionProcessor processor;
    std::vector<const VYX::Frame*> results;
    std::map<std::uint64_t, int> carried;
    std::map<std::uint64_t, int> handedBack;
    std::vector<std::unique_ptr<Buffer>> buffers;
};

TEST_F(Processor, ResponsibleForTheEightBayerFormatsOnly) {
    for (std::uint32_t format : pf::kConvertedBayerFormats) {
        fake.nodes["PixelFormat"].intValue = format;
        EXPECT_TRUE(processor.isResponsible(1, 3)) << std::hex << format;
    }
    for (std::uint32_t format : {pf::Mono8, pf::RGB8, 0x0110000Du /* BayerRG10 */}) {
        fake.nodes["PixelFormat"].intValue = format;
        EXPECT_FALSE(processor.isResponsible(1, 3)) << std::hex << format;
    }
    fake.nodes.erase("PixelFormat");
    EXPECT_FALSE(processor.isResponsible(1, 3));
}

TEST_F(Processor, InitBuildsTheRing) {
    ASSERT_TRUE(processor.initProcessor(5, 1, 3));
    EXPECT_EQ(processor.bufferCount(), 5u);
    EXPECT_EQ(processor.bufferSize(4), 4000u);
    EXPECT_EQ(processor.currentIndex(), -1);
    EXPECT_FALSE(processor.getProcessedFrame());
    fake.nodes.erase("PayloadSize");
    EXPECT_FALSE(processor.initProcessor(3, 1, 3));
    EXPECT_EQ(processor.bufferCount(), 5u);  // unchanged
}

TEST_F(Processor, ConvertedFrameIsHandedOutOnceAndItsSlotFreedWhenDropped) {
    ASSERT_TRUE(processor.initProcessor(3, 1, 3));
    processor.processItemSync(rawFrame(7));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_NE(results[0], nullptr);
    auto proxy = processor.getProcessedFrame();
    ASSERT_TRUE(proxy);
    EXPECT_FALSE(processor.getProcessedFrame());
    EXPECT_EQ(proxy->getFrameId(), 7u);
    EXPECT_EQ(proxy->getImageInfo().pixelFormat, pf::RGB8);
    EXPECT_EQ(proxy->getImageInfo().lineSize, 24u);
    EXPECT_EQ(proxy->getSize(), 96u);
    EXPECT_EQ(processor.bufferState(0), 2u);
    proxy.reset();
    EXPECT_EQ(processor.bufferState(0), 1u);
    EXPECT_FALSE(processor.slotHoldsFrame(0));
    EXPECT_FALSE(processor.getProcessedFrame());
}

TEST_F(Processor, FrameNumbersBeyond32BitsStillFreeTheirBuffer) {
    for (std::uint64_t id : {std::uint64_t{1} << 31, (std::uint64_t{1} << 32) + 5, ~std::uint64_t{0}}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(processor.initProcessor(2, 1, 3));
        processor.processItemSync(rawFrame(id));
        auto proxy = processor.getProcessedFrame();
        ASSERT_TRUE(proxy);
        EXPECT_EQ(proxy->getFrameId(), id);
        proxy.reset();
        EXPECT_EQ(processor.bufferState(0), 1u);
        EXPECT_FALSE(processor.slotHoldsFrame(0));
    }
}

TEST_F(Processor, EveryRawFrameIsHandedBackExactlyOnceEvenWhenAllBuffersAreOut) {
    ASSERT_TRUE(processor.initProcessor(2, 1, 3));
    std::vector<std::uint64_t> sent;
    std::vector<std::shared_ptr<VYX::Frame>> held;  // a consumer that keeps everything
    for (std::uint64_t id = 1; id <= PixelFormatConversionProcessor::kMaxBufferCount + 4; ++id) {
        sent.push_back(id);
        processor.processItemSync(rawFrame(id));
        if (auto proxy = processor.getProcessedFrame()) held.push_back(proxy);
    }
    // Busy buffers were reported with null results...
    EXPECT_GT(std::count(results.begin(), results.end(), nullptr), 0);
    // ...but no raw frame was handed back twice, and none was lost.
    ASSERT_EQ(handedBack.size(), sent.size());
    for (std::uint64_t f : sent) {
        EXPECT_EQ(handedBack[f], 1);
        EXPECT_EQ(carried[f], 1);
    }
}

TEST_F(Processor, ConsumersOnAnotherThreadDoNotDisturbTheHandBack) {
    ASSERT_TRUE(processor.initProcessor(3, 1, 3));
    std::vector<BaseImageContainerPtr> sent;
    for (std::uint64_t id = 1; id <= 200; ++id) sent.push_back(rawFrame(id));
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        while (!done.load()) {
            if (auto proxy = processor.getProcessedFrame()) {
                // Read through the proxy while the producer may refill the buffer.
                volatile std::uint64_t id = proxy->getFrameId();
                (void)id;
            }
        }
    });
    const std::size_t count = sent.size();
    for (BaseImageContainerPtr& f : sent) processor.processItemSync(std::move(f));
    done = true;
    consumer.join();
    ASSERT_EQ(handedBack.size(), count);
    for (std::uint64_t id = 1; id <= count; ++id) EXPECT_EQ(handedBack[id], 1);
}

TEST_F(Processor, FailuresCarryTheirRawFrameAndConvertNothing) {
    // No buffers at all.
    processor.processItemSync(rawFrame(1));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], nullptr);
    EXPECT_EQ(carried[1], 1);
    EXPECT_EQ(handedBack[1], 1);

    // A raw frame whose payload grew beyond the buffers.
    fake.nodes["PayloadSize"].intValue = 4;
    ASSERT_TRUE(processor.initProcessor(2, 1, 3));
    processor.processItemSync(rawFrame(2));
    EXPECT_EQ(results.back(), nullptr);
    EXPECT_EQ(carried[2], 1);
    EXPECT_EQ(handedBack[2], 1);
    EXPECT_EQ(processor.currentIndex(), -1);
    EXPECT_FALSE(processor.getProcessedFrame());
}

// The raw frame goes back with its last holder: without a receiver, and when a queued result
// is never delivered because its receiver went first.
TEST_F(Processor, RawFrameGoesBackOnceWhenNoReceiverTakesTheResult) {
    VYX::registerBaseImageContainerPtr();
    struct Case {
        const char* name;
        std::uint64_t buffers;  // 0: the conversion fails
        bool queued;
    };
    const Case cases[] = {{"converted, no receiver", 2, false},
                          {"failed, no receiver", 0, false},
                          {"converted, queued receiver gone", 2, true},
                          {"failed, queued receiver gone", 0, true}};
    std::uint64_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelFormatConversionProcessor alone;
        if (c.buffers > 0) ASSERT_TRUE(alone.initProcessor(c.buffers, 1, 3));
        auto receiver = std::make_unique<QObject>();
        int delivered = 0;
        if (c.queued) {
            QObject::connect(
                &alone, &PixelFormatConversionProcessor::onProcessItemFinished, receiver.get(),
                [&delivered](const BaseImageContainerPtr&, const BaseImageContainerPtr&) { ++delivered; },
                Qt::QueuedConnection);
        }
        ++id;
        alone.processItemSync(rawFrame(id));
        EXPECT_EQ(handedBack[id], c.queued ? 0 : 1);  // a queued result holds it until delivered
        receiver.reset();                             // drops the result still waiting
        EXPECT_EQ(delivered, 0);
        EXPECT_EQ(handedBack[id], 1);
    }
}

TEST_F(Processor, EmptyRawFrameGivesThePreviousPicture) {
    ASSERT_TRUE(processor.initProcessor(1, 1, 3));
    processor.processItemSync(rawFrame(3));
    const VYX::Frame* converted = results.back();
    Buffer& empty = raw(4);
    empty.record.data = nullptr;
    processor.processItemSync(owned(empty));
    EXPECT_EQ(results.back(), converted);
    EXPECT_EQ(carried[4], 1);
    EXPECT_EQ(handedBack[4], 1);
}

// A view keeps the frame it shows while the stream goes on: its pixels must stay
// its own, and every later frame must still be converted into another buffer.
TEST_F(Processor, HeldFrameKeepsItsPixelsWhileLaterFramesAreConverted) {
    ASSERT_TRUE(processor.initProcessor(3, 1, 3));
    // A flat Bayer frame demosaics to the same value in every channel of every pixel.
    auto flatFrame = [this](std::uint64_t frameId, std::uint8_t value) {
        Buffer& b = raw(frameId);
        std::fill(b.bytes.begin(), b.bytes.end(), value);
        return owned(b);
    };
    processor.processItemSync(flatFrame(1, 11));
    auto held = processor.getProcessedFrame();
    ASSERT_TRUE(held);
    for (std::uint64_t id = 2; id <= 12; ++id) {
        SCOPED_TRACE(id);
        processor.processItemSync(flatFrame(id, static_cast<std::uint8_t>(id * 11)));
        ASSERT_NE(results.back(), nullptr);
        auto latest = processor.getProcessedFrame();  // a second view takes and drops the rest
        ASSERT_TRUE(latest);
        EXPECT_EQ(latest->getFrameId(), id);
        EXPECT_NE(latest->getData(), held->getData());
    }
    EXPECT_EQ(std::count(results.begin(), results.end(), nullptr), 0);
    ASSERT_FALSE(held->isEmpty());
    EXPECT_EQ(held->getFrameId(), 1u);
    ASSERT_EQ(held->getSize(), 96u);
    const std::uint8_t* pixels = held->getData();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(pixels, pixels + 96), std::vector<std::uint8_t>(96, 11));
}

// A new ring drops the converted frames: one still held answers as an empty frame, and its
// record is an empty one rather than null.
TEST_F(Processor, HeldFrameOfAnEarlierRingAnswersEmpty) {
    ASSERT_TRUE(processor.initProcessor(2, 1, 3));
    processor.processItemSync(rawFrame(1));
    auto held = processor.getProcessedFrame();
    ASSERT_TRUE(held);
    ASSERT_FALSE(held->isEmpty());
    EXPECT_EQ(held->getBufferEventData(), nullptr);  // a converted picture has no record
    ASSERT_TRUE(processor.initProcessor(2, 1, 3));
    EXPECT_TRUE(held->isEmpty());
    EXPECT_EQ(held->getData(), nullptr);
    EXPECT_EQ(held->getSize(), 0u);
    EXPECT_EQ(held->getFrameId(), 0u);
    const VYX::vyxNewBufferEventData* record = held->getBufferEventData();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->data, nullptr);
    EXPECT_EQ(record->dataSize, 0u);
}

// Views that hold every picture get new ones: the ring grows, up to its largest, and only
// then is a new frame dropped rather than written over a held one.
TEST_F(Processor, FrameIsSkippedWhenEveryBufferIsHeld) {
    constexpr std::uint64_t kLargest = PixelFormatConversionProcessor::kMaxBufferCount;
    ASSERT_TRUE(processor.initProcessor(1, 1, 3));
    std::vector<std::shared_ptr<VYX::Frame>> held;
    for (std::uint64_t id = 1; id <= kLargest; ++id) {
        SCOPED_TRACE(id);
        processor.processItemSync(rawFrame(id));
        ASSERT_NE(results.back(), nullptr);
        held.push_back(processor.getProcessedFrame());
        ASSERT_TRUE(held.back());
        EXPECT_EQ(held.back()->getFrameId(), id);
    }
    EXPECT_EQ(processor.bufferCount(), kLargest);
    auto& proxy = held.front();
    const std::vector<std::uint8_t> before(proxy->getData(), proxy->getData() + proxy->getSize());
    processor.processItemSync(rawFrame(kLargest + 1));
    EXPECT_EQ(results.back(), nullptr);
    EXPECT_EQ(carried[kLargest + 1], 1);
    EXPECT_EQ(handedBack[kLargest + 1], 1);
    EXPECT_FALSE(processor.getProcessedFrame());
    EXPECT_EQ(processor.bufferCount(), kLargest);
    for (std::uint64_t i = 0; i < kLargest; ++i) {
        ASSERT_FALSE(held[i]->isEmpty());
        EXPECT_EQ(held[i]->getFrameId(), i + 1);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(proxy->getData(), proxy->getData() + proxy->getSize()), before);
    EXPECT_EQ(proxy->clone(), nullptr);
    // Once a holder lets go, its buffer takes the next frame.
    proxy.reset();
    processor.processItemSync(rawFrame(kLargest + 2));
    ASSERT_NE(results.back(), nullptr);
    auto next = processor.getProcessedFrame();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->getFrameId(), kLargest + 2);
}

}  // namespace
