// The threads a grabbing data stream owns: the grab thread and the statistics thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include <QString>
#include <QThread>

#include "model/Frame.h"
#include "model/qt/ModuleQt.h"
#include "vyx/vyxTypes.h"

class ConfigData;
class DataStreamQt;

// A frame whose buffer the grab thread already handed back: a deep copy that the
// receiver owns and must not hand back again.
class ReleasedRawFrame : public VYX::RawFrame {
public:
    // Takes over `copy`, an owning clone.
    explicit ReleasedRawFrame(VYX::Frame* copy);
    ~ReleasedRawFrame() override;

    vyxImageInfo getImageInfo() override { return m_copy->getImageInfo(); }
    std::uint64_t getSize() override { return m_copy->getSize(); }
    const std::uint8_t* getData() const override { return m_copy->getData(); }
    std::uint8_t* getData() override { return m_copy->getData(); }
    bool isEmpty() override { return m_copy->isEmpty(); }
    std::uint64_t getFrameId() override { return m_copy->getFrameId(); }
    std::uint64_t getTimestamp() override { return m_copy->getTimestamp(); }
    VYX::Frame* clone() override { return m_copy->clone(); }
    VYX::vyxNewBufferEventData* getBufferEventData() override { return m_copy->getBufferEventData(); }

private:
    VYX::Frame* m_copy;
};

class GrabThread : public QThread {
    Q_OBJECT

public:
    // `parent` must be the stream's DataStreamQt.
    GrabThread(vyxHandle streamHandle, std::shared_ptr<ConfigData> settings, QObject* parent);
    ~GrabThread() override;

    void setSnapMode(bool snap);
    // Ends the image wait (kill, join, unregister): no frame is emitted afterwards.
    void stopWaiting();
    bool emitNextPendingFrame();
    std::size_t pendingFrameCount();
    bool isEventRegistered();

    bool handleGrabError(VYX::vyxErr error);

signals:
    void setGrabError(VYX::vyxErr error, QString descr, bool stopGrabbing);
    void packetResendStatus(unsigned char status);
    void disableFilterDriver();
    void newImageData(VYX::Frame* frame);
    void sendImageDataToBuffer(VYX::vyxNewBufferEventData* image);
    void sendRealSizeOnly(unsigned long realHeight, unsigned long realWidth);

public slots:
    void stop();

protected:
    void run() override;
    virtual bool handleNewRawImage(VYX::vyxNewBufferEventData* data);

private:
    void releaseBuffer(VYX::vyxNewBufferEventData* data);

    std::atomic<bool> m_gotSnapImage{false};
    std::atomic<bool> m_snapMode{false};
    std::atomic<bool> m_stopRequested{false};
    std::condition_variable m_stopCondition;
    std::mutex m_mutex;
    std::shared_ptr<ConfigData> m_settings;
    std::unique_ptr<EventWaitThread> m_eventWaitThread;
    std::mutex m_waitThreadMutex;
    std::deque<std::unique_ptr<VYX::Frame>> m_pendingFrames;
    vyxHandle m_streamHandle;
    vyxHandle m_deviceHandle;
};

namespace Marlo {

class GrabThreadFactory {
public:
    explicit GrabThreadFactory(DataStreamQt* stream) : m_stream(stream) {}
    virtual ~GrabThreadFactory() = default;
    virtual GrabThread* create();

private:
    DataStreamQt* m_stream;
};

}  // namespace Marlo

class StatisticsThread : public QThread {
    Q_OBJECT

public:
    static constexpr std::uint64_t kDefaultIntervalMs = 1000;

    StatisticsThread(vyxHandle streamHandle, QObject* parent = nullptr);
    ~StatisticsThread() override;

    // For owners that want another cadence; takes effect at the next wait.
    void setIntervalMs(std::uint64_t intervalMs) { m_intervalMs.store(intervalMs); }

signals:
    void newAcquisitionStatistics(vyxAcquistionStatistics stats);

public slots:
    void stop();

protected:
    void run() override;

private:
    std::atomic<bool> m_stop{false};
    vyxHandle m_streamHandle;
    std::atomic<std::uint64_t> m_intervalMs{kDefaultIntervalMs};
    std::condition_variable m_condition;
    std::mutex m_mutex;
};
