// The thread that reads a grabbing data stream's acquisition statistics once an interval (a second
// unless set) and emits them, until stopped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <QThread>

#include "vyx/vyxTypes.h"

class StatisticsThread : public QThread {
    Q_OBJECT

public:
    static constexpr std::uint64_t kDefaultIntervalMs = 1000;

    StatisticsThread(vyxHandle streamHandle, QObject* parent = nullptr);
    ~StatisticsThread() override;

    // For owners that want another cadence; takes effect at the next wait.
    void setIntervalMs(std::uint64_t intervalMs) { m_intervalMs.store(intervalMs); }

signals:
    void newAcquisitionStatistics(vyxAcquistionStatistics stats);

public slots:
    void stop();

protected:
    void run() override;

private:
    std::atomic<bool> m_stop{false};
    vyxHandle m_streamHandle;
    std::atomic<std::uint64_t> m_intervalMs{kDefaultIntervalMs};
    std::condition_variable m_condition;
    std::mutex m_mutex;
};
