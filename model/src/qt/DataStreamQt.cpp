/*
 * Runs one image data stream: opens and closes it, drives the grab thread and carries each grabbed
 * frame to subscribers, displays or the queue. startGrabThread chooses a path before the thread
 * starts and takeGrabbedFrame follows it: straight into onNewRawImage, the same call queued to the
 * stream's own thread, or through the pixel format converter and handOutConverted. m_queueMutex
 * covers the queue, the display images and fetching from the converter. Teardown has a fixed
 * order: threads end first, then the releaser closes, then the library stream, since frames that
 * outlive the stream must no longer return buffers.
 */
#include "model/qt/DataStreamQt.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include <brindle/log/log.h>

#include "model/FrameReleaser.h"
#include "model/PixelFormatConversion.h"
#include "model/PixelFormatConversionProcessor.h"
#include "model/QImageContainer.h"
#include "model/SnapImageContainer.h"
#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "model/qt/GrabThread.h"
#include "model/qt/GrabThreadFactory.h"
#include "model/qt/StatisticsThread.h"

using Marlo::ImageProcessing::PixelFormatConversionProcessor;

// The stream name sits in a fixed-size array that may be filled without a terminator, so strnlen
// bounds the length by the array size.
DataStreamQt::DataStreamQt(const vyxDataStreamInfo& info, vyxHandle deviceHandle, std::uint64_t bufferSize,
                           std::shared_ptr<ConfigData> settings, QObject* parent)
    : ModuleQt(VYX::VYX_STREAM_MODULE, std::move(settings), parent),
      VYX::DataStream(info, deviceHandle),
      m_bufferSize(bufferSize),
      m_name(QString::fromUtf8(streamInfo().streamName,
                               static_cast<int>(strnlen(streamInfo().streamName, sizeof(info.streamName))))),
      m_grabThreadFactory(std::make_unique<Marlo::GrabThreadFactory>(this)) {
    VYX::registerBaseImageContainerPtr();
    // Qt can copy this type through a queued connection only once it is registered.
    qRegisterMetaType<vyxAcquistionStatistics>("vyxAcquistionStatistics");
    m_processingBufferCount = getBufferCount();
}

// The threads stop before anything they use is torn down; the processor goes last because the grab
// thread converts through it. A failing close is logged here, as an exception must not leave a
// destructor. closeReleaser does nothing if closeStream has already run it.
DataStreamQt::~DataStreamQt() {
    stopGrabThread();
    if (isOpen()) {
        try {
            closeStream();
        } catch (const std::exception& e) {
            BLOG_WARNING << "Closing the data stream failed: " << e.what();
        }
    }
    closeReleaser();
    stopEventThreads();
    delete m_processor;
    m_processor = nullptr;
}

ModuleQt* DataStreamQt::parentModule() { return qobject_cast<ModuleQt*>(parent()); }

VYX::ModuleInterface* DataStreamQt::module() { return static_cast<VYX::DataStreamInterface*>(this); }

void DataStreamQt::open() {
    if (isOpen()) return;
    emit onOpening();
    VYX::DataStream::open();
    // A releaser left from an earlier session is closed before its replacement is made, so frames
    // of that session cannot return buffers to the newly opened stream.
    closeReleaser();
    m_releaser = std::make_shared<FrameReleaser>(static_cast<VYX::DataStreamInterface*>(this));
}

// The grab thread is stopped even when the stream is not open; calling this twice is harmless.
void DataStreamQt::close() {
    stopGrabThread();
    if (!isOpen()) return;
    closeStream();
}

void DataStreamQt::closeStream() {
    emit onClosing();
    // The library takes the buffers back with the stream: frames still held must
    // neither hand theirs back nor show them any more.
    closeReleaser();
    // The error is kept rather than thrown at once, so that stop and the stitch cleanup run even
    // when the library refuses to close. The caller still gets it at the end.
    std::exception_ptr failure;
    try {
        VYX::DataStream::close();
    } catch (...) {
        failure = std::current_exception();
    }
    VYX::DataStreamBase::stop();
    VYX::vyx().cleanupStitchImages();
    if (failure) std::rethrow_exception(failure);
}

