// One data stream of an opened camera as the application uses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <QImage>
#include <QPixmap>
#include <QString>

#include "model/DataStream.h"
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

class DataStreamQt : public ModuleQt, public VYX::DataStream {
    Q_OBJECT

public:
    // Fired when a new display picture of the last frame is ready.
    static constexpr std::int32_t kDisplayImageEvent = 24657;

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

    bool isSupportedPixelFormat(VYX::Frame* frame);
    void setSupportedPixelFormats(const std::vector<std::uint32_t>& formats);
    const QPixmap& displayPixmap() const { return m_displayPixmap; }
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
    void newImageDataToProcess(VYX::Frame* frame);
    void sendImageDataToBuffer(VYX::Frame* frame);
    // The grab thread's error report, on this stream's thread.
    void grabError(VYX::vyxErr error, QString text, bool stopGrabbing);
    // A copy of a frame's record that its maker keeps as well (the stream's last frame):
    // the frame burst keeps the same copy instead of making its own.
    void sendStoredFrameToBuffer(std::shared_ptr<const VYX::vyxNewBufferEventData> record);

public slots:
    void onNewRawImage(VYX::Frame* frame);
    void onStartGrabbing(bool snapImage = false);
    void onStopGrabbing();
    void onNewRawImageReadyToProcess(VYX::Frame* frame);
    void onNewProcessedImage(VYX::Frame* processed, VYX::Frame* raw);
    void createDisplayImage(VYX::Frame* image);

private:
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
    QPixmap m_displayPixmap;
    std::vector<std::uint32_t> m_supportedPixelFormats;
    QString m_name;
    std::unique_ptr<Marlo::GrabThreadFactory> m_grabThreadFactory;
    // Whether the connections of the running grab thread are those of the conversion path.
    bool m_connectedForConversion = false;
    // Frames of the current opening hand their buffers back through it; a new one per opening.
    std::shared_ptr<FrameReleaser> m_releaser;
};
