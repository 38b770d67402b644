/*
 * Runs one device discovery on its own thread and passes progress reports on through a
 * process-wide signal object. start() launches run(), which blocks in discoverDevices() and clears
 * m_running at the end. m_started stays set until join(), so a finished discovery must be joined
 * before the next start() succeeds.
 */
#include "panels/DiscoveryBackground.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <exception>
#include <memory>

#include <brindle/log/log.h>

#include "model/VyxCalls.h"
#include "panels/ProgressSignal.h"

struct ProgressSignalHolder {
    ProgressSignal signal;
};

namespace {
// Made before the application object exists, as every dialog connects to it.
ProgressSignalHolder g_progressSignal;
}  // namespace

ProgressSignal& ProgressSignal::instance() { return g_progressSignal.signal; }

DiscoveryBackground::DiscoveryBackground() = default;

DiscoveryBackground::~DiscoveryBackground() {
    // Destroying a std::thread that is still joinable ends the program, so the destructor waits
    // for the discovery.
    if (m_started) join();
}

bool DiscoveryBackground::start(std::int64_t timeoutMs, vyxDiscoveryCallback callback,
                                const std::string& producerPaths) {
    if (m_started) return false;
    // Set before the thread exists; set afterwards, it could overwrite the false that a quick
    // run() has already stored.
    m_running.store(true);
    m_started = true;
    try {
        m_thread = std::thread(&DiscoveryBackground::run, this, timeoutMs, callback, producerPaths);
    } catch (...) {
        // No thread was made, so both flags go back and start() can be tried again.
        m_running.store(false);
        m_started = false;
        throw;
    }
    return true;
}

void DiscoveryBackground::join() {
    if (m_thread.joinable()) m_thread.join();
    m_started = false;
}

// producerPaths is taken by value because the thread may outlive the caller's string. An exception
// leaving a thread function would end the program, so both kinds are caught and logged here.
void DiscoveryBackground::run(DiscoveryBackground* self, std::int64_t timeoutMs, vyxDiscoveryCallback callback,
                              std::string producerPaths) {
    constexpr const char* kTag = "DiscoveryBackground::run";
    // The record is large; it lives on the heap, not on this thread's stack.
    auto report = std::make_unique<vyxDiscoveryInfo>();
    std::string failure;
    bool threw = false;
    try {
        const VYX::vyxErr result = VYX::vyx().discoverDevices(report.get(), static_cast<std::uint64_t>(timeoutMs),
                                                              callback, producerPaths.c_str(), false);
        if (result != 0) BLOG_ERROR_TAG(kTag) << "Background discovery did not succeed!";
    } catch (const std::exception& e) {
        threw = true;
        failure = e.what();
    } catch (...) {
        threw = true;
        failure = "Unknown Exception";
    }
    self->m_running.exchange(false);
    if (threw) BLOG_ERROR_TAG(kTag) << "Discover devices failed with an exception! Error: " << failure;
}

void DiscoveryBackground::onDiscoveryProgress(vyxDiscoveryInfo* report) {
    if (report == nullptr) return;
    emit ProgressSignal::instance().sendUpdateProgress(0, *report);
    // Handles the calling thread's pending events, for at most about 100 ms, before returning to
    // the caller.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}
