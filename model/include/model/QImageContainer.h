// Any QImage as a frame.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>

#include "model/Frame.h"

class QImageContainer : public VYX::Frame {
public:
    QImageContainer(const QImage& image, const VYX::Frame* source, const std::uint32_t& bitDepth);
    QImageContainer(const QImageContainer& other);
    QImageContainer& operator=(const QImageContainer&) = delete;
    ~QImageContainer() override;

    VYX::vyxImageInfo getImageInfo() const override;
    std::uint64_t getSize() const override;
    const std::uint8_t* getData() const override;
    std::uint8_t* getData() override;
    bool isEmpty() const override;
    std::uint64_t getFrameId() const override { return m_frameId; }
    std::uint64_t getTimestamp() const override { return m_timestamp; }
    VYX::Frame* clone() const override;
    // The record over the picture's pixels. Read through a const frame, it points at the
    // shared picture; otherwise the picture is this container's own first (it detaches).
    const VYX::vyxNewBufferEventData* getBufferEventData() const override;
    VYX::vyxNewBufferEventData* getBufferEventData() override;
    void detach() override {}

    QImage getImage() const;
    // The picture's format, without copying it.
    QImage::Format imageFormat() const { return m_image.format(); }
    // The picture itself, shared: readers that keep it hold it, never a copy.
    const QImage& sharedImage() const { return m_image; }

private:
    QImage m_image;
    // Filled at each request; its image address points into the picture.
    const std::unique_ptr<VYX::vyxNewBufferEventData> m_bufferRecord;
    std::uint64_t m_frameId = 0;
    std::uint64_t m_timestamp = 0;
    std::uint32_t m_bitDepth = 0;
};