std::uint32_t DataStreamQt::getBufferCount() {
    if (!m_settings) return ConfigData::kDefaultBuffersPerStream;
    // At least 1: the settings refuse smaller counts.
    return static_cast<std::uint32_t>(m_settings->getNumBuffersForStream(QString::fromStdString(getName())));
}

void DataStreamQt::releaseFrame(VYX::Frame* frame) {
    if (frame == nullptr) return;
    VYX::throwOnError(VYX::vyx().releaseImage(nativeHandle(), frame->getBufferEventData()));
}

// Takes no lock itself, so getNextFrame can call it before locking and startGrabThread after its
// locked block.
bool DataStreamQt::conversionActive() {
    return m_processor != nullptr && m_processor->isResponsible(deviceHandle(), VYX::VYX_DEVICE_MODULE);
}

// With conversion active, finished frames wait inside the processor and not in the queue. The lock
// is the one handOutConverted takes for the same fetch, so the two cannot fetch at the same time.
std::shared_ptr<VYX::Frame> DataStreamQt::getNextFrame() {
    if (conversionActive()) {
        std::lock_guard lock(m_queueMutex);
        return m_processor->getProcessedFrame();
    }
    return VYX::DataStreamBase::getNextFrame();
}

// Counts the queue only; converted frames waiting in the processor are not included.
std::size_t DataStreamQt::queuedFrameCount() {
    std::lock_guard lock(m_queueMutex);
    return m_queue.size();
}

VYX::Subscription DataStreamQt::subscribeFrames(FrameHandler handler) {
    return m_frameSubscribers.subscribe(std::move(handler));
}

VYX::Subscription DataStreamQt::subscribePictures(PictureHandler handler) {
    return m_pictureSubscribers.subscribe(std::move(handler));
}

// The recorder gets a bare pointer, so it has to copy what it needs before it returns. Returning
// false means the recording does not claim the frame for itself.
VYX::Subscription DataStreamQt::sendImageDataToBuffer(BufferRecorder recorder) {
    return subscribeFrames([recorder = std::move(recorder)](const std::shared_ptr<const VYX::Frame>& frame) {
        recorder(frame.get());
        return false;
    });
}

QPixmap DataStreamQt::displayPixmap() {
    std::lock_guard lock(m_queueMutex);
    return m_displayPixmap;
}

// An empty format list supports nothing, so each frame then takes the display image route in
// onNewRawImage.
bool DataStreamQt::isSupportedPixelFormat(const VYX::Frame* frame) const {
    if (frame == nullptr || m_supportedPixelFormats.empty()) return false;
    const std::uint32_t format = frame->getImageInfo().pixelFormat;
    return std::find(m_supportedPixelFormats.begin(), m_supportedPixelFormats.end(), format) !=
           m_supportedPixelFormats.end();
}

void DataStreamQt::setSupportedPixelFormats(const std::vector<std::uint32_t>& formats) {
    m_supportedPixelFormats = formats;
}

bool DataStreamQt::emitNextPendingFrame() { return m_grabThread != nullptr && m_grabThread->emitNextPendingFrame(); }

QPixmap DataStreamQt::createDisplayImage(const VYX::Frame* image, bool forPlugins) {
    try {
        std::lock_guard lock(m_queueMutex);
        // The picture nobody holds any more is written over in place; one a display still
        // holds would have to be allocated anew, and a fresh 64 MiB costs its page faults.
        std::uint8_t next = (m_displayImageIndex + 1) % kDisplayImageCount;
        // Searches the ring from the slot after the current one and never offers the current one.
        // With 3 slots and index 2 it tries 0, then 1. A slot is detached when no other QImage
        // shares its pixels; an image never filled does not count as detached. If none qualifies,
        // the following slot is used anyway.
        for (std::uint8_t step = 1; step < kDisplayImageCount; ++step) {
            const auto candidate = static_cast<std::uint8_t>((m_displayImageIndex + step) % kDisplayImageCount);
            if (m_displayImages[candidate].isDetached()) {
                next = candidate;
                break;
            }
        }
        m_displayImageIndex = next;
        Marlo::ImageProcessing::frameToDisplayImage(m_displayImages[m_displayImageIndex], image);
        // Only the plug-ins take the pixmap.
        if (forPlugins) m_displayPixmap = QPixmap::fromImage(m_displayImages[m_displayImageIndex]);
    } catch (const std::exception&) {
        // The previous picture stays.
    }
    // The lock ended with the try block, so displayPixmap can take it again. Without forPlugins,
    // or after a failure, this is the pixmap of an earlier call, possibly a null one.
    return displayPixmap();
}

