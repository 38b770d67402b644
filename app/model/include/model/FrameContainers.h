// Frames that wrap other frames or pictures.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

#include <QImage>

#include "model/DataStream.h"
#include "model/ForwardingFrame.h"
#include "model/Frame.h"

class AutoFreeImageData;

// Hands frames back to one opening of a stream. Frames hold it, not the stream, so a
// frame may outlive its stream object: once the stream closes this, every frame still
// held answers as empty and a later hand-back does nothing.
class FrameReleaser : private Noncopyable {
public:
    explicit FrameReleaser(VYX::DataStreamInterface* stream) : m_stream(stream) {}

    // Waits for a hand-back that is running, then cuts every live frame loose.
    void close();
    bool isClosed();

private:
    friend class AutoFreeImageData;
    void add(AutoFreeImageData* frame);
    // Forgets `frame` and hands its buffer back while the stream is open.
    void giveBack(AutoFreeImageData* frame);

    std::mutex m_lock;
    VYX::DataStreamInterface* m_stream;
    std::unordered_set<AutoFreeImageData*> m_live;
};

// Queues a raw frame without copying and hands its buffer back to the stream when
// the last holder lets go.
class AutoFreeImageData : public VYX::ForwardingFrame, private Noncopyable {
public:
    AutoFreeImageData(std::shared_ptr<FrameReleaser> releaser, VYX::Frame* frame);
    ~AutoFreeImageData() override;

    // Cuts the container loose: it gives nothing back and answers as an empty frame.
    void detach() override;

protected:
    std::shared_ptr<VYX::Frame> inner() const override { return borrowed(m_frame.load()); }

private:
    friend class FrameReleaser;

    const std::shared_ptr<FrameReleaser> m_releaser;
    std::atomic<VYX::Frame*> m_frame;
    std::atomic<bool> m_detached{false};
    VYX::Frame* m_detachedFrame = nullptr;
};

// Owns one frame and forwards every question to it.
class SnapImageContainer : public VYX::ForwardingFrame, private Noncopyable {
public:
    explicit SnapImageContainer(VYX::Frame* frame);
};

// The snap image of a raw frame: a deep copy, so the raw frame's buffer can be
// handed back (and refilled) at once. Empty for a null frame or one that cannot copy
// itself.
std::shared_ptr<SnapImageContainer> makeSnapImage(VYX::Frame* raw);

// Any QImage as a frame.
class QImageContainer : public VYX::Frame {
public:
    QImageContainer(const QImage& image, const VYX::Frame* source, const std::uint32_t& bitDepth);
    QImageContainer(const QImageContainer& other);
    QImageContainer& operator=(const QImageContainer&) = delete;
    ~QImageContainer() override;

    VYX::vyxImageInfo getImageInfo() override;
    std::uint64_t getSize() override;
    const std::uint8_t* getData() const override;
    std::uint8_t* getData() override;
    bool isEmpty() override;
    std::uint64_t getFrameId() override { return m_frameId; }
    std::uint64_t getTimestamp() override { return m_timestamp; }
    VYX::Frame* clone() override;
    VYX::vyxNewBufferEventData* getBufferEventData() override;
    void detach() override {}

    QImage getImage() const;
    // The picture's format, without copying it.
    QImage::Format imageFormat() const { return m_image.format(); }
    // The picture itself, shared: readers that keep it hold it, never a copy.
    const QImage& sharedImage() const { return m_image; }

private:
    QImage m_image;
    std::unique_ptr<VYX::vyxNewBufferEventData> m_bufferRecord;
    std::uint64_t m_frameId = 0;
    std::uint64_t m_timestamp = 0;
    std::uint32_t m_bitDepth = 0;
};

// A raw frame over a library record (not owned); empty for null.
std::shared_ptr<VYX::RawFrame> makeRawFrame(VYX::vyxNewBufferEventData* record);

// Replaces the record in `slot` by a deep copy of the frame's record. A null frame,
// or a frame without a record, leaves the slot as it is.
void storeFrameBufferData(VYX::vyxNewBufferEventData*& slot, VYX::Frame* frame);
