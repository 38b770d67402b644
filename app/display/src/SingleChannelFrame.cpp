/*
 * Extracts one colour channel of a frame into a new frame of grey samples. Still pictures are read
 * as one byte per sample and become an 8-bit QImage; camera frames are looked up in a table of
 * pixel formats and keep their sample width and bit depth. Both paths check that the source holds
 * the samples before they read it, then copy row by row by the source's line size. An empty
 * pointer means that no channel frame was made.
 */
#include "display/SingleChannelFrame.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <QImage>

#include <brindle/log/log.h>

#include "model/PixelFormats.h"
#include "model/QImageContainer.h"
#include "model/RawFrame.h"

namespace brindle::display {

namespace {

constexpr const char* kTag = "ImageViewScrolled::createSingleChannelFrame";
namespace PF = VYX::PixelFormat;

struct ChannelLayout {
    std::uint32_t format;
    std::uint32_t channels;
    // Byte offsets, not sample numbers: green of RGB12 starts at 2 because red takes two bytes.
    // Grey uses the first sample of the pixel, and so does Alpha where the format has only three
    // channels.
    std::array<std::uint32_t, 5> offsets;  // Grey, Red, Green, Blue, Alpha
    std::uint32_t bytesPerSample;
    std::uint32_t result;
};

// Where each channel's sample starts within a pixel of a camera frame.
constexpr std::array<ChannelLayout, 8> kLayouts{{
    {PF::RGB8, 3, {0, 0, 1, 2, 0}, 1, PF::Mono8},
    {PF::BGR8, 3, {0, 2, 1, 0, 0}, 1, PF::Mono8},
    {PF::RGB10, 3, {0, 0, 2, 4, 0}, 2, PF::Mono10},
    {PF::RGB12, 3, {0, 0, 2, 4, 0}, 2, PF::Mono12},
    {PF::RGBa8, 4, {0, 0, 1, 2, 3}, 1, PF::Mono8},
    {PF::BGRa8, 4, {0, 2, 1, 0, 3}, 1, PF::Mono8},
    {PF::RGBa10, 4, {0, 0, 2, 4, 6}, 2, PF::Mono10},
    {PF::RGBa12, 4, {0, 0, 2, 4, 6}, 2, PF::Mono12},
}};

// Turns the enum value into an index of ChannelLayout::offsets. This fits only while Grey is 1 and
// the other channels follow in the order of that array; 0 and negative values share Grey's column.
std::size_t column(ViewChannel channel) {
    const int n = static_cast<int>(channel);
    return static_cast<std::size_t>(n > 0 ? n - 1 : 0);
}

// Format and channel count must both match, so a frame whose two fields contradict each other
// finds no layout.
const ChannelLayout* findLayout(std::uint32_t format, std::uint32_t channels) {
    for (const ChannelLayout& layout : kLayouts)
        if (layout.format == format && layout.channels == channels) return &layout;
    return nullptr;
}

// The last sample read lies inside the frame's bytes.
bool holdsSamples(const VYX::Frame& frame, const VYX::vyxImageInfo& info, std::uint64_t offset, std::uint64_t pixelStep,
                  std::uint64_t sampleBytes) {
    // Width and height must not be 0 here, as the subtraction would wrap; both callers test that
    // first. Blue of a 4 x 2 RGB8 frame with line size 12 gives 12 + 2 + 9 + 1 = 24, exactly the
    // bytes of the frame. Padding after the last row is not required.
    const std::uint64_t last = std::uint64_t(info.height - 1) * info.lineSize + offset +
                               std::uint64_t(info.width - 1) * pixelStep + sampleBytes;
    if (frame.getData() != nullptr && last <= frame.getSize()) return true;
    BLOG_ERROR_TAG(kTag) << "The frame does not hold its image: width " << info.width << ", line size " << info.lineSize
                         << ", height " << info.height << ", bytes " << frame.getSize();
    return false;
}

// Steps through a row by the channel count, which makes each sample one byte. The pixel format is
// not consulted, so the order is taken as red, green, blue, alpha.
BaseImageContainerPtr stillChannel(const BaseImageContainerPtr& frame, ViewChannel channel) {
    const VYX::vyxImageInfo info = frame->getImageInfo();
    std::uint32_t offset = 0;
    // A channel the picture lacks, such as Alpha among three, falls back to offset 0.
    if (info.channels == 3 && (channel == ViewChannel::Green || channel == ViewChannel::Blue))
        offset = channel == ViewChannel::Green ? 1 : 2;
    // Relies on Red to Alpha being consecutive in the enum: Alpha less Red is 3.
    if (info.channels == 4 && channel >= ViewChannel::Green)
        offset = static_cast<std::uint32_t>(channel) - static_cast<std::uint32_t>(ViewChannel::Red);
    if (info.width == 0 || info.height == 0 || !holdsSamples(*frame, info, offset, info.channels, 1)) return {};
    QImage grey(static_cast<int>(info.width), static_cast<int>(info.height), QImage::Format_Grayscale8);
    const std::uint8_t* src = frame->getData();
    for (std::uint32_t y = 0; y < info.height; ++y) {
        const std::uint8_t* row = src + std::uint64_t(y) * info.lineSize + offset;
        // QImage pads its rows to four bytes, so each output row is asked for instead of being
        // computed from the width.
        std::uint8_t* out = grey.scanLine(static_cast<int>(y));
        for (std::uint32_t x = 0; x < info.width; ++x) out[x] = row[std::uint64_t(x) * info.channels];
    }
    const std::uint32_t bitDepth = 0;
    return std::make_shared<QImageContainer>(grey, frame.get(), bitDepth);
}

// Every field of the source's record, the event data copied; pixels left to the caller.
std::unique_ptr<VYX::vyxNewBufferEventData> recordFrom(const VYX::Frame& frame) {
    auto record = std::make_unique<VYX::vyxNewBufferEventData>();
    const VYX::vyxNewBufferEventData* source = frame.getBufferEventData();
    // Without a source record only the frame's number and time can be carried over.
    if (source == nullptr) {
        record->frameId = frame.getFrameId();
        record->timestampMs = frame.getTimestamp();
        return record;
    }
    record->eventType = source->eventType;
    record->moduleHandle = source->moduleHandle;
    record->moduleLevel = source->moduleLevel;
    record->eventId = source->eventId;
    record->bufferHandle = source->bufferHandle;
    record->frameId = source->frameId;
    record->newBufferData = source->newBufferData;
    record->timestampMs = source->timestampMs;
    record->timestampNs = source->timestampNs;
    record->imageInfo = source->imageInfo;
    if (source->eventData != nullptr && source->eventDataSize > 0) {
        // The new frame may outlive the source, so it gets its own copy of the event data. The
        // size is set after the copy, so a record never claims bytes it does not have.
        record->eventData = std::malloc(source->eventDataSize);
        if (record->eventData == nullptr) return nullptr;
        std::memcpy(record->eventData, source->eventData, source->eventDataSize);
        record->eventDataSize = source->eventDataSize;
    }
    return record;
}

BaseImageContainerPtr cameraChannel(const BaseImageContainerPtr& frame, ViewChannel channel) {
    const VYX::vyxImageInfo info = frame->getImageInfo();
    // A single-channel frame has nothing to split, so this is an empty result without an error in
    // the log.
    if (info.channels == 1) return {};
    if (info.channels != 3 && info.channels != 4) {
        BLOG_ERROR_TAG(kTag) << "unsupported number of channels: " << info.channels << "!";
        return {};
    }
    const ChannelLayout* layout = findLayout(info.pixelFormat, info.channels);
    if (layout == nullptr) {
        BLOG_ERROR_TAG(kTag) << "unsupported pixel format: " << info.pixelFormat << "!";
        return {};
    }
    const std::uint32_t bytes = layout->bytesPerSample;
    const std::uint32_t offset = layout->offsets[column(channel)];
    // Red of BGR8 starts at byte 2 and steps by 3; green of RGB12 starts at 2 and steps by 6.
    const std::uint64_t pixelStep = std::uint64_t(bytes) * info.channels;
    if (info.width == 0 || info.height == 0 || !holdsSamples(*frame, info, offset, pixelStep, bytes)) return {};

    std::unique_ptr<VYX::vyxNewBufferEventData> record = recordFrom(*frame);
    const std::uint64_t lineSize = std::uint64_t(info.width) * bytes;
    const std::uint64_t size = lineSize * info.height;
    // A failed record skips this allocation, so the one test below covers both failures.
    void* pixels = record ? std::malloc(size) : nullptr;
    if (pixels == nullptr) {
        BLOG_ERROR_TAG(kTag) << "Out of memory for a single channel frame of " << size << " bytes.";
        return {};
    }
    record->data = pixels;
    record->dataSize = size;
    // Replaces the description copied from the source, which still tells of several channels and
    // the old line size. Rows are now packed: 640 pixels of Mono12 take 1280 bytes.
    record->imageInfo =
        VYX::vyxImageInfo{info.width, info.height, static_cast<std::uint32_t>(lineSize), 1, layout->result};

    const std::uint8_t* src = frame->getData();
    auto* out = static_cast<std::uint8_t*>(pixels);
    for (std::uint32_t y = 0; y < info.height; ++y) {
        const std::uint8_t* row = src + std::uint64_t(y) * info.lineSize + offset;
        std::uint8_t* dst = out + std::uint64_t(y) * lineSize;
        // Samples are moved as raw bytes, so their bit depth stays and the source needs no
        // alignment.
        for (std::uint32_t x = 0; x < info.width; ++x)
            std::memcpy(dst + std::uint64_t(x) * bytes, row + std::uint64_t(x) * pixelStep, bytes);
    }
    // A RawFrame only views its record: the deleter releases record, pixels and event
    // data together with the frame.
    VYX::vyxNewBufferEventData* owned = record.release();
    return std::shared_ptr<VYX::RawFrame>(new VYX::RawFrame(owned), [owned](VYX::RawFrame* f) {
        // The frame goes first, because it refers to the record until it is gone.
        delete f;
        delete owned;
    });
}

}  // namespace

BaseImageContainerPtr createSingleChannelFrame(const BaseImageContainerPtr& frame, ViewChannel channel, bool isStatic) {
    if (!frame) {
        BLOG_ERROR_TAG(kTag) << "Cannot create a single channgel frame from an empty one!";
        return {};
    }
    return isStatic ? stillChannel(frame, channel) : cameraChannel(frame, channel);
}

// A value outside the five channels gives an empty string, not null.
const char* channelName(ViewChannel channel) {
    switch (channel) {
        case ViewChannel::Grey: return "Grey";
        case ViewChannel::Red: return "Red";
        case ViewChannel::Green: return "Green";
        case ViewChannel::Blue: return "Blue";
        case ViewChannel::Alpha: return "Alpha";
        default: return "";
    }
}

}  // namespace brindle::display
