/*
 * Feeds small hand-made frames to createSingleChannelFrame() and compares the samples it picks
 * with lists worked out by hand. The last argument is false for raw camera buffers, which
 * samples() reads back as 16-bit values whatever their depth, and true for still images, which are
 * read back through QImage. Input that cannot be split has to give a null frame. The last test
 * destroys its source before it reads the result, so a result that borrowed memory from the source
 * would fail there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <QImage>

#include "GLViewTestFrames.h"
#include "display/SingleChannelFrame.h"
#include "model/PixelFormats.h"
#include "model/QImageContainer.h"
#include "model/RawFrame.h"

namespace {

using namespace brindle::display;
using glviewtest::le16;
using glviewtest::makeFrame;
namespace pf = VYX::PixelFormat;

std::vector<std::uint16_t> samples(const VYX::Frame& frame) {
    const VYX::vyxImageInfo info = frame.getImageInfo();
    // One channel and no row padding are taken for granted: two Mono10 pixels in a 4-byte line
    // give 2 bytes each, two Mono8 pixels in a 2-byte line give 1. A padded line would be misread,
    // and the width must not be 0.
    const std::uint32_t bytes = info.lineSize / info.width;
    std::vector<std::uint16_t> out;
    for (std::uint32_t y = 0; y < info.height; ++y)
        for (std::uint32_t x = 0; x < info.width; ++x) {
            const std::uint8_t* p = frame.getData() + y * info.lineSize + x * bytes;
            // Low byte first: 500 is stored as 244, 1 and comes back as 244 + 256.
            out.push_back(bytes == 2 ? std::uint16_t(p[0] | (p[1] << 8)) : p[0]);
        }
    return out;
}

// Camera frames: which bytes a channel takes, by format and channel count.
TEST(SingleChannelFrame, CameraFramesTakeTheChannelsSamples) {
    const auto rgb8 = std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60};
    // All values differ, so a sample taken from the wrong byte or the wrong pixel cannot match by
    // chance.
    const auto rgba8 = std::vector<std::uint8_t>{10, 20, 30, 35, 40, 50, 60, 65};
    const auto rgb16 = le16({100, 200, 300, 400, 500, 600});
    const auto rgba16 = le16({100, 200, 300, 350, 400, 500, 600, 650});
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t lineSize;
        std::uint32_t channels;
        std::uint32_t format;
        ViewChannel channel;
        std::uint32_t result;
        std::vector<std::uint16_t> expected;
    } cases[] = {
        {"RGB8 red", rgb8, 6, 3, pf::RGB8, ViewChannel::Red, pf::Mono8, {10, 40}},
        {"RGB8 green", rgb8, 6, 3, pf::RGB8, ViewChannel::Green, pf::Mono8, {20, 50}},
        {"RGB8 alpha gives red", rgb8, 6, 3, pf::RGB8, ViewChannel::Alpha, pf::Mono8, {10, 40}},
        {"RGB8 grey gives red", rgb8, 6, 3, pf::RGB8, ViewChannel::Grey, pf::Mono8, {10, 40}},
        {"BGR8 blue is byte 0", rgb8, 6, 3, pf::BGR8, ViewChannel::Blue, pf::Mono8, {10, 40}},
        {"BGR8 red is byte 2", rgb8, 6, 3, pf::BGR8, ViewChannel::Red, pf::Mono8, {30, 60}},
        {"RGB8 rows padded to 8",
         {10, 20, 30, 40, 50, 60, 0, 0},
         8,
         3,
         pf::RGB8,
         ViewChannel::Blue,
         pf::Mono8,
         {30, 60}},
        {"RGB10 green", rgb16, 12, 3, pf::RGB10, ViewChannel::Green, pf::Mono10, {200, 500}},
        {"RGB12 blue", rgb16, 12, 3, pf::RGB12, ViewChannel::Blue, pf::Mono12, {300, 600}},
        {"RGBa8 alpha", rgba8, 8, 4, pf::RGBa8, ViewChannel::Alpha, pf::Mono8, {35, 65}},
        {"BGRa8 red", rgba8, 8, 4, pf::BGRa8, ViewChannel::Red, pf::Mono8, {30, 60}},
        {"RGBa10 blue", rgba16, 16, 4, pf::RGBa10, ViewChannel::Blue, pf::Mono10, {300, 600}},
        {"RGBa12 alpha", rgba16, 16, 4, pf::RGBa12, ViewChannel::Alpha, pf::Mono12, {350, 650}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto single =
            createSingleChannelFrame(makeFrame(c.bytes, 2, 1, c.lineSize, c.channels, c.format), c.channel, false);
        ASSERT_TRUE(single);
        const VYX::vyxImageInfo info = single->getImageInfo();
        EXPECT_EQ(info.pixelFormat, c.result);
        EXPECT_EQ(info.channels, 1u);
        EXPECT_EQ(info.width, 2u);
        EXPECT_EQ(info.height, 1u);
        EXPECT_EQ(single->getSize(), std::uint64_t(info.lineSize) * info.height);
        EXPECT_EQ(samples(*single), c.expected);
    }
}

TEST(SingleChannelFrame, FramesItCannotSplitGiveNothing) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        // Given apart from the format, so a row can make the two disagree. RGB8 with a count of 4
        // has to give null even though its 8 bytes would fill two four-byte pixels.
        std::uint32_t channels;
        std::uint32_t format;
    } cases[] = {
        {"one channel", {1, 2}, 1, pf::Mono8},
        {"two channels", {1, 2, 3, 4}, 2, pf::Mono8},
        {"RGB8 counted with four channels", {1, 2, 3, 4, 5, 6, 7, 8}, 4, pf::RGB8},
        {"RGBa8 counted with three channels", {1, 2, 3, 4, 5, 6}, 3, pf::RGBa8},
        {"a three-channel format without a table row", std::vector<std::uint8_t>(8), 3, pf::RGB10p32},
        {"fewer bytes than the image", {1, 2, 3, 4, 5}, 3, pf::RGB8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An odd count is rounded up to even. The last row has 5 bytes and gets a line of 6, which
        // is what two RGB8 pixels need, so the data is one byte short of what the record claims.
        const auto lineSize = static_cast<std::uint32_t>(c.bytes.size() + (c.bytes.size() % 2));
        EXPECT_FALSE(createSingleChannelFrame(makeFrame(c.bytes, 2, 1, lineSize, c.channels, c.format),
                                              ViewChannel::Blue, false));
    }
    EXPECT_FALSE(createSingleChannelFrame(nullptr, ViewChannel::Red, false));
}

// Still images: 8-bit samples of any channel count, the byte by position in the pixel.
TEST(SingleChannelFrame, StillImagesBecomeGreyImages) {
    QImage rgb(2, 2, QImage::Format_RGB888);  // rows of 6 bytes padded to 8
    rgb.setPixelColor(0, 0, QColor(1, 2, 3));
    rgb.setPixelColor(1, 0, QColor(4, 5, 6));
    rgb.setPixelColor(0, 1, QColor(7, 8, 9));
    rgb.setPixelColor(1, 1, QColor(10, 11, 12));
    QImage rgba(1, 1, QImage::Format_RGBA8888);
    rgba.setPixelColor(0, 0, QColor(1, 2, 3, 4));
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.fill(77);
    const std::uint32_t depth = 0;
    const struct {
        const char* name;
        QImage image;
        ViewChannel channel;
        std::vector<std::uint16_t> expected;
    } cases[] = {
        {"RGB888 green over padded rows", rgb, ViewChannel::Green, {2, 5, 8, 11}},
        {"RGB888 blue", rgb, ViewChannel::Blue, {3, 6, 9, 12}},
        {"RGB888 alpha takes byte 0", rgb, ViewChannel::Alpha, {1, 4, 7, 10}},
        {"RGBA8888 alpha", rgba, ViewChannel::Alpha, {4}},
        {"grey with red", grey, ViewChannel::Red, {77, 77}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto single =
            createSingleChannelFrame(std::make_shared<QImageContainer>(c.image, nullptr, depth), c.channel, true);
        ASSERT_TRUE(single);
        EXPECT_EQ(single->getImageInfo().pixelFormat, pf::Mono8);
        const auto* container = dynamic_cast<const QImageContainer*>(single.get());
        ASSERT_NE(container, nullptr);
        std::vector<std::uint16_t> values;
        const QImage out = container->getImage();
        // Read line by line through constScanLine() because QImage aligns its lines: a two-pixel
        // grey line can take 4 bytes, which samples() would take for 16-bit pixels.
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) values.push_back(static_cast<std::uint16_t>(out.constScanLine(y)[x]));
        EXPECT_EQ(values, c.expected);
    }
}

// The new frame owns its record, pixels and event data: it outlives the source, whose
// record it copied field by field.
TEST(SingleChannelFrame, CameraFrameOwnsItsRecord) {
    auto* record = new VYX::vyxNewBufferEventData();
    record->data = std::malloc(6);
    // In decimal these are 10, 20, 30, 40, 50 and 60: two BGR8 pixels whose red, at byte 2, is 30
    // and 60.
    std::memcpy(record->data, "\x0a\x14\x1e\x28\x32\x3c", 6);
    record->dataSize = 6;
    record->eventData = std::malloc(3);
    std::memcpy(record->eventData, "abc", 3);
    record->eventDataSize = 3;
    record->frameId = 42;
    record->timestampMs = 7;
    record->moduleHandle = 9;
    record->imageInfo = VYX::vyxImageInfo{2, 1, 6, 3, pf::BGR8};
    auto source = std::make_shared<VYX::RawFrame>(record);

    auto single = createSingleChannelFrame(source, ViewChannel::Red, false);
    ASSERT_TRUE(single);
    const VYX::vyxNewBufferEventData* copy = single->getBufferEventData();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, record);
    EXPECT_NE(copy->eventData, record->eventData);
    EXPECT_NE(copy->data, record->data);
    // The source goes first, because it was built on the record. From here on each read through
    // copy has to touch memory the new frame holds itself; a pointer shared with the record would
    // now dangle.
    source.reset();
    delete record;

    EXPECT_EQ(copy->eventDataSize, 3u);
    EXPECT_EQ(std::memcmp(copy->eventData, "abc", 3), 0);
    EXPECT_EQ(single->getFrameId(), 42u);
    EXPECT_EQ(single->getTimestamp(), 7u);
    EXPECT_EQ(copy->moduleHandle, 9u);
    // Size and format describe the result and are not carried over: two pixels of one byte make 2,
    // where the source had 6.
    EXPECT_EQ(copy->dataSize, 2u);
    EXPECT_EQ(copy->imageInfo.pixelFormat, pf::Mono8);
    EXPECT_EQ(samples(*single), (std::vector<std::uint16_t>{30, 60}));
}

}  // namespace
