// Live demosaicing of a data stream's Bayer frames into a ring of RGB buffers; a
// buffer handed out is not written again until its holder lets it go. While every buffer
// is held (views keep the pictures they show) the ring grows by one, up to kMaxBufferCount.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <QObject>

#include "model/BaseImageContainer.h"
#include "model/Frame.h"
#include "model/ProcessedFrame.h"

namespace Marlo::ImageProcessing {

class PixelFormatConversionProcessor : public QObject {
    Q_OBJECT

public:
    // The most buffers the ring grows to while its pictures are held.
    static constexpr std::size_t kMaxBufferCount = 32;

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
    // Takes its share of `raw`, which goes back (its owner giving the buffer back) once the
    // result's receivers drop it too.
    void processItemSync(BaseImageContainerPtr raw);

signals:
    // The result of one item. `raw` is the raw frame this result was made from: a receiver
    // keeps it only as long as it needs it, and its buffer goes back when the last holder
    // drops it, so a missing receiver or a queued call never delivered loses nothing.
    // `processed` is the ring's converted frame, null when the frame could not be converted
    // or every buffer was still held at the ring's largest (the frame is skipped); its pixels stay only while the
    // ring does, so a consumer keeps what getProcessedFrame hands out instead. Emitted
    // without the processor's lock held.
    void onProcessItemFinished(const BaseImageContainerPtr& processed, const BaseImageContainerPtr& raw);

private:
    bool initFrameProcessing(const VYX::Frame* raw);
    void releaseProcessedFrame(std::uint64_t frameId, std::uint64_t bufferIndex);

    std::mutex m_mutex;
    std::vector<std::shared_ptr<ProcessedFrame>> m_frames;
    std::vector<std::vector<std::uint8_t>> m_buffers;
    std::vector<std::uint64_t> m_bufferStates;
    std::int32_t m_currentIndex = -1;
};

}  // namespace Marlo::ImageProcessing
