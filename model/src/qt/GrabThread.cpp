/*
 * Moves image buffers from a stream to a receiver. run() creates an EventWaitThread, whose own
 * thread calls handleNewRawImage or handleGrabError, and then sleeps until a stop. A frame goes
 * out either as a lent buffer tied to m_releaser or as a deep copy whose buffer is returned at
 * once. stop() only raises the flag and wakes run(), so the callbacks can call it; stopWaiting()
 * and the destructor are what join the event thread. m_mutex guards the pending frames,
 * m_waitThreadMutex the event thread's pointer.
 */
#include "model/qt/GrabThread.h"

#include <algorithm>

#include <brindle/log/log.h>

#include "model/AutoFreeImageData.h"
#include "model/FrameReleaser.h"
#include "model/RawFrame.h"
#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"

namespace {

// The handle in the event wins; the stream's own is used when the event carries 0.
void releaseBuffer(vyxHandle streamHandle, VYX::vyxNewBufferEventData* data) {
    const vyxHandle stream = data->moduleHandle != 0 ? data->moduleHandle : streamHandle;
    if (VYX::vyx().releaseImage(stream, data) != 0) {
        BLOG_ERROR_TAG("GrabThread::handleNewRawImage") << "Image has not been released!";
    }
}

}  // namespace

GrabThread::GrabThread(vyxHandle streamHandle, std::shared_ptr<ConfigData> settings, QObject* parent)
    : QThread(parent),
      m_settings(std::move(settings)),
      // Frames may outlive this thread: the hand-back holds the handle, not the thread.
      m_releaser(std::make_shared<FrameReleaser>([streamHandle](VYX::Frame* frame) {
          if (VYX::vyxNewBufferEventData* data = frame->getBufferEventData()) releaseBuffer(streamHandle, data);
      })),
      m_streamHandle(streamHandle),
      m_deviceHandle(0) {
    // Stays 0 when the parent is null or not a DataStreamQt.
    if (auto* stream = qobject_cast<DataStreamQt*>(parent)) m_deviceHandle = stream->getDeviceHandle();
}

// run() must have returned before the members go, hence wait() right after stop().
GrabThread::~GrabThread() {
    stop();
    wait();
    {
        std::lock_guard lock(m_mutex);
        m_pendingFrames.clear();
    }
    std::unique_ptr<EventWaitThread> waitThread;
    {
        std::lock_guard lock(m_waitThreadMutex);
        waitThread.swap(m_eventWaitThread);
    }
    // Destroyed outside the lock: this joins the event loop, and a caller of isEventRegistered()
    // is not held up meanwhile.
    waitThread.reset();
    m_settings.reset();
}

// Returns once the event loop has ended. Not to be called from the event callback, which would
// wait for its own end.
void GrabThread::stopWaiting() {
    std::lock_guard lock(m_waitThreadMutex);
    if (m_eventWaitThread) m_eventWaitThread->stop();
}

// m_releaser is used unchecked for each image, so a null one is ignored.
void GrabThread::setFrameReleaser(std::shared_ptr<FrameReleaser> releaser) {
    if (releaser) m_releaser = std::move(releaser);
}

void GrabThread::handOver(std::shared_ptr<VYX::Frame> frame) {
    if (m_receiver != nullptr) m_receiver->takeGrabbedFrame(std::move(frame));
}

// Call it before each snap: clearing m_gotSnapImage lets the next image through as the snap's
// first.
void GrabThread::setSnapMode(bool snap) {
    m_snapMode.store(snap);
    m_gotSnapImage.store(false);
}

bool GrabThread::isEventRegistered() {
    std::lock_guard lock(m_waitThreadMutex);
    return m_eventWaitThread && m_eventWaitThread->isRegistered();
}

void GrabThread::run() {
    const std::uint64_t timeoutMs =
        m_settings ? m_settings->getImageWaitTimeout() : ConfigData::kDefaultImageWaitTimeoutMs;
    {
        std::lock_guard lock(m_waitThreadMutex);
        m_eventWaitThread.reset();
        // A stop asked for before the thread got here is honoured; nothing is registered then.
        if (m_stopRequested.load()) return;
        m_eventWaitThread = std::make_unique<EventWaitThread>(
            m_streamHandle, VYX::VYX_EVT_NEWIMAGEDATA,
            [this](VYX::vyxErr result, void* data) {
                // The returned bool tells the event loop whether to go on waiting.
                if (result != 0) return handleGrabError(result);
                return handleNewRawImage(static_cast<VYX::vyxNewBufferEventData*>(data));
            },
            timeoutMs, VYX::VYX_STREAM_MODULE, m_deviceHandle);
    }
    std::unique_lock lock(m_mutex);
    // The predicate covers a stop that came before this wait as well as spurious wake-ups.
    m_stopCondition.wait(lock, [this] { return m_stopRequested.load(); });
    m_pendingFrames.clear();
}

