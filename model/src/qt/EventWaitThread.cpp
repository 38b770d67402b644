#include "model/qt/EventWaitThread.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include "model/VyxCalls.h"

namespace {
// How long the stop sequence waits for the loop before it kills the event again: a
// kill that lands just before the thread enters its next wait is not remembered by
// every producer.
constexpr auto kKillRepeat = std::chrono::milliseconds(20);
}  // namespace

EventWaitThread::EventWaitThread(vyxHandle registrationHandle, std::int32_t eventType, Callback callback,
                                 std::uint64_t timeoutMs, vyxModuleLevel level, vyxHandle ownerHandle)
    : m_callback(std::move(callback)), m_timeoutMs(timeoutMs), m_ownerHandle(ownerHandle), m_eventType(eventType) {
    if (!m_callback) throw std::invalid_argument("An event wait thread needs a callback.");
    vyxHandle event = 0;
    if (VYX::vyx().registerEvent(registrationHandle, static_cast<std::uint32_t>(eventType), &event, level) != 0 ||
        event == 0) {
        return;
    }
    m_eventHandle.store(event);
    // Set before the thread exists, so a stop that comes before the loop's first
    // step is never overwritten by it.
    m_running.store(true);
    try {
        m_thread = std::thread(&EventWaitThread::loop, this);
    } catch (...) {
        m_running.store(false);
        VYX::vyx().unregisterEvent(event);
        m_eventHandle.store(0);
        throw;
    }
}

EventWaitThread::~EventWaitThread() { stop(); }

void EventWaitThread::loop() {
    m_eventCount.store(0);
    bool goOn = true;
    while (m_running.load() && goOn && m_eventHandle.load() != 0) {
        void* data = nullptr;
        const VYX::vyxErr result = VYX::vyx().waitForEvent(m_eventHandle.load(), m_timeoutMs, &data);
        goOn = m_callback(result, data);
        if (result == 0) {
            ++m_eventCount;
            continue;
        }
        if (result == VYX::Aborted || !m_running.load()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::lock_guard lock(m_finishMutex);
    m_finished = true;
    m_finishCondition.notify_all();
}

bool EventWaitThread::hasEnded() {
    std::lock_guard lock(m_finishMutex);
    return m_finished;
}

void EventWaitThread::stop() {
    m_running.store(false);
    const vyxHandle event = m_eventHandle.load();
    if (event == 0) return;
    if (m_thread.joinable()) {
        std::unique_lock lock(m_finishMutex);
        while (!m_finished) {
            VYX::vyx().eventKill(event);
            m_finishCondition.wait_for(lock, kKillRepeat);
        }
        lock.unlock();
        m_thread.join();
    }
    VYX::vyx().unregisterEvent(event);
    m_eventHandle.store(0);
}
