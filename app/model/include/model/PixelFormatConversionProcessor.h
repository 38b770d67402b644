// Live demosaicing of a data stream's Bayer frames into a ring of RGB buffers; a
// buffer handed out is not written again until its holder lets it go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QObject>

#include "model/ForwardingFrame.h"
#include "model/Frame.h"

namespace Marlo::ImageProcessing {

// One converted picture in a processing buffer; owned by the processor.
class ProcessedFrame : public VYX::Frame, private Noncopyable {
public:
    // Frame number and buffer index, both at full width.
    using ReleaseCallback = std::function<void(std::uint64_t frameId, std::uint64_t bufferIndex)>;

    ProcessedFrame(ReleaseCallback callback, const VYX::vyxImageInfo& info, std::uint64_t sourceImage,
                   std::uint64_t frameId, std::uint64_t timestamp, std::uint8_t* data, std::uint64_t size,
                   std::uint64_t bufferIndex);

    VYX::vyxImageInfo getImageInfo() override { return m_imageInfo; }
    std::uint64_t getSize() override { return m_size; }
    const std::uint8_t* getData() const override { return m_data; }
    std::uint8_t* getData() override { return m_data; }
    bool isEmpty() override { return m_sourceImage == 0; }
    std::uint64_t getFrameId() override { return m_frameId; }
    std::uint64_t getTimestamp() override { return m_timestamp; }
    // A converted picture has no buffer record of its own: both give null.
    VYX::Frame* clone() override { return nullptr; }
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

// What a consumer receives; hands the buffer back when it goes.
class ProcessedFrameProxy : public VYX::ForwardingFrame, private Noncopyable {
public:
    ProcessedFrameProxy(std::uint64_t frameId, std::uint64_t bufferIndex, std::weak_ptr<ProcessedFrame> frame);
    ~ProcessedFrameProxy() override;

    // An empty record, not null, once the processor has dropped the frame.
    VYX::vyxNewBufferEventData* getBufferEventData() override;

protected:
    std::shared_ptr<VYX::Frame> inner() const override { return m_frame.lock(); }

private:
    std::uint64_t m_frameId;
    std::uint64_t m_bufferIndex;
    std::weak_ptr<ProcessedFrame> m_frame;
};

class PixelFormatConversionProcessor : public QObject {
    Q_OBJECT

public:
    PixelFormatConversionProcessor();
    ~PixelFormatConversionProcessor() override;

    // Whether the camera's PixelFormat is one of the converted Bayer formats.
    bool isResponsible(vyxHandle handle, std::uint32_t level);
    // Resets the ring: bufferCount buffers of 4 × PayloadSize bytes.
    bool initProcessor(std::uint64_t bufferCount, vyxHandle handle, std::uint32_t level);
    // The converted frame waiting to be handed out, once; empty otherwise.
    std::shared_ptr<VYX::Frame> getProcessedFrame();

    // For inspection.
    std::uint64_t bufferState(std::size_t index);
    bool slotHoldsFrame(std::size_t index);
    std::size_t bufferCount();
    std::size_t bufferSize(std::size_t index);
    std::int32_t currentIndex();

public slots:
    void processItemSync(VYX::Frame* raw);

signals:
    // The result of one item. `raw` is the raw frame this result was made from and
    // is handed over exactly once: the receiver gives its buffer back. `processed`
    // is null when the frame could not be converted or every buffer was still held
    // (the frame is skipped). Emitted without the processor's lock held.
    void onProcessItemFinished(VYX::Frame* processed, VYX::Frame* raw);

private:
    bool initFrameProcessing(VYX::Frame* raw);
    void releaseProcessedFrame(std::uint64_t frameId, std::uint64_t bufferIndex);

    std::mutex m_mutex;
    std::vector<std::shared_ptr<ProcessedFrame>> m_frames;
    std::vector<std::vector<std::uint8_t>> m_buffers;
    std::vector<std::uint64_t> m_bufferStates;
    std::int32_t m_currentIndex = -1;
};

}  // namespace Marlo::ImageProcessing