// Without subscribers the frame counts as untaken. It is then queued if queueUntaken is set, as
// for raw frames, and otherwise dropped here, as for converted ones.
void DataStreamQt::deliver(std::shared_ptr<VYX::Frame> frame, bool queueUntaken) {
    bool taken = false;
    if (!m_frameSubscribers.empty()) {
        const std::shared_ptr<const VYX::Frame> shared = frame;
        taken = m_frameSubscribers.deliver(shared);
    }
    if (!taken && queueUntaken && frame) pushFrame(std::move(frame));
}

void DataStreamQt::onNewRawImage(std::shared_ptr<VYX::Frame> frame) {
    if (!frame) {
        BLOG_WARNING_TAG("DataStreamQt::onNewRawImage") << "The image is empty!";
        return;
    }
    // Dropping a live frame gives its buffer back.
    const VYX::vyxImageInfo info = frame->getImageInfo();
    // The signed cast turns an id of 2^63 or more negative, and the check below then drops the
    // frame.
    const auto number = static_cast<std::int64_t>(frame->getFrameId());
    if (info.width == 0 || info.height == 0 || number < 0) {
        BLOG_WARNING_TAG("DataStreamQt::onNewRawImage") << "The image has incorrect parameters: width = " << info.width
                                                        << "; height = " << info.height << "; number = " << number;
        return;
    }
    const bool supported = isSupportedPixelFormat(frame.get());
    const bool pictures = !m_pictureSubscribers.empty();
    QPixmap picture;
    // The displays take a supported frame as it is and the others as the stream's picture.
    if (!supported || pictures) picture = createDisplayImage(frame.get(), pictures);
    // Three outcomes: a supported frame in live mode with a releaser passes on uncopied; a
    // supported one in snap mode, or without a releaser, is copied; an unsupported one is replaced
    // by the display image. That last case relies on createDisplayImage having run above, because
    // it sets m_displayImageIndex.
    if (supported && (m_snapImage || !m_releaser)) {
        // A deep copy: the buffer can go back (and be refilled) at once.
        frame = makeSnapImage(frame.get());
    } else if (!supported) {
        frame = std::make_shared<QImageContainer>(m_displayImages[m_displayImageIndex], frame.get(), 0);
    }
    if (pictures) m_pictureSubscribers.deliver(picture);
    if (frame) deliver(std::move(frame), true);
    // Fired after delivery, so a frame that no subscriber took is already pushed when the
    // listeners run.
    if (m_module.hasListeners(VYX::VYX_EVT_NEWIMAGEDATA)) {
        m_module.fireEvent(VYX::VYX_EVT_NEWIMAGEDATA, static_cast<VYX::DataStreamInterface*>(this));
    }
}

void DataStreamQt::takeGrabbedFrame(std::shared_ptr<VYX::Frame> frame) {
    // A relaxed load is enough: startGrabThread stores the path before starting the thread, and
    // the start itself orders the two.
    const GrabPath path = m_grabPath.load(std::memory_order_relaxed);
    if (path == GrabPath::Convert) {
        onNewRawImageReadyToProcess(std::move(frame));
    } else if (path == GrabPath::StreamThread) {
        // The lambda owns the frame until the stream's event loop runs it; it is mutable so that
        // the frame can be moved out again.
        QMetaObject::invokeMethod(
            this, [this, frame = std::move(frame)]() mutable { onNewRawImage(std::move(frame)); },
            Qt::QueuedConnection);
    } else {
        onNewRawImage(std::move(frame));
    }
}

