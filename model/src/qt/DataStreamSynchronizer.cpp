/*
 * Watches several data streams and reports with each arriving frame whether all of them have
 * delivered since the last complete set. The handler subscribed to each stream stores its newest
 * frame under m_mutex and emits newSyncedImageData; takeFrame then hands each stored frame out
 * once.
 */
#include "model/EventListenerWrapper.h"
#include "model/qt/DataStreamSynchronizer.h"

#include <utility>

#include <brindle/log/log.h>

#include "model/qt/DataStreamQt.h"

DataStreamSynchronizer::DataStreamSynchronizer() : QObject(nullptr) {}

DataStreamSynchronizer::~DataStreamSynchronizer() { removeAllSyncedDataStreamListeners(); }

void DataStreamSynchronizer::createSyncedDataStreamListener(DataStreamQt* stream) {
    if (stream == nullptr) {
        BLOG_ERROR_TAG("DataStreamSynchronizer::createSyncedDataStreamListener") << "Empty data stream!";
        return;
    }
    if (m_subscriptions.count(stream) != 0) {
        BLOG_ERROR_TAG("DataStreamSynchronizer::createSyncedDataStreamListener")
            << "The stream is already on the list!";
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // Entered before subscribing, because onFrame ignores frames of a stream without an entry.
        m_received[stream] = Watched{};
    }
    m_subscriptions[stream] = stream->subscribeFrames([this, stream](const std::shared_ptr<const VYX::Frame>& frame) {
        if (!frame) return false;
        onFrame(stream, frame);
        // Claims the frame, as it is now kept here for takeFrame.
        return true;
    });
}

void DataStreamSynchronizer::onFrame(DataStreamQt* stream, const std::shared_ptr<const VYX::Frame>& frame) {
    std::shared_ptr<const VYX::Frame> replaced;
    bool complete = true;
    {
        std::lock_guard lock(m_mutex);
        const auto self = m_received.find(stream);
        // A frame that arrives while the listeners are being removed counts for nothing.
        if (self == m_received.end()) return;
        self->second.delivered = true;
        // The one it replaces goes after the lock (it may hand its buffer back).
        replaced = std::exchange(self->second.last, frame);
        // With streams A and B, the arrivals A, A, B emit false, false, true; the second A
        // replaces the first. The flags then restart, while the frames stay until taken or
        // replaced.
        for (const auto& [watched, state] : m_received) complete = complete && state.delivered;
        if (complete) {
            for (auto& entry : m_received) entry.second.delivered = false;
        }
    }
    // Outside the lock: a receiver on this thread takes the set's frames at once.
    emit newSyncedImageData(complete);
}

std::shared_ptr<const VYX::Frame> DataStreamSynchronizer::takeFrame(DataStreamQt* stream) {
    std::lock_guard lock(m_mutex);
    const auto found = m_received.find(stream);
    // The entry stays but its frame is emptied, so a second call gives null until another arrives.
    return found == m_received.end() ? nullptr : std::exchange(found->second.last, nullptr);
}

void DataStreamSynchronizer::removeAllSyncedDataStreamListeners() {
    std::map<DataStreamQt*, VYX::Subscription> subscriptions;
    subscriptions.swap(m_subscriptions);
    // Done without m_mutex, so a handler still inside onFrame can get the lock and finish.
    subscriptions.clear();
    std::map<DataStreamQt*, Watched> received;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out so that the frames are dropped after the lock is released.
        received.swap(m_received);
    }
}
