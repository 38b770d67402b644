/*
 * Reports when all watched streams have delivered a frame. Each stream has a listener and a flag;
 * a frame sets its stream's flag, and the signal carries false until all flags are set, then true,
 * after which they are cleared for the next round. With streams A and B, the frames A, A, B give
 * false, false, true.
 */
#include "model/EventListenerWrapper.h"
#include "model/qt/DataStreamSynchronizer.h"

#include <brindle/log/log.h>

#include "model/qt/DataStreamQt.h"

DataStreamSynchronizer::DataStreamSynchronizer() : QObject(nullptr) {}

DataStreamSynchronizer::~DataStreamSynchronizer() = default;

void DataStreamSynchronizer::createSyncedDataStreamListener(DataStreamQt* stream) {
    if (stream == nullptr) {
        BLOG_ERROR_TAG("DataStreamSynchronizer::createSyncedDataStreamListener") << "Empty data stream!";
        return;
    }
    auto* face = static_cast<VYX::DataStreamInterface*>(stream);
    if (m_listeners.count(face) != 0) {
        BLOG_ERROR_TAG("DataStreamSynchronizer::createSyncedDataStreamListener") << "The stream is already on the list!";
        return;
    }
    {
        // The flag must exist before the listener can fire, or onFrame would drop the first frame.
        std::lock_guard lock(m_mutex);
        m_received[stream] = false;
    }
    auto listener = std::make_shared<VYX::EventListenerWrapper>(
        face, VYX::VYX_EVT_NEWIMAGEDATA,
        [this, stream](VYX::vyxEventType, VYX::ModuleInterface* module, VYX::CallbackUserData*) {
            onFrame(stream, module);
        });
    if (!listener->isRegistered()) listener->registerListener();
    m_listeners[face] = std::move(listener);
}

void DataStreamSynchronizer::onFrame(DataStreamQt* stream, VYX::ModuleInterface* module) {
    // Also drops a null module, for which the cast gives null.
    if (dynamic_cast<VYX::DataStreamInterface*>(module) == nullptr) return;
    std::lock_guard lock(m_mutex);
    const auto self = m_received.find(stream);
    // A frame that arrives while the listeners are being removed counts for nothing.
    if (self == m_received.end()) return;
    self->second = true;
    for (const auto& [watched, delivered] : m_received) {
        if (!delivered) {
            emit newSyncedImageData(false);
            return;
        }
    }
    emit newSyncedImageData(true);
    for (auto& entry : m_received) entry.second = false;
}

void DataStreamSynchronizer::removeAllSyncedDataStreamListeners() {
    // Runs before m_mutex is taken, so a callback in progress can still get the lock in onFrame
    // and finish.
    for (auto& [face, listener] : m_listeners) {
        if (listener->isRegistered()) listener->unregisterListener();
    }
    std::lock_guard lock(m_mutex);
    m_listeners.clear();
    m_received.clear();
}
