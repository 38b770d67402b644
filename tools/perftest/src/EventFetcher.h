// Listener for the events of a streaming data-stream module: drains the
// delivered frames, keeps a frame rate, prints a progress line about once a
// second and reports error and module events.
//
// EventFetcherCore holds the logic over two small views (the stream, a module's
// event data); EventFetcher is the object model's listener that feeds it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

#include "model/DataStreamInterface.h"
#include "model/Module.h"
#include "vyx/vyxTypes.h"

namespace Util {

class Interval {
public:
    Interval() : m_start(std::chrono::steady_clock::now()) {}
    virtual ~Interval() = default;
    // Whole milliseconds since the start or the last restart.
    std::int64_t elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    }
    void restart() { m_start = std::chrono::steady_clock::now(); }
    // For tests: pretend the interval began `ms` earlier.
    void shiftBack(std::chrono::milliseconds ms) { m_start -= ms; }

private:
    std::chrono::steady_clock::time_point m_start;
};

bool containsIgnoreCase(const std::string& text, const std::string& part);
bool nameContainsDiz(const std::string& text);

// One delivered frame of a stream, as far as the fetcher reads it.
struct FrameView {
    std::int64_t frameId = 0;
    VYX::vyxImageInfo imageInfo{};
};

// The stream an image event came from.
class StreamAccess {
public:
    virtual ~StreamAccess() = default;
    // Takes the oldest delivered frame; empty when none is left.
    virtual std::optional<FrameView> nextFrame() = 0;
    virtual vyxAcquistionStatistics statistics() = 0;
    // Hands the frame last taken back; may throw std::exception.
    virtual void releaseFrame() = 0;
};

// A module's stored event data.
struct EventDataView {
    std::uint64_t id = 0;
    const void* payload = nullptr;
    std::uint64_t size = 0;
};

inline constexpr std::uint64_t kStreamCountersEventId = 0x3B1B1732;
inline constexpr std::uint64_t kStreamErrorEventId = 0x2D1064C5;
inline constexpr std::uint64_t kErrorEventPayloadSize = 1028;

class EventFetcherCore {
public:
    explicit EventFetcherCore(std::ostream& out = std::cout) : m_out(out) {}
    virtual ~EventFetcherCore() = default;

    void onImageEvent(StreamAccess& stream);
    // `data` is empty when reading the event data failed with `failure`.
    void onErrorEvent(const std::optional<EventDataView>& data, const std::string& failure = {});
    void onModuleEvent(const std::optional<EventDataView>& data, const std::string& failure = {});

    double framesPerSecond() const { return m_framesPerSecond; }
    // Frames drained since construction, and the byte size of the last one;
    // read from other threads while images arrive.
    std::uint64_t framesReceived() const { return m_framesReceived.load(); }
    std::uint64_t lastFrameBytes() const { return m_lastFrameBytes.load(); }
    // For tests: let the timers run ahead.
    void advanceTimers(std::chrono::milliseconds ms) {
        m_printTimer.shiftBack(ms);
        m_rateTimer.shiftBack(ms);
    }

    // Shared by every fetcher of the process.
    static std::uint32_t lastDropped();
    static void resetLastDropped();

private:
    std::ostream& m_out;
    Interval m_printTimer;
    double m_framesPerSecond = 0.0;
    double m_imageCount = 0.0;
    Interval m_rateTimer;
    std::atomic<std::uint64_t> m_framesReceived{0};
    std::atomic<std::uint64_t> m_lastFrameBytes{0};
};

// Registered on a data stream for the image (0), module (2) and error (1) events.
class EventFetcher : public VYX::IEventListener {
public:
    explicit EventFetcher(std::ostream& out = std::cout) : m_core(out) {}
    void onEvent(VYX::vyxEventType type, VYX::ModuleInterface* module, VYX::CallbackUserData* userData) override;
    EventFetcherCore& core() { return m_core; }

private:
    EventFetcherCore m_core;
};

}  // namespace Util
