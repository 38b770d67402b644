#include "model/DataStreamBase.h"

#include <cstring>
#include <exception>

namespace VYX {
namespace {

std::string streamIdOf(const vyxDataStreamInfo& info) {
    return std::string(info.streamId, strnlen(info.streamId, sizeof(info.streamId)));
}

}  // namespace

DataStreamBase::DataStreamBase(const vyxDataStreamInfo& info, vyxHandle deviceHandle)
    : m_module(VYX_STREAM_MODULE, streamIdOf(info)), m_deviceHandle(deviceHandle), m_info(info) {
    m_info.streamId[sizeof(m_info.streamId) - 1] = '\0';
    m_info.streamName[sizeof(m_info.streamName) - 1] = '\0';
}

void DataStreamBase::registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                                   CallbackUserData* userData) {
    m_module.registerEvent(type, std::move(listener), userData);
}
void DataStreamBase::unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) {
    m_module.unregisterEvent(type, std::move(listener));
}
void DataStreamBase::getEventData(vyxEventType type, EventRecord** dataOut) { m_module.getEventData(type, dataOut); }
vyxModuleLevel DataStreamBase::getLevel() { return m_module.getLevel(); }
std::string DataStreamBase::getName() { return m_module.getName(); }
std::shared_ptr<FeatureManagerInterface> DataStreamBase::getFeatureManager() { return m_module.getFeatureManager(); }
vyxHandle DataStreamBase::nativeHandle() { return m_module.nativeHandle(); }

bool DataStreamBase::isOpen() { return nativeHandle() != 0; }

void DataStreamBase::setStreamParameter(std::uint64_t) { throwNotImplemented(); }
std::uint64_t DataStreamBase::getStreamParameter() { throwNotImplemented(); }

std::shared_ptr<Frame> DataStreamBase::getNextFrame() {
    std::lock_guard lock(m_queueMutex);
    if (m_queue.empty()) return {};
    auto frame = std::move(m_queue.front());
    m_queue.pop_front();
    return frame;
}

void DataStreamBase::pushFrame(std::shared_ptr<Frame> frame) {
    std::deque<std::shared_ptr<Frame>> dropped;
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(std::move(frame));
        // Frames nobody takes must not hold every buffer, or the camera has none left to
        // fill and the stream stalls for the next consumer: the oldest go back first.
        const std::size_t limit = m_openedBufferCount > 1 ? m_openedBufferCount - 1 : 0;
        while (limit > 0 && m_queue.size() > limit) {
            dropped.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
    }
    // Dropped outside the lock: a frame may hand its buffer back to this stream.
    dropped.clear();
}

void DataStreamBase::start() { onStartAcquisition(); }

void DataStreamBase::stop() {
    const auto emptyQueue = [this] {
        std::deque<std::shared_ptr<Frame>> dropped;
        {
            std::lock_guard lock(m_queueMutex);
            dropped.swap(m_queue);
        }
        // Dropped outside the lock: a frame may hand its buffer back to this stream.
        dropped.clear();
    };
    emptyQueue();
    // The handlers queue frames until the hook has stopped them: a frame left queued then
    // would point into buffers the stream frees when it closes, so the queue is emptied again.
    std::exception_ptr failure;
    try {
        onStopAcquisition();
    } catch (...) {
        failure = std::current_exception();
    }
    emptyQueue();
    if (failure) std::rethrow_exception(failure);
}

std::uint32_t DataStreamBase::getState() { return m_state; }

vyxAcquistionStatistics DataStreamBase::getStatistics() { return vyxAcquistionStatistics{}; }

}  // namespace VYX
