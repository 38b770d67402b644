/*
 * Drives the event fetcher with made-up frames and event payloads and compares what it prints. The
 * core is called directly, with a queue standing in for the stream, while the listener is
 * registered on an object-model stream that fires events at it. Output goes to a string stream,
 * mostly compared as a whole, so an extra line fails as surely as a lacking one. The last dropped
 * count is static and shared by all fetchers, so tests that send counter events reset it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "EventFetcher.h"
#include "model/RawFrame.h"

using namespace Util;

// An empty part is found in every text, even an empty one, while "di" is too short to hold "diz".
// The dashed case shows that the letters must stand together.
TEST(ContainsIgnoreCase, FindsThePartInAnyCase) {
    struct Case {
        const char* text;
        const char* part;
        bool found;
    } cases[] = {
        {"Camera DIZ-4k", "diz", true}, {"dizzy", "DIZ", true}, {"xDiZ", "diz", true},
        {"di", "diz", false},           {"", "", true},         {"abc", "", true},
        {"d-i-z", "diz", false},
    };
    for (const auto& c : cases) EXPECT_EQ(containsIgnoreCase(c.text, c.part), c.found) << c.text;
    EXPECT_TRUE(nameContainsDiz("LineCam Diz"));
    EXPECT_FALSE(nameContainsDiz("LineCam"));
}

namespace {

// A stream whose frames the test queues beforehand. A frame leaves the queue when it is fetched,
// and an empty queue answers nullopt, which ends the fetcher's drain; releasing only counts.
class QueueStream : public StreamAccess {
public:
    std::deque<FrameView> frames;
    int released = 0;
    // The count goes up before the throw, so `released` tells attempts, failed ones included.
    bool failRelease = false;
    // The second number is the one printed as FDROP in the status line.
    vyxAcquistionStatistics stats{0, 3, 0, 0, 0};

    std::optional<FrameView> nextFrame() override {
        if (frames.empty()) return std::nullopt;
        FrameView f = frames.front();
        frames.pop_front();
        return f;
    }
    vyxAcquistionStatistics statistics() override { return stats; }
    void releaseFrame() override {
        ++released;
        if (failRelease) throw std::runtime_error("gone");
    }
    // Frames differ only in their id; the geometry and the Mono8 format code are the same for all.
    void push(std::int64_t id) { frames.push_back({id, {100, 10, 100, 1, 0x01080001}}); }
};

int lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

TEST(EventFetcherImages, DrainsEveryFrameAndPrintsAtMostOncePerSecond) {
    std::ostringstream out;
    EventFetcherCore fetcher(out);
    QueueStream stream;
    stream.push(1);
    stream.push(2);
    fetcher.onImageEvent(stream);
    EXPECT_EQ(stream.released, 2);
    EXPECT_EQ(out.str(), "") << "less than a second has passed";

    // Moves the fetcher's timers on by two seconds, so the next status line falls due without the
    // test sleeping.
    fetcher.advanceTimers(std::chrono::milliseconds(2000));
    for (int id = 3; id <= 5; ++id) stream.push(id);
    fetcher.onImageEvent(stream);
    EXPECT_EQ(stream.released, 5);
    // Three frames arrive but one line appears: printing for the first starts a new second, and
    // the other two fall within it.
    EXPECT_EQ(lines(out.str()), 1);
    // The frame being handled when the second had passed: the first of this batch.
    EXPECT_EQ(out.str().rfind("Image 3|FPS:", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("|FDROP:3|S:"), std::string::npos);
    EXPECT_GT(fetcher.framesPerSecond(), 0.0);
    EXPECT_NE(out.str().find("GBi/s\n"), std::string::npos);
}

// Both releases throw. Two attempts and two messages show that the exception is caught per frame;
// if it left the loop, the second frame would stay in the queue.
TEST(EventFetcherImages, AFailedReleaseIsReportedAndTheDrainGoesOn) {
    std::ostringstream out;
    EventFetcherCore fetcher(out);
    QueueStream stream;
    stream.failRelease = true;
    stream.push(1);
    stream.push(2);
    fetcher.onImageEvent(stream);
    EXPECT_EQ(stream.released, 2);
    EXPECT_EQ(out.str(), "Failed releasing image!\nFailed releasing image!\n");
}

TEST(EventFetcherEvents, CounterEventsTellDropsFromSkips) {
    // Whether an event is told as a drop depends on the count kept from the event before, which an
    // earlier test in the same process may have left at another value.
    EventFetcherCore::resetLastDropped();
    std::ostringstream out;
    EventFetcherCore fetcher(out);
    auto counters = [&](std::uint32_t dropped, std::uint32_t skipped) {
        // The payload is two 32-bit counters, dropped first, 8 bytes together.
        std::uint32_t payload[2] = {dropped, skipped};
        fetcher.onModuleEvent(EventDataView{kStreamCountersEventId, payload, 8});
    };
    // Starting from 0 dropped, (0, 1) leaves that count alone and is told as a skip, (2, 1) raises
    // it and is told as a drop, and (2, 2) leaves it at 2 and is a skip again.
    counters(0, 1);
    counters(2, 1);
    counters(2, 2);
    // Seven written zeros and the literal's own terminator make the 8 bytes.
    fetcher.onModuleEvent(EventDataView{kStreamErrorEventId, "\0\0\0\0\0\0\0", 8});
    // An unknown event id prints nothing. Nor does the next event, whose 4 bytes are half of the
    // counter pair; it leaves the last dropped count at 2 as well.
    fetcher.onModuleEvent(EventDataView{0x1234, "\0\0\0\0\0\0\0", 8});
    fetcher.onModuleEvent(EventDataView{kStreamCountersEventId, "\0\0\0", 4});
    EXPECT_EQ(out.str(),
              "Image skip event received!\nImage dropped event received!\nImage skip event received!\n"
              "Stream error event received!\n");
    EXPECT_EQ(EventFetcherCore::lastDropped(), 2u);
}

TEST(EventFetcherEvents, ErrorEventsShowTheirMessage) {
    std::ostringstream out;
    EventFetcherCore fetcher(out);
    char payload[1028];
    std::memset(payload, 'x', sizeof payload);  // no terminating zero: the text stops at the payload
    fetcher.onErrorEvent(EventDataView{0, payload, sizeof payload});
    // The copy ends in a zero after nine characters, so the x bytes still behind it must not be
    // printed.
    std::strcpy(payload, "link down");
    fetcher.onErrorEvent(EventDataView{0, payload, sizeof payload});
    // This payload holds the whole text and its zero, yet nothing is printed for it: 16 bytes are
    // not the full size of an error record.
    fetcher.onErrorEvent(EventDataView{0, payload, 16});
    // Without an event the given reason is printed instead, straight after the fixed text with no
    // space between.
    fetcher.onErrorEvent(std::nullopt, "no data");
    EXPECT_EQ(out.str(), "Received an error event! Message: " + std::string(1028, 'x') +
                             "\nReceived an error event! Message: link down\n"
                             "Failed to get last event!no data\n");
}

namespace {

// A data stream of the object model with frames the test puts in.
class TestStream : public VYX::DataStreamInterface {
public:
    // Holds the registered listeners and the event records; the stream's event methods pass their
    // calls on to it.
    VYX::Module module{VYX::VYX_STREAM_MODULE, "DS0"};
    std::deque<std::shared_ptr<VYX::Frame>> frames;
    // Frames are built on pointers to these records, so the vector keeps its four elements and
    // must not grow while frames are in use.
    std::vector<vyxNewBufferEventData> records = std::vector<vyxNewBufferEventData>(4);
    int released = 0;

    void registerEvent(VYX::vyxEventType type, std::shared_ptr<VYX::IEventListener> listener,
                       VYX::CallbackUserData* userData) override {
        module.registerEvent(type, std::move(listener), userData);
    }
    void unregisterEvent(VYX::vyxEventType type, std::shared_ptr<VYX::IEventListener> listener) override {
        module.unregisterEvent(type, std::move(listener));
    }
    void getEventData(VYX::vyxEventType type, VYX::EventRecord** out) override { module.getEventData(type, out); }
    vyxModuleLevel getLevel() override { return module.getLevel(); }
    std::string getName() override { return module.getName(); }
    std::shared_ptr<VYX::FeatureManagerInterface> getFeatureManager() override { return nullptr; }
    vyxHandle nativeHandle() override { return 0; }
    void open() override {}
    void close() override {}
    bool isOpen() override { return true; }
    void setStreamParameter(std::uint64_t) override {}
    // A null pointer for an empty queue ends the drain, as nullopt does in QueueStream.
    std::shared_ptr<VYX::Frame> getNextFrame() override {
        if (frames.empty()) return nullptr;
        auto f = frames.front();
        frames.pop_front();
        return f;
    }
    void releaseFrame(VYX::Frame* frame) override {
        if (frame != nullptr) ++released;
    }
    void start() override {}
    void stop() override {}
    std::uint32_t getState() override { return 2; }
    vyxAcquistionStatistics getStatistics() override { return {0, 0, 0, 0, 0}; }

    // The record is picked by the number of frames waiting: the first uses record 0, the second
    // record 1. No more than four may wait at once, and a record is used again once the queue has
    // been drained.
    void deliver(std::uint64_t frameId) {
        auto& r = records[frames.size()];
        r.frameId = frameId;
        frames.push_back(std::make_shared<VYX::RawFrame>(&r));
    }
    // Names the stream itself as the source, not the inner module, because the listener fetches
    // and releases frames through it.
    void fire(VYX::vyxEventType type) { module.fireEvent(type, this); }
};

}  // namespace

TEST(EventFetcherListener, HandlesTheModelStreamsEvents) {
    EventFetcherCore::resetLastDropped();
    std::ostringstream out;
    auto fetcher = std::make_shared<EventFetcher>(out);
    TestStream stream;
    for (auto type : {VYX::VYX_EVT_NEWIMAGEDATA, VYX::VYX_EVT_MODULE, VYX::VYX_EVT_ERROR})
        stream.registerEvent(type, fetcher, nullptr);

    stream.deliver(1);
    stream.deliver(2);
    stream.fire(VYX::VYX_EVT_NEWIMAGEDATA);
    EXPECT_EQ(stream.released, 2);
    EXPECT_TRUE(stream.frames.empty());

    // Registration leaves an empty record: nothing to report yet.
    stream.fire(VYX::VYX_EVT_ERROR);
    // A module that holds no record for the type answers with an exception.
    TestStream bare;
    // Called directly, as nothing is registered on this stream and firing would reach no listener.
    // The exception's text must end up in the output and not leave onEvent.
    fetcher->onEvent(VYX::VYX_EVT_ERROR, &bare, nullptr);
    // Four dropped frames against a count just reset to 0 are a rise, so the event is told as a
    // drop.
    const std::uint32_t counters[2] = {4, 0};
    // The record is stored before firing, since the event carries only its type and source and the
    // listener asks the module for the data.
    stream.module.storeEventData(VYX::VYX_EVT_MODULE, kStreamCountersEventId, counters, sizeof counters);
    stream.fire(VYX::VYX_EVT_MODULE);
    // The full 1028 bytes are sent although the text is short, since a smaller error payload
    // prints nothing.
    char message[1028] = "sensor too warm";
    stream.module.storeEventData(VYX::VYX_EVT_ERROR, 0xC265E874, message, sizeof message);
    stream.fire(VYX::VYX_EVT_ERROR);
    EXPECT_EQ(out.str(),
              "Failed to get last event!No event data for requested type available!\n"
              "Image dropped event received!\n"
              "Received an error event! Message: sensor too warm\n");
    for (auto type : {VYX::VYX_EVT_NEWIMAGEDATA, VYX::VYX_EVT_MODULE, VYX::VYX_EVT_ERROR})
        stream.unregisterEvent(type, fetcher);
}
