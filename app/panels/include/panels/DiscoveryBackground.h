// Runs one device discovery per run on a thread of its own; the library's progress
// reports reach the GUI thread through ProgressSignal. The dialog owns one.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "vyx/vyxTypes.h"

class DiscoveryBackground : public QObject {
    Q_OBJECT

public:
    DiscoveryBackground();
    // Waits for a running discovery call to return.
    ~DiscoveryBackground() override;

    // False, and nothing started, while a thread is started and not joined. A thread
    // that cannot be created throws std::system_error.
    bool start(std::int64_t timeoutMs, vyxDiscoveryCallback callback, const std::string& producerPaths);
    bool isRunning() const { return m_running.load(); }
    bool isStarted() const { return m_started; }
    // Joins the thread of the last run (waiting for it when it still runs).
    void join();

    // The progress callback handed to the library: emits a copy of the report on
    // ProgressSignal, then serves the calling thread's events for up to 100 ms.
    static void onDiscoveryProgress(vyxDiscoveryInfo* report);

private:
    static void run(DiscoveryBackground* self, std::int64_t timeoutMs, vyxDiscoveryCallback callback,
                    std::string producerPaths);

    bool m_started = false;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};
