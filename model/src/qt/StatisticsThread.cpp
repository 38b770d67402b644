#include "model/qt/StatisticsThread.h"

#include <chrono>

#include "model/VyxCalls.h"

StatisticsThread::StatisticsThread(vyxHandle streamHandle, QObject* parent)
    : QThread(parent), m_streamHandle(streamHandle) {}

StatisticsThread::~StatisticsThread() {
    stop();
    wait();
    // The thread's last look at the members ends with its release of m_mutex. wait() orders
    // that before the destruction through QThread's own lock, which ThreadSanitizer cannot see
    // once the thread has ended; taking m_mutex shows it the order.
    const std::lock_guard seen(m_mutex);
}

void StatisticsThread::stop() {
    m_stop.store(true);
    // Under the lock: a wake-up between the thread's flag test and its wait is not lost.
    std::lock_guard lock(m_mutex);
    m_condition.notify_one();
}

void StatisticsThread::run() {
    std::unique_lock lock(m_mutex);
    // A stop asked for before the thread ran is kept, not cleared.
    while (!m_stop.load()) {
        lock.unlock();
        vyxAcquistionStatistics stats{};
        VYX::vyx().getAcquisitionStatistics(m_streamHandle, &stats);
        emit newAcquisitionStatistics(stats);
        lock.lock();
        const auto interval = std::chrono::milliseconds(m_intervalMs.load());
        const auto now = std::chrono::steady_clock::now();
        const auto deadline = interval > std::chrono::steady_clock::time_point::max() - now
                                  ? std::chrono::steady_clock::time_point::max()
                                  : now + interval;
        m_condition.wait_until(lock, deadline, [this] { return m_stop.load(); });
    }
}
