// Waits in vyxWaitForEvent on its own thread and hands every result to a callback.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "vyx/vyxTypes.h"

class EventWaitThread {
public:
    // Receives each wait result with the event's data (null on most failures);
    // returns whether to go on waiting.
    using Callback = std::function<bool(VYX::vyxErr, void* data)>;

    // Registers the event; starts the thread only when that succeeded. An empty
    // callback is refused with std::invalid_argument.
    EventWaitThread(vyxHandle registrationHandle, std::int32_t eventType, Callback callback, std::uint64_t timeoutMs,
                    vyxModuleLevel level, vyxHandle ownerHandle);
    // Kill, join, unregister.
    ~EventWaitThread();
    EventWaitThread(const EventWaitThread&) = delete;
    EventWaitThread& operator=(const EventWaitThread&) = delete;

    // The stop sequence; the event is unregistered afterwards. Safe to call twice.
    void stop();

    bool isRegistered() const { return m_eventHandle.load() != 0; }
    // Whether the loop has ended: a callback asked it to, or the stop sequence ran.
    bool hasEnded();
    std::uint64_t eventCount() const { return m_eventCount.load(); }
    vyxHandle ownerHandle() const { return m_ownerHandle; }
    std::int32_t eventType() const { return m_eventType; }

private:
    void loop();

    std::atomic<vyxHandle> m_eventHandle{0};
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    Callback m_callback;
    std::uint64_t m_timeoutMs;
    std::atomic<std::uint64_t> m_eventCount{0};
    vyxHandle m_ownerHandle;
    std::int32_t m_eventType;
    // Lets the stop sequence see the loop end without blocking in join.
    std::mutex m_finishMutex;
    std::condition_variable m_finishCondition;
    bool m_finished = false;
};
