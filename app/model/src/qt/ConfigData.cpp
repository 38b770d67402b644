/*
 * Keeps the settings behind one mutex, so that threads can read and change them concurrently. A
 * setter stores and announces only a value that differs from the present one.
 */
#include "model/qt/ConfigData.h"

#include <stdexcept>

ConfigData::ConfigData(QObject* parent) : QObject(parent) {}

std::uint64_t ConfigData::getImageWaitTimeout() const {
    std::lock_guard lock(m_mutex);
    return m_imageWaitTimeoutMs;
}

void ConfigData::setImageWaitTimeout(std::uint64_t milliseconds) {
    {
        std::lock_guard lock(m_mutex);
        if (m_imageWaitTimeoutMs == milliseconds) return;
        m_imageWaitTimeoutMs = milliseconds;
    }
    // Emitted after the lock's scope has ended, so a directly connected slot can call the getters.
    emit onConfigChange();
}

bool ConfigData::getStopsOnError() const {
    std::lock_guard lock(m_mutex);
    return m_stopsOnError;
}

void ConfigData::setStopsOnError(bool value) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopsOnError == value) return;
        m_stopsOnError = value;
    }
    emit onConfigChange();
}

bool ConfigData::getIgnoreImageTimeout() const {
    std::lock_guard lock(m_mutex);
    return m_ignoreImageTimeout;
}

void ConfigData::setIgnoreImageTimeout(bool value) {
    {
        std::lock_guard lock(m_mutex);
        if (m_ignoreImageTimeout == value) return;
        m_ignoreImageTimeout = value;
    }
    emit onConfigChange();
}

std::uint32_t ConfigData::getNumBuffersForStream(const QString& streamId) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_buffersPerStream.find(streamId);
    // Uses find, so asking for an unknown stream adds no entry.
    return it == m_buffersPerStream.end() ? kDefaultBuffersPerStream : it->second;
}

void ConfigData::setNumBuffersForStream(const QString& streamId, std::uint32_t count) {
    // Refused before the map is touched, so no 0 is ever stored.
    if (count == 0) {
        throw std::invalid_argument("A data stream needs at least one buffer: " + streamId.toStdString());
    }
    {
        std::lock_guard lock(m_mutex);
        // A new entry starts at 0, which no accepted count equals; the first setting is therefore
        // stored and announced even when it matches the default.
        auto& slot = m_buffersPerStream[streamId];
        if (slot == count) return;
        slot = count;
    }
    emit onConfigChange();
}