void DataStreamQt::onNewRawImageReadyToProcess(std::shared_ptr<VYX::Frame> frame) {
    if (!frame) {
        BLOG_WARNING_TAG("DataStreamQt::onNewRawImageReadyToProcess") << "The raw image is empty!";
        return;
    }
    // Cleared first, so a conversion that yields nothing leaves it null and handOutConverted
    // returns instead of handing out the preceding frame again.
    m_convertedFrame.reset();
    // Receivers only borrow this pointer: the method's own share moves into the processor in the
    // next call.
    emit newImageDataToProcess(frame.get());
    // Answers through onNewProcessedImage before it returns; the raw buffer goes back with the
    // converter's share, before the converted frame is handed out.
    m_processor->processItemSync(std::move(frame));
    handOutConverted();
}

// Only stores the result. Delivery waits until processItemSync has returned and the raw buffer is
// no longer held by it.
void DataStreamQt::onNewProcessedImage(const BaseImageContainerPtr& processed, const BaseImageContainerPtr& /*raw*/) {
    if (!processed) {
        BLOG_ERROR_TAG("DataStreamQt::onNewProcessedImage") << "The processed image is empty!";
        return;
    }
    m_convertedFrame = processed;
}

void DataStreamQt::handOutConverted() {
    const BaseImageContainerPtr processed = std::exchange(m_convertedFrame, nullptr);
    if (!processed) return;
    // Displays take the processed frame itself; only the plug-ins want its picture.
    if (!m_pictureSubscribers.empty()) m_pictureSubscribers.deliver(createDisplayImage(processed.get(), true));
    if (!m_frameSubscribers.empty()) {
        // Taken out of the converter only for subscribers: without any it waits there for getNextFrame.
        std::shared_ptr<VYX::Frame> converted;
        {
            std::lock_guard lock(m_queueMutex);
            converted = m_processor->getProcessedFrame();
        }
        if (converted) deliver(std::move(converted), false);
    }
    if (m_module.hasListeners(VYX::VYX_EVT_NEWIMAGEDATA)) {
        m_module.fireEvent(VYX::VYX_EVT_NEWIMAGEDATA, static_cast<VYX::DataStreamInterface*>(this));
    }
}

void DataStreamQt::onStartGrabbing(bool snapImage) {
    // Set before the start, because onStartAcquisition and startGrabThread pass this flag to the
    // grab thread.
    m_snapImage = snapImage;
    VYX::DataStreamBase::start();
}

void DataStreamQt::onStopGrabbing() {
    // The stream stays open: frames still queued give their buffers back as their
    // last holder drops them, so the next acquisition has all of them again.
    VYX::DataStreamBase::stop();
}

void DataStreamQt::onStartAcquisition() {
    // A changed buffer count takes effect only by reopening: opened with 10 and now set to 16, the
    // stream is closed and opened again. Signals are blocked so that observers see no onClosing or
    // onOpening, and the former blocking state returns on both exits. close also ends the grab
    // thread, so a new one is started below.
    if (isOpen() && getBufferCount() != openedBufferCount()) {
        const bool blocked = blockSignals(true);
        try {
            close();
            open();
        } catch (...) {
            blockSignals(blocked);
            throw;
        }
        blockSignals(blocked);
    }
    // After a snap the thread is still running, as onStopAcquisition leaves it alone; only its
    // mode needs changing.
    if (m_grabThread != nullptr) {
        m_grabThread->setSnapMode(m_snapImage);
        return;
    }
    startGrabThread();
    if (m_statisticsThread == nullptr) {
        m_statisticsThread = new StatisticsThread(nativeHandle(), this);
        // The direct connection runs on the statistics thread, so receivers must cope with that or
        // connect queued.
        connect(m_statisticsThread, &StatisticsThread::newAcquisitionStatistics, this,
                &DataStreamQt::newAcquisitionStatistics, Qt::DirectConnection);
        m_statisticsThread->start(QThread::TimeCriticalPriority);
    }
}

