// The thread a grabbing data stream waits for its images on: it hands on each raw frame, keeps the
// later images of a snap as copies, and stops on a lost camera or, as set, on an image time-out.
// Each frame goes to one handler, which owns it from then on: a live one hands its buffer back
// when its last holder lets go, so a frame nobody takes goes back at once. Holders never keep
// every buffer: past the lending limit a frame goes on as a copy and its buffer back at once,
// so however many views, plots and records keep frames the camera has buffers to fill.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <QString>
#include <QThread>

#include "model/BaseImageContainer.h"
#include "model/Frame.h"
#include "model/qt/GrabbedFrameReceiver.h"
#include "model/qt/ModuleQt.h"
#include "vyx/vyxTypes.h"

class ConfigData;
class DataStreamQt;
class FrameReleaser;

class GrabThread : public QThread {
    Q_OBJECT

public:
    // `parent` must be the stream's DataStreamQt.
    GrabThread(vyxHandle streamHandle, std::shared_ptr<ConfigData> settings, QObject* parent);
    ~GrabThread() override;

    // Both set before the start. The hand-back of the stream's opening that live frames use;
    // without one, frames hand their buffers straight back to the library.
    void setFrameReleaser(std::shared_ptr<FrameReleaser> releaser);
    // Where every frame goes (not owned; it outlives the thread). The stream owns what it is
    // given and may queue it for getNextFrame.
    void setFrameReceiver(GrabbedFrameReceiver* receiver) { m_receiver = receiver; }
    // Before the start: at most `frames` live frames are held at once (no limit by default).
    void setLendLimit(std::size_t frames) { m_lendLimit = frames; }
    // How many of a stream's `buffers` its holders may keep: the camera keeps half of them
    // to fill, at least one.
    static std::size_t lendableBuffers(std::uint32_t buffers);
    void setSnapMode(bool snap);
    // Ends the image wait (kill, join, unregister): no frame is handed on afterwards.
    void stopWaiting();
    // Hands on the oldest later image of a snap; false when none is kept.
    bool emitNextPendingFrame();
    std::size_t pendingFrameCount();
    bool isEventRegistered();

    bool handleGrabError(VYX::vyxErr error);

signals:
    void setGrabError(VYX::vyxErr error, QString descr, bool stopGrabbing);
    void packetResendStatus(unsigned char status);
    void disableFilterDriver();
    void sendRealSizeOnly(unsigned long realHeight, unsigned long realWidth);

public slots:
    void stop();

protected:
    void run() override;
    virtual bool handleNewRawImage(VYX::vyxNewBufferEventData* data);

private:
    void handOver(std::shared_ptr<VYX::Frame> frame);
    // Hands on a copy of the image in `data` and gives the buffer back at once.
    void handOverCopy(VYX::vyxNewBufferEventData* data);

    std::atomic<bool> m_gotSnapImage{false};
    std::atomic<bool> m_snapMode{false};
    std::atomic<bool> m_stopRequested{false};
    std::condition_variable m_stopCondition;
    std::mutex m_mutex;
    std::shared_ptr<ConfigData> m_settings;
    std::unique_ptr<EventWaitThread> m_eventWaitThread;
    std::mutex m_waitThreadMutex;
    std::deque<std::unique_ptr<VYX::Frame>> m_pendingFrames;
    std::shared_ptr<FrameReleaser> m_releaser;
    std::size_t m_lendLimit = static_cast<std::size_t>(-1);
    bool m_toldCopying = false;  // grab thread only
    GrabbedFrameReceiver* m_receiver = nullptr;
    vyxHandle m_streamHandle;
    vyxHandle m_deviceHandle;
};
