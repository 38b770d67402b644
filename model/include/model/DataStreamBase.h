// The part every data stream shares: its module, state and the queue of frames to pull.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "model/DataStreamInterface.h"
#include "model/Frame.h"
#include "model/Module.h"

namespace VYX {

class DataStreamBase : public DataStreamInterface {
public:
    DataStreamBase(const vyxDataStreamInfo& info, vyxHandle deviceHandle);

    void registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                       CallbackUserData* userData) override;
    void unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) override;
    void getEventData(vyxEventType type, EventRecord** dataOut) override;
    vyxModuleLevel getLevel() override;
    std::string getName() override;
    std::shared_ptr<FeatureManagerInterface> getFeatureManager() override;
    vyxHandle nativeHandle() override;

    bool isOpen() override;
    void setStreamParameter(std::uint64_t value) override;
    std::shared_ptr<Frame> getNextFrame() override;
    void start() override;
    void stop() override;
    std::uint32_t getState() override;
    vyxAcquistionStatistics getStatistics() override;

    // Not supported unless a stream class says otherwise.
    virtual std::uint64_t getStreamParameter();
    virtual std::uint32_t getBufferCount() = 0;
    virtual std::uint64_t getBufferSize() = 0;
    virtual void onStartAcquisition() = 0;
    virtual void onStopAcquisition() = 0;

    const vyxDataStreamInfo& streamInfo() const { return m_info; }
    vyxHandle deviceHandle() const { return m_deviceHandle; }
    std::uint32_t openedBufferCount() const { return m_openedBufferCount; }

protected:
    void setState(std::uint32_t state) { m_state = state; }
    // Appends at the back of the queue under the queue lock.
    void pushFrame(std::shared_ptr<Frame> frame);

    // Written by whichever thread opens, starts, stops or closes (an event handler may close);
    // read from any.
    std::atomic<std::uint32_t> m_state{0};
    std::mutex m_queueMutex;
    std::deque<std::shared_ptr<Frame>> m_queue;
    Module m_module;
    vyxHandle m_deviceHandle;
    std::uint32_t m_openedBufferCount = 0;
    vyxDataStreamInfo m_info;
};

}  // namespace VYX
