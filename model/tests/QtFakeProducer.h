// Scripted events, buffers and statistics below the Qt wrappers.
//
// Builds on fake::FakeVyx (devices, features, calls log) and adds what the grab
// path needs: registered events with a queue each, streams with a fixed set of
// buffers, and a strict account of every buffer handed out and given back.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>

#include <brindle/log/log.h>

#include "FakeVyx.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"

namespace qtfake {

// The offscreen application every test needs for pixmaps and event loops.
inline void ensureApp() {
    // Qt allows one application object per process, so later calls must leave the first one in
    // place.
    if (QCoreApplication::instance() != nullptr) return;
    // Must precede the constructor, which picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because QGuiApplication keeps a reference to argc and uses argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "model_qt_test";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

constexpr std::uint32_t kMono8 = 0x01080001;
constexpr std::uint32_t kBayerRG8 = 0x01080009;

class Producer {
public:
    struct Buffer {
        // Held by pointer so that its address stays the same when the vector moves its elements.
        // That address is what waitForEvent hands out and what releaseImage compares.
        std::unique_ptr<VYX::vyxNewBufferEventData> record;
        bool outstanding = false;  // delivered and not given back
    };
    struct Stream {
        std::vector<Buffer> buffers;
        std::uint64_t nextFrameId = 0;
        std::uint32_t pixelFormat = kMono8;
    };
    struct Event {
        vyxHandle module = 0;
        std::int32_t type = 0;
        bool killed = false;
        // Each item is the result waitForEvent returns and the data pointer that goes with it;
        // fail() queues a null pointer.
        std::deque<std::pair<VYX::vyxErr, void*>> queue;
        int waiters = 0;  // threads inside waitForEvent on it
    };

    explicit Producer(std::uint32_t streams = 2) {
        fake.streamCount = streams;
        // The fake member is already constructed, so this copies its table, and calls not replaced
        // below keep its behaviour.
        VYX::VyxCalls c = VYX::vyx();
        c.getDeviceDataStreamInfo = [](vyxHandle device, std::uint32_t index, vyxDataStreamInfo* info) -> vyxErr {
            // Bounded by streamCount, so unlike in the plain fake index 1 succeeds when there are
            // two streams. The device handle is part of the names: 0x1234 gives "DS0_4660".
            if (index >= P().fake.streamCount) return VYX::InvalidParameter;
            std::snprintf(info->streamId, sizeof(info->streamId), "DS%u_%llu", index,
                          static_cast<unsigned long long>(device));
            std::snprintf(info->streamName, sizeof(info->streamName), "Stream%u_%llu", index,
                          static_cast<unsigned long long>(device));
            info->streamIndex = index;
            return 0;
        };
        c.createDataStream = [](vyxHandle, std::uint32_t index, vyxHandle* handle, std::uint32_t count,
                                std::uint64_t) -> vyxErr {
            auto& p = P();
            // Logged before p.mutex is taken, so the two locks are not nested. The entry leaves
            // out the buffer size, and createStreamResult is not consulted.
            p.fake.log("createStream " + std::to_string(index) + " " + std::to_string(count));
            std::lock_guard lock(p.mutex);
            const vyxHandle h = 0x5000 + index;
            Stream& s = p.streams[h];
            // Creating an open stream again drops its old records, but the frame counter and pixel
            // format carry on. After a close they start afresh.
            s.buffers.clear();
            for (std::uint32_t i = 0; i < count; ++i) {
                Buffer b;
                b.record = std::make_unique<VYX::vyxNewBufferEventData>();
                b.record->moduleHandle = h;
                // 8 bytes fit the 4 by 2 image that deliver() announces by default at one byte per
                // pixel. The allocation stays this size whatever dimensions a test passes.
                b.record->dataSize = 4 * 2;
                b.record->data = std::malloc(b.record->dataSize);
                std::memset(b.record->data, 0x40, b.record->dataSize);
                s.buffers.push_back(std::move(b));
            }
            *handle = h;
            return 0;
        };
        c.closeDataStream = [](vyxHandle h) -> vyxErr {
            auto& p = P();
            p.fake.log("closeStream");
            std::lock_guard lock(p.mutex);
            auto it = p.streams.find(h);
            if (it != p.streams.end()) {
                for (auto& b : it->second.buffers) {
                    // Given back with the stream: no longer owed.
                    if (b.outstanding) ++p.revokedWithStream;
                    b.outstanding = false;
                    // The record outlives its stream, so a pointer still held by the code under
                    // test stays valid, and releasing it late is counted as foreign.
                    p.retired.push_back(std::move(b.record));
                }
                p.streams.erase(it);
            }
            return 0;
        };
        c.releaseImage = [](vyxHandle, VYX::vyxNewBufferEventData* record) -> vyxErr {
            auto& p = P();
            std::lock_guard lock(p.mutex);
            // Searches all open streams by record address and ignores the handle passed in, so a
            // release through the wrong stream still finds its buffer.
            for (auto& [h, s] : p.streams) {
                for (auto& b : s.buffers) {
                    if (b.record.get() != record) continue;
                    // A second release also returns success; doubleReleases is the only sign of
                    // it, so tests have to check that counter.
                    if (!b.outstanding) {
                        ++p.doubleReleases;
                    } else {
                        b.outstanding = false;
                        ++p.releases;
                    }
                    p.changed.notify_all();
                    return 0;
                }
            }
            // Reached by a null record, or one whose stream has been closed.
            ++p.foreignReleases;
            return VYX::InvalidParameter;
        };
        c.registerEvent = [](vyxHandle module, std::uint32_t type, vyxHandle* event, vyxModuleLevel level) -> vyxErr {
            auto& p = P();
            std::lock_guard lock(p.mutex);
            // Logged before the scripted result is applied, so failed attempts are visible as
            // well.
            p.eventLog.push_back("register " + std::to_string(type) + " level " + std::to_string(level));
            if (p.registerResult != 0) return p.registerResult;
            // Numbers are not reused, so a stale handle cannot reach an event registered later.
            const vyxHandle h = p.nextEvent++;
            p.events[h].module = module;
            p.events[h].type = static_cast<std::int32_t>(type);
            *event = h;
            return 0;
        };
        c.unregisterEvent = [](vyxHandle event) -> vyxErr {
            auto& p = P();
            std::lock_guard lock(p.mutex);
            p.eventLog.push_back("unregister");
            p.events.erase(event);
            return 0;
        };
        c.eventKill = [](vyxHandle event) -> vyxErr {
            auto& p = P();
            std::lock_guard lock(p.mutex);
            auto it = p.events.find(event);
            if (it == p.events.end()) return VYX::InvalidHandle;
            // Repeated kills add no further log entry, though each still wakes the waiters.
            if (!it->second.killed) p.eventLog.push_back("kill");
            it->second.killed = true;
            p.changed.notify_all();
            return 0;
        };
        c.waitForEvent = [](vyxHandle event, std::uint64_t timeoutMs, void** data) -> vyxErr {
            auto& p = P();
            std::unique_lock lock(p.mutex);
            // Looks the event up on each wake-up, because unregisterEvent may erase it while the
            // wait has released the lock. An iterator kept from before the wait could dangle.
            auto ready = [&] {
                auto it = p.events.find(event);
                return it == p.events.end() || it->second.killed || !it->second.queue.empty();
            };
            ++p.waiting;
            if (auto waited = p.events.find(event); waited != p.events.end()) ++waited->second.waiters;
            p.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
            --p.waiting;
            auto it = p.events.find(event);
            if (it != p.events.end()) --it->second.waiters;
            if (it == p.events.end()) return VYX::InvalidHandle;
            // Checked before the queue: once killed, an event hands out nothing more, and images
            // still queued on it stay outstanding until their stream closes.
            if (it->second.killed) {
                p.eventLog.push_back("aborted");
                return VYX::Aborted;
            }
            // Only a real expiry raises timeouts. A Timeout queued through fail() is returned
            // further down and is not counted.
            if (it->second.queue.empty()) {
                ++p.timeouts;
                return VYX::Timeout;
            }
            auto [result, payload] = it->second.queue.front();
            it->second.queue.pop_front();
            *data = payload;
            return result;
        };
        c.getAcquisitionStatistics = [](vyxHandle, vyxAcquistionStatistics* stats) -> vyxErr {
            auto& p = P();
            std::lock_guard lock(p.mutex);
            *stats = vyxAcquistionStatistics{};
            // Counts reads, not images: successive calls give 1, 2, 3, so a test can tell a fresh
            // reading from an old one.
            stats->numDelivered = ++p.statisticsReads;
            return 0;
        };
        c.cleanupStitchImages = []() -> vyxErr { return 0; };
        c.isUsingTavrinTL = [](vyxHandle, bool* tavrin) -> vyxErr {
            *tavrin = P().tavrin;
            return 0;
        };
        // Installed only once the table is complete. No call may arrive before current() is set on
        // the next line, since the lambdas go through P().
        m_scope = std::make_unique<VYX::ScopedVyxCalls>(c);
        current() = this;
    }
    ~Producer() {
        // The table goes first, so that no new call reaches these lambdas once current() is null.
        // Threads still inside one must have finished by now.
        m_scope.reset();
        current() = nullptr;
        std::lock_guard lock(mutex);
        for (auto& [h, s] : streams) {
            for (auto& b : s.buffers) retired.push_back(std::move(b.record));
        }
    }

    // Holds one producer at a time. The destructor sets it to null instead of restoring an earlier
    // one, so producers must not be nested.
    static Producer*& current() {
        static Producer* instance = nullptr;
        return instance;
    }
    static Producer& P() { return *current(); }

    // Hands the next free buffer of the stream to its new-image event; false when
    // every buffer is out or nobody waits for the stream's images.
    bool deliver(vyxHandle stream, std::uint32_t width = 4, std::uint32_t height = 2) {
        std::lock_guard lock(mutex);
        auto s = streams.find(stream);
        if (s == streams.end()) return false;
        Event* event = nullptr;
        // Without a break the last match wins. Handles ascend in the map, so that is the most
        // recently registered live event.
        for (auto& [h, e] : events) {
            if (e.module == stream && e.type == 0 && !e.killed) event = &e;
        }
        // A live event is enough; no thread needs to be waiting yet, as the image stays queued
        // until one asks.
        if (event == nullptr) return false;
        // Takes the lowest free index, so a buffer given back early is reused before later ones.
        for (auto& b : s->second.buffers) {
            if (b.outstanding) continue;
            b.outstanding = true;
            // The number advances only on a real delivery, so a refused one leaves no gap in the
            // frame ids.
            b.record->frameId = s->second.nextFrameId++;
            b.record->timestampMs = b.record->frameId;
            b.record->imageInfo = VYX::vyxImageInfo{width, height, width, 1, s->second.pixelFormat};
            ++deliveries;
            event->queue.emplace_back(0, b.record.get());
            changed.notify_all();
            return true;
        }
        return false;
    }
    // Scripts a wait result without data on every event of the module.
    void fail(vyxHandle module, VYX::vyxErr result) {
        std::lock_guard lock(mutex);
        for (auto& [h, e] : events) {
            // Goes behind images already queued, so those are handed out before the failure is
            // seen.
            if (e.module == module) e.queue.emplace_back(result, nullptr);
        }
        changed.notify_all();
    }
    // Includes images still queued that no thread has picked up. An unknown or closed stream gives
    // 0.
    std::size_t outstanding(vyxHandle stream) {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        auto s = streams.find(stream);
        if (s != streams.end()) {
            for (auto& b : s->second.buffers) n += b.outstanding;
        }
        return n;
    }
    // Waits (bounded) until pred holds under the producer's lock.
    // Polls as well: not every change the tests wait for notifies.
    template <typename Pred>
    bool waitFor(Pred pred, int ms = 5000) {
        // The predicate runs with the mutex held, so it must read the fields directly:
        // outstanding(), liveEvents() and the other locking methods would lock it a second time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::unique_lock lock(mutex);
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            changed.wait_for(lock, std::chrono::milliseconds(2));
        }
        return true;
    }
    // Whether the stream's new-buffer event has nothing queued and its thread waits on it
    // again: whatever the thread did with the last image is done.
    bool backWaiting(vyxHandle stream) {
        // Both conditions matter. Just after deliver() the thread still counts as a waiter but the
        // queue is not empty; while it handles the image the queue is empty but it is not waiting.
        std::lock_guard lock(mutex);
        for (auto& [h, e] : events)
            if (e.module == stream && e.type == 0 && !e.killed) return e.queue.empty() && e.waiters == 1;
        return false;
    }
    std::size_t liveEvents() {
        // Killed events count until they are unregistered, so 0 means that each registration was
        // undone.
        std::lock_guard lock(mutex);
        return events.size();
    }
    std::vector<std::string> eventLogCopy() {
        std::lock_guard lock(mutex);
        return eventLog;
    }

    // Declared first, so its table is in force before the constructor body runs and it is
    // destroyed last.
    fake::FakeVyx fake;
    std::mutex mutex;
    std::condition_variable changed;
    std::map<vyxHandle, Stream> streams;
    std::map<vyxHandle, Event> events;
    std::vector<std::unique_ptr<VYX::vyxNewBufferEventData>> retired;
    std::vector<std::string> eventLog;
    vyxHandle nextEvent = 0x900;
    VYX::vyxErr registerResult = 0;
    bool tavrin = false;
    // Unless an open stream is created again, deliveries equal releases plus revokedWithStream
    // plus buffers still out: 5 delivered, 3 released and 1 revoked leave 1.
    std::uint64_t deliveries = 0, releases = 0, doubleReleases = 0, foreignReleases = 0, revokedWithStream = 0;
    std::uint64_t timeouts = 0, statisticsReads = 0;
    int waiting = 0;  // threads inside waitForEvent

private:
    std::unique_ptr<VYX::ScopedVyxCalls> m_scope;
};

// Collects log records of the default logger while it lives.
class LogCapture : public brindle::log::Sink {
public:
    void write(const brindle::log::Record& record) override {
        // Records may arrive from several threads. The text is copied so that it outlives the
        // record.
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::string(record.message));
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

struct ScopedLogCapture {
    ScopedLogCapture() : sink(std::make_shared<LogCapture>()) {
        auto& logger = brindle::log::defaultLogger();
        // Read before the level is raised, or the destructor would restore the raised one.
        previous = logger.maxSeverity();
        logger.setMaxSeverity(brindle::log::Severity::verbose);
        logger.addSink(sink);
    }
    ~ScopedLogCapture() {
        auto& logger = brindle::log::defaultLogger();
        // The logger is given the raw pointer to find the sink by; the shared pointer held here
        // keeps it alive past its removal.
        logger.removeSink(sink.get());
        logger.setMaxSeverity(previous);
    }
    std::shared_ptr<LogCapture> sink;
    brindle::log::Severity previous;
};

}  // namespace qtfake
