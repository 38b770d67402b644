// One converted picture in a processing buffer of the live Bayer converter; owned by the processor.
#pragma once

#include <cstdint>
#include <functional>

#include "model/Frame.h"
#include "model/Noncopyable.h"

namespace Marlo::ImageProcessing {

class ProcessedFrame : public VYX::Frame, private Noncopyable {
public:
    // Frame number and buffer index, both at full width.
    using ReleaseCallback = std::function<void(std::uint64_t frameId, std::uint64_t bufferIndex)>;

    ProcessedFrame(ReleaseCallback callback, const VYX::vyxImageInfo& info, std::uint64_t sourceImage,
                   std::uint64_t frameId, std::uint64_t timestamp, std::uint8_t* data, std::uint64_t size,
                   std::uint64_t bufferIndex);

    VYX::vyxImageInfo getImageInfo() const override { return m_imageInfo; }
    std::uint64_t getSize() const override { return m_size; }
    const std::uint8_t* getData() const override { return m_data; }
    std::uint8_t* getData() override { return m_data; }
    bool isEmpty() const override { return m_sourceImage == 0; }
    std::uint64_t getFrameId() const override { return m_frameId; }
    std::uint64_t getTimestamp() const override { return m_timestamp; }
    // A converted picture has no buffer record of its own: both give null.
    VYX::Frame* clone() const override { return nullptr; }
    const VYX::vyxNewBufferEventData* getBufferEventData() const override { return nullptr; }
    VYX::vyxNewBufferEventData* getBufferEventData() override { return nullptr; }
    void detach() override {}

    const ReleaseCallback& releaseCallback() const { return m_releaseCallback; }
    std::uint64_t bufferIndex() const { return m_bufferIndex; }

private:
    ReleaseCallback m_releaseCallback;
    VYX::vyxImageInfo m_imageInfo;
    std::uint64_t m_sourceImage;
    std::uint64_t m_frameId;
    std::uint64_t m_timestamp;
    std::uint8_t* m_data;
    std::uint64_t m_size;
    std::uint64_t m_bufferIndex;
};

}  // namespace Marlo::ImageProcessing
