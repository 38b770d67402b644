/*
 * Turns the callbacks of a streaming module into console lines and frame counters. The listener at
 * the end of the file translates a callback into a small view, either a stream to drain or an
 * event record, and the core counts and prints from that view. The last drop counter is shared by
 * the whole process, so fetchers see each other's updates.
 */
#include "EventFetcher.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <exception>
#include <iomanip>

namespace Util {

namespace {
// Last drop counter seen by onModuleEvent; atomic because fetchers on different threads may share
// it.
std::atomic<std::uint32_t> g_lastDropped{0};
}

// Compares through toupper on unsigned char, because passing a negative char to toupper is
// undefined. An empty part is found in every text, even an empty one.
bool containsIgnoreCase(const std::string& text, const std::string& part) {
    if (text.size() < part.size()) return false;
    if (part.empty()) return true;
    auto upper = [](unsigned char c) { return std::toupper(c); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [&](char a, char b) {
               return upper(static_cast<unsigned char>(a)) == upper(static_cast<unsigned char>(b));
           }) != text.end();
}

bool nameContainsDiz(const std::string& text) { return containsIgnoreCase(text, "diz"); }

std::uint32_t EventFetcherCore::lastDropped() { return g_lastDropped.load(); }
void EventFetcherCore::resetLastDropped() { g_lastDropped = 0; }

// m_imageCount goes up once per event, while the loop may drain several frames or none. The rate
// is renewed at the first event after more than 1000 ms: 50 events in 2000 ms give 50 / 2000 *
// 1000 = 25.
void EventFetcherCore::onImageEvent(StreamAccess& stream) {
    m_imageCount += 1;
    if (const auto elapsed = m_rateTimer.elapsed(); elapsed > 1000) {
        m_framesPerSecond = m_imageCount / static_cast<double>(elapsed) * 1000.0;
        m_imageCount = 0;
        m_rateTimer.restart();
    }
    while (const auto frame = stream.nextFrame()) {
        m_framesReceived.fetch_add(1);
        m_lastFrameBytes = std::uint64_t(frame->imageInfo.lineSize) * frame->imageInfo.height;
        const vyxAcquistionStatistics statistics = stream.statistics();
        if (m_printTimer.elapsed() > 1000) {
            m_printTimer.restart();
            const double fps = std::max(0.0, m_framesPerSecond);
            const std::uint32_t bytes = frame->imageInfo.lineSize * frame->imageInfo.height;
            const double rate = bytes * fps * 8 / 1e9;
            m_out << "Image " << frame->frameId << "|FPS:" << fps << "|FDROP:" << statistics.frameLoss
                  << "|S:" << std::fixed << std::setprecision(2) << rate << "GBi/s" << std::endl;
        }
        // A failed release is reported and the loop goes on, so one bad frame does not leave the
        // later ones in the queue.
        try {
            stream.releaseFrame();
        } catch (const std::exception&) {
            m_out << "Failed releasing image!" << std::endl;
        }
    }
}

void EventFetcherCore::onErrorEvent(const std::optional<EventDataView>& data, const std::string& failure) {
    if (!data) {
        m_out << "Failed to get last event!" << failure << std::endl;
        return;
    }
    // Payloads of another size are dropped without a message. strnlen bounds the text to the
    // payload, since it may fill all 1028 bytes without a terminating zero.
    if (data->size != kErrorEventPayloadSize || data->payload == nullptr) return;
    const char* text = static_cast<const char*>(data->payload);
    m_out << "Received an error event! Message: " << std::string(text, ::strnlen(text, kErrorEventPayloadSize))
          << std::endl;
}

void EventFetcherCore::onModuleEvent(const std::optional<EventDataView>& data, const std::string& failure) {
    if (!data) {
        if (!failure.empty()) m_out << failure << std::endl;
        return;
    }
    if (data->size != 8 || data->payload == nullptr) return;
    if (data->id == kStreamCountersEventId) {
        std::uint32_t dropped = 0;
        std::memcpy(&dropped, data->payload, sizeof dropped);
        // A changed counter means dropped images, an unchanged one a skip: starting from 0, an
        // event with 3 prints the dropped line and a second event with 3 the skip line.
        if (dropped != g_lastDropped.load()) {
            m_out << "Image dropped event received!" << std::endl;
            g_lastDropped = dropped;
        } else {
            m_out << "Image skip event received!" << std::endl;
        }
    } else if (data->id == kStreamErrorEventId) {
        m_out << "Stream error event received!" << std::endl;
    }
}

namespace {

// The model's data stream as the core sees it; keeps the frame last taken until
// it is released.
class ModelStream : public StreamAccess {
public:
    explicit ModelStream(VYX::DataStreamInterface& stream) : m_stream(stream) {}
    std::optional<FrameView> nextFrame() override {
        // Holding the shared pointer keeps the frame alive until releaseFrame passes it back, so
        // nextFrame has to come first.
        m_frame = m_stream.getNextFrame();
        if (!m_frame) return std::nullopt;
        return FrameView{static_cast<std::int64_t>(m_frame->getFrameId()), m_frame->getImageInfo()};
    }
    vyxAcquistionStatistics statistics() override { return m_stream.getStatistics(); }
    void releaseFrame() override { m_stream.releaseFrame(m_frame.get()); }

private:
    VYX::DataStreamInterface& m_stream;
    std::shared_ptr<VYX::Frame> m_frame;
};

}  // namespace

void EventFetcher::onEvent(VYX::vyxEventType type, VYX::ModuleInterface* module, VYX::CallbackUserData* userData) {
    (void)userData;
    if (module == nullptr) return;
    if (type == VYX::VYX_EVT_NEWIMAGEDATA) {
        if (auto* stream = dynamic_cast<VYX::DataStreamInterface*>(module)) {
            ModelStream access(*stream);
            m_core.onImageEvent(access);
        }
        return;
    }
    if (type != VYX::VYX_EVT_ERROR && type != VYX::VYX_EVT_MODULE) return;
    VYX::EventRecord* record = nullptr;
    std::string failure;
    try {
        module->getEventData(type, &record);
    } catch (const std::exception& e) {
        failure = e.what();
        // Cleared in case getEventData set the pointer before it threw, so that the check below
        // takes the failure path.
        record = nullptr;
    }
    if (record == nullptr) {
        if (type == VYX::VYX_EVT_ERROR)
            m_core.onErrorEvent(std::nullopt, failure);
        else
            m_core.onModuleEvent(std::nullopt, failure);
        return;
    }
    // The module may replace the payload at any time; read it under its lock.
    std::lock_guard lock(record->mutex);
    // The view points into the record and is valid only while the lock is held; the core copies
    // what it prints and keeps no pointer.
    const EventDataView view{record->tag, record->payload, record->payloadSize};
    if (type == VYX::VYX_EVT_ERROR)
        m_core.onErrorEvent(view);
    else
        m_core.onModuleEvent(view);
}

}  // namespace Util
