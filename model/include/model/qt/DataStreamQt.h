// One data stream of an opened camera as the application uses it. Each frame goes one way: from
// the grab thread through this stream to its subscribers, each handed the same const frame on
// the delivering thread; a frame no subscriber takes waits in the queue for getNextFrame.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QImage>
#include <QPixmap>
#include <QString>

#include "model/BaseImageContainer.h"
#include "model/DataStream.h"
#include "model/Subscribers.h"
#include "model/Subscription.h"
#include "model/qt/GrabbedFrameReceiver.h"
#include "model/qt/ModuleQt.h"

class FrameReleaser;
class GrabThread;
class StatisticsThread;
namespace Marlo {
class GrabThreadFactory;
namespace ImageProcessing {
class PixelFormatConversionProcessor;
}
}  // namespace Marlo

class DataStreamQt : public ModuleQt, public VYX::DataStream, private GrabbedFrameReceiver {
    Q_OBJECT

public:
    // Called with each frame, on the delivering thread (the grab thread, or this stream's thread
    // while the frame burst records); true when the handler takes the frame, so that it does not
    // wait in the queue. The frame is shared by every handler: none may change it.
    using FrameHandler = std::function<bool(const std::shared_ptr<const VYX::Frame>& frame)>;
    // Called with the display picture of each frame, on the delivering thread; the pictures are
    // made only while someone subscribes to them.
    using PictureHandler = std::function<void(const QPixmap& picture)>;
    // The frame-burst recorder: sees each frame while its sender still holds it, never takes it.
    using BufferRecorder = std::function<void(const VYX::Frame* frame)>;

    DataStreamQt(const vyxDataStreamInfo& info, vyxHandle deviceHandle, std::uint64_t bufferSize,
                 std::shared_ptr<ConfigData> settings, QObject* parent = nullptr);
    ~DataStreamQt() override;

    // ModuleQt
    QString typeName() const override { return m_name; }
    ModuleQt* parentModule() override;
    VYX::ModuleInterface* module() override;

    // DataStreamInterface / DataStreamBase
    void open() override;
    void close() override;
    std::shared_ptr<VYX::Frame> getNextFrame() override;
    void releaseFrame(VYX::Frame* frame) override;
    std::uint32_t getBufferCount() override;
    std::uint64_t getBufferSize() override { return m_bufferSize; }
    void onStartAcquisition() override;
    void onStopAcquisition() override;

    // Each ends with its handle (a call running on another thread ends first).
    [[nodiscard]] VYX::Subscription subscribeFrames(FrameHandler handler);
    [[nodiscard]] VYX::Subscription subscribePictures(PictureHandler handler);
    // The frame-burst recorder's feed: a frame subscription that leaves every frame to the others.
    [[nodiscard]] VYX::Subscription sendImageDataToBuffer(BufferRecorder recorder);
    // The plug-ins' pixmap of the last picture made while someone subscribed to pictures (a
    // copy: the delivering thread writes the stream's own).
    QPixmap displayPixmap();
    // Hands `frame` to the subscribers as a frame of this stream (the grab path does so after
    // its checks); one nobody takes waits in the queue. The grab path hands out no null frames.
    void publish(std::shared_ptr<VYX::Frame> frame) { deliver(std::move(frame), true); }
    std::size_t frameSubscriberCount() const { return m_frameSubscribers.size(); }
    std::size_t pictureSubscriberCount() const { return m_pictureSubscribers.size(); }

    bool isSupportedPixelFormat(const VYX::Frame* frame) const;
    void setSupportedPixelFormats(const std::vector<std::uint32_t>& formats);
    bool isFrameburstActive() const { return m_frameburstActive.load(); }
    void setFrameburstActive(bool active) { m_frameburstActive.exchange(active); }
    std::uint32_t getStreamIndex() const { return streamInfo().streamIndex; }
    vyxHandle getDeviceHandle() const { return deviceHandle(); }
    bool emitNextPendingFrame();

    // For inspection.
    GrabThread* grabThread() const { return m_grabThread; }
    StatisticsThread* statisticsThread() const { return m_statisticsThread; }
    std::size_t queuedFrameCount();

signals:
    void newAcquisitionStatistics(vyxAcquistionStatistics stats);
    void grabThreadStarted();
    // The grab thread's error report, on this stream's thread.
    void grabError(VYX::vyxErr error, QString text, bool stopGrabbing);
    // A raw frame goes to the pixel-format converter, on the delivering thread; the frame lives
    // until the call returns.
    void newImageDataToProcess(const VYX::Frame* frame);

public slots:
    // A frame of the grab thread, or one given back already (a copy), through the stream's path.
    void onNewRawImage(std::shared_ptr<VYX::Frame> frame);
    void onStartGrabbing(bool snapImage = false);
    void onStopGrabbing();

private:
    // GrabbedFrameReceiver: each frame of the grab thread, down the path its start chose.
    void takeGrabbedFrame(std::shared_ptr<VYX::Frame> frame) override;
    void onNewRawImageReadyToProcess(std::shared_ptr<VYX::Frame> frame);
    void onNewProcessedImage(const BaseImageContainerPtr& processed, const BaseImageContainerPtr& raw);
    // Makes the stream's picture of `image` (the previous one stays when that fails) and, for the
    // plug-ins, its pixmap; returns the pixmap.
    QPixmap createDisplayImage(const VYX::Frame* image, bool forPlugins);
    // Hands `frame` to the subscribers; one nobody takes is queued when `queueUntaken`.
    void deliver(std::shared_ptr<VYX::Frame> frame, bool queueUntaken);
    void handOutConverted();
    void startGrabThread();
    void stopGrabThread();
    // Cuts every frame still held loose from this opening's buffers.
    void closeReleaser();
    void raiseNewImageEvents();
    bool conversionActive();
    void closeStream();

    GrabThread* m_grabThread = nullptr;
    bool m_conversionEnabled = true;
    std::uint64_t m_processingBufferCount = 0;
    Marlo::ImageProcessing::PixelFormatConversionProcessor* m_processor = nullptr;
    StatisticsThread* m_statisticsThread = nullptr;
    std::uint64_t m_bufferSize;
    bool m_snapImage = false;
    // Pictures of frames the displays cannot take as they come; a display and a plot may each
    // hold one while the next is written.
    static constexpr std::uint8_t kDisplayImageCount = 3;
    QImage m_displayImages[kDisplayImageCount];
    std::uint8_t m_displayImageIndex = 0;
    std::atomic<bool> m_frameburstActive{false};
    // The plug-ins' pixmap of the last picture (delivering thread, under the queue lock).
    QPixmap m_displayPixmap;
    std::vector<std::uint32_t> m_supportedPixelFormats;
    QString m_name;
    std::unique_ptr<Marlo::GrabThreadFactory> m_grabThreadFactory;
    // Whether the connections of the running grab thread are those of the conversion path.
    bool m_connectedForConversion = false;
    // The path of the running grab thread's frames, chosen when it starts.
    enum class GrabPath { Direct, StreamThread, Convert };
    std::atomic<GrabPath> m_grabPath{GrabPath::Direct};
    // Frames of the current opening hand their buffers back through it; a new one per opening.
    std::shared_ptr<FrameReleaser> m_releaser;
    // The converter's answer to the raw frame being converted (delivering thread only).
    BaseImageContainerPtr m_convertedFrame;
    VYX::Subscribers<bool(const std::shared_ptr<const VYX::Frame>&)> m_frameSubscribers;
    VYX::Subscribers<void(const QPixmap&)> m_pictureSubscribers;
};