bool GrabThread::handleNewRawImage(VYX::vyxNewBufferEventData* data) {
    if (data == nullptr) return true;
    // Nobody takes frames once a stop was asked for: the buffer goes straight back.
    if (m_stopRequested.load()) {
        releaseBuffer(m_streamHandle, data);
        return true;
    }
    // exchange() lets one image per snap pass: the first finds false and goes on below, the second
    // finds true and is copied.
    if (m_snapMode.load() && m_gotSnapImage.exchange(true)) {
        // A later image of a snap: kept as deep copies, so its buffer can be refilled
        // at once while the copies wait for the next snap.
        VYX::RawFrame view(data);
        // Two copies, because each gets its own owner: one waits for emitNextPendingFrame(), the
        // other goes to the receiver now.
        std::unique_ptr<VYX::Frame> pending(view.clone());
        std::unique_ptr<VYX::Frame> emitted(view.clone());
        if (pending && emitted) {
            std::lock_guard lock(m_mutex);
            m_pendingFrames.push_back(std::move(pending));
        }
        releaseBuffer(m_streamHandle, data);
        if (!emitted) return true;
        handOver(std::shared_ptr<VYX::Frame>(std::move(emitted)));
        return true;
    }
    // Keeps buffers free for the stream: with a limit of 4 and four lent frames still alive, the
    // next is copied.
    if (m_releaser->liveCount() >= m_lendLimit) {
        handOverCopy(data);
        return true;
    }
    handOver(std::make_shared<AutoFreeImageData>(m_releaser, std::make_unique<VYX::RawFrame>(data)));
    return true;
}

void GrabThread::handOverCopy(VYX::vyxNewBufferEventData* data) {
    if (!m_toldCopying) {
        m_toldCopying = true;
        BLOG_INFO_TAG("GrabThread::handleNewRawImage")
            << "The stream's consumers hold " << m_releaser->liveCount()
            << " of its buffers: further frames are handed on as copies while they do.";
    }
    // Made before anyone sees the frame: no reader can find the buffer refilled under it.
    std::unique_ptr<VYX::Frame> copy(VYX::RawFrame(data).clone());
    releaseBuffer(m_streamHandle, data);
    if (copy) handOver(std::shared_ptr<VYX::Frame>(std::move(copy)));
}

// Half the buffers, at least one, stay with the stream: 8 lends 4, 3 lends 2, 1 lends none. The
// comparison also keeps 0 buffers from wrapping below zero.
std::size_t GrabThread::lendableBuffers(std::uint32_t buffers) {
    const std::uint32_t kept = std::max<std::uint32_t>(1, buffers / 2);
    return buffers > kept ? buffers - kept : 0;
}

bool GrabThread::emitNextPendingFrame() {
    std::unique_ptr<VYX::Frame> frame;
    {
        std::lock_guard lock(m_mutex);
        if (m_pendingFrames.empty()) return false;
        frame = std::move(m_pendingFrames.front());
        m_pendingFrames.pop_front();
    }
    // Called without the lock, so the receiver may ask for pendingFrameCount().
    handOver(std::move(frame));
    return true;
}

std::size_t GrabThread::pendingFrameCount() {
    std::lock_guard lock(m_mutex);
    return m_pendingFrames.size();
}

// False ends the event loop. A lost camera stops it in each case, a timeout only if the settings
// stop on errors and do not ignore image timeouts; other errors let it go on.
bool GrabThread::handleGrabError(VYX::vyxErr error) {
    if (error == VYX::SystemNotAvailable) {
        // The camera is gone: every later wait would end the same way at once.
        const QString text = QStringLiteral("The camera is gone: its connection was lost.");
        BLOG_ERROR_TAG("GrabThread::handleGrabError") << text.toStdString();
        emit setGrabError(error, text, true);
        stop();
        return false;
    }
    if (error != VYX::Timeout) return true;
    if (!m_settings || !m_settings->getStopsOnError()) return true;
    BLOG_ERROR_TAG("GrabThread::handleGrabError")
        << QStringLiteral("GEV_STATUS_TIMEOUT err:%1").arg(error, 8, 16, QLatin1Char(' ')).toStdString();
    if (m_settings->getIgnoreImageTimeout()) return true;
    stop();
    return false;
}

void GrabThread::stop() {
    if (m_stopRequested.exchange(true)) return;
    // Taken so that the notification cannot fall between run()'s test of the flag and its sleep.
    std::lock_guard lock(m_mutex);
    m_stopCondition.notify_one();
}