void DataStreamQt::onStopAcquisition() {
    if (!m_snapImage) stopGrabThread();
}

void DataStreamQt::startGrabThread() {
    if (m_grabThread != nullptr) {
        BLOG_WARNING << "Tried to start grabbing a second time, but is already active!";
        return;
    }
    m_grabThread = m_grabThreadFactory->create();
    m_grabThread->setFrameReleaser(m_releaser);
    // Derived from the count the stream was opened with, as the configured one may have changed
    // since.
    m_grabThread->setLendLimit(GrabThread::lendableBuffers(openedBufferCount()));
    m_grabThread->setSnapMode(m_snapImage);
    {
        std::lock_guard lock(m_queueMutex);
        if (m_processor == nullptr) m_processor = new PixelFormatConversionProcessor();
        if (m_conversionEnabled && m_processor->isResponsible(deviceHandle(), VYX::VYX_DEVICE_MODULE) &&
            !m_processor->initProcessor(m_processingBufferCount, deviceHandle(), VYX::VYX_DEVICE_MODULE)) {
            BLOG_ERROR_TAG("DataStreamQt::startGrabThread") << "Image preprocessing can not be initialized!";
            return;
        }
    }
    // Remembered for stopGrabThread, which must undo the connection even if the answer of
    // conversionActive has changed by then.
    m_connectedForConversion = m_conversionEnabled && conversionActive();
    // The stream owns each frame: a copy it makes lets the buffer go back at once.
    if (m_connectedForConversion) {
        m_grabPath = GrabPath::Convert;
        // Must be direct: onNewProcessedImage then runs inside processItemSync and fills
        // m_convertedFrame before handOutConverted reads it. A queued call would come too late.
        connect(m_processor, &PixelFormatConversionProcessor::onProcessItemFinished, this,
                &DataStreamQt::onNewProcessedImage, Qt::DirectConnection);
    } else {
        // While the frame burst records, the stream's own thread delivers.
        m_grabPath = m_frameburstActive.load() ? GrabPath::StreamThread : GrabPath::Direct;
    }
    m_grabThread->setFrameReceiver(this);
    // Queued, so errors are handled outside the grab thread; a handler there that called
    // stopGrabThread would wait for its own thread.
    connect(m_grabThread, &GrabThread::setGrabError, this, &DataStreamQt::grabError, Qt::QueuedConnection);
    m_grabThread->start(QThread::TimeCriticalPriority);
    emit grabThreadStarted();
}

void DataStreamQt::stopGrabThread() {
    // Each thread ends before its connections go, so none is cut while it emits.
    if (m_statisticsThread != nullptr) {
        m_statisticsThread->stop();
        m_statisticsThread->wait();
        disconnect(m_statisticsThread, nullptr, nullptr, nullptr);
        delete m_statisticsThread;
        m_statisticsThread = nullptr;
    }
    if (m_grabThread != nullptr) {
        m_grabThread->stop();
        m_grabThread->stopWaiting();
        disconnect(m_grabThread, nullptr, this, nullptr);
        // The processor outlives the grab thread. If this connection stayed, the next start would
        // add a second one and each result would arrive twice.
        if (m_connectedForConversion && m_processor != nullptr) {
            disconnect(m_processor, &PixelFormatConversionProcessor::onProcessItemFinished, this,
                       &DataStreamQt::onNewProcessedImage);
        }
        delete m_grabThread;
        m_grabThread = nullptr;
        m_connectedForConversion = false;
    }
}

void DataStreamQt::closeReleaser() {
    if (!m_releaser) return;
    bool empty = false;
    {
        // The lock covers only the check, so consumers can still take frames from the queue during
        // the sleep.
        std::lock_guard lock(m_queueMutex);
        empty = m_queue.empty();
    }
    if (!empty) {
        // Gives consumers that still read a queued frame a moment to finish.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        BLOG_DEBUG << "Waiting for " << 1 << " seconds";
    }
    // Closed explicitly before the reset, since others, such as the grab thread, were given a
    // share and dropping this one need not end it.
    m_releaser->close();
    m_releaser.reset();
}
