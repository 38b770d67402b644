// The program settings the Qt side of the object model reads.
//
// Only the values the streams and grab threads need, kept in memory; the
// application's settings file sits on top of this class and fills it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include <QObject>
#include <QString>

class ConfigData : public QObject {
    Q_OBJECT

public:
    static constexpr std::uint32_t kDefaultBuffersPerStream = 5;
    static constexpr std::uint64_t kDefaultImageWaitTimeoutMs = 30000;

    explicit ConfigData(QObject* parent = nullptr);

    // Key `Image_Wait_Timeout_Milliseconds`.
    std::uint64_t getImageWaitTimeout() const;
    void setImageWaitTimeout(std::uint64_t milliseconds);
    // Key `Stops_On_Error`.
    bool getStopsOnError() const;
    void setStopsOnError(bool value);
    // Key `Ignore_Image_Timeout`.
    bool getIgnoreImageTimeout() const;
    void setIgnoreImageTimeout(bool value);
    // Buffers of one stream, by stream ID; the default for a stream without a value.
    std::uint32_t getNumBuffersForStream(const QString& streamId) const;
    // Zero buffers cannot acquire anything: refused with std::invalid_argument.
    void setNumBuffersForStream(const QString& streamId, std::uint32_t count);

signals:
    void onConfigChange();

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_imageWaitTimeoutMs = kDefaultImageWaitTimeoutMs;
    bool m_stopsOnError = false;
    bool m_ignoreImageTimeout = false;
    std::map<QString, std::uint32_t> m_buffersPerStream;
};
