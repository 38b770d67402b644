// A stream source and a back-end stream driven by the test: frames are emitted on the
// calling thread, so every delivery has happened when emit returns.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "LXGevStreamSource.h"
#include "backend/DataStreamKithara.h"
#include "model/DataStreamBase.h"
#include "model/Exceptions.h"
#include "model/Frame.h"

// A frame with pixels of its own.
class TestFrame : public VYX::Frame {
public:
    TestFrame(uint64_t id, std::vector<uint8_t> pixels, uint32_t width, uint32_t height)
        : m_id(id), m_pixels(std::move(pixels)) {
        m_info.width = width;
        m_info.height = height;
        // Taken from m_pixels, as the parameter has been moved from. Eight bytes with height 2
        // give lines of 4 bytes; height 0 gives 0 instead of a division by zero.
        m_info.lineSize = height == 0 ? 0 : static_cast<uint32_t>(m_pixels.size() / height);
        m_info.channels = 1;
        m_info.pixelFormat = 0x01080001;  // Mono8
    }
    VYX::vyxImageInfo getImageInfo() const override { return m_info; }
    uint64_t getSize() const override { return m_pixels.size(); }
    const uint8_t* getData() const override { return m_pixels.data(); }
    uint8_t* getData() override { return m_pixels.data(); }
    bool isEmpty() const override { return m_pixels.empty(); }
    uint64_t getFrameId() const override { return m_id; }
    // Derived from the id, so a test knows the value in advance: frame 3 carries the timestamp
    // 3000.
    uint64_t getTimestamp() const override { return m_id * 1000; }
    Frame* clone() const override { return nullptr; }
    const VYX::vyxNewBufferEventData* getBufferEventData() const override { return nullptr; }
    VYX::vyxNewBufferEventData* getBufferEventData() override { return nullptr; }
    void detach() override {}

private:
    uint64_t m_id;
    std::vector<uint8_t> m_pixels;
    VYX::vyxImageInfo m_info{};
};

inline vyxDataStreamInfo testStreamInfo() {
    vyxDataStreamInfo info{};
    std::strcpy(info.streamId, "DS0");
    return info;
}

// A non-zero error field makes the matching call throw that code and leaves the state as it was.
// The state is 0 when closed, 1 when open and 2 while acquiring.
class FakeBackendStream : public VYX::DataStreamBase {
public:
    FakeBackendStream() : DataStreamBase(testStreamInfo(), 0) {}

    void open() override {
        // Opens and closes are counted before a refusal, so they count attempts; starts and stops
        // count successes only.
        ++opens;
        if (openError != 0) throw VYX::GenericException(openError, "open refused");
        m_state = 1;
    }
    void close() override {
        ++closes;
        if (closeError != 0) throw VYX::GenericException(closeError, "close refused");
        m_state = 0;
    }
    void setStreamParameter(uint64_t value) override {
        if (parameterError != 0) throw VYX::GenericException(parameterError, "parameter refused");
        parameters.push_back(value);
    }
    void releaseFrame(VYX::Frame* frame) override {
        // Despite its name, m_released is the mutex that guards the `released` list. Use
        // releasedCount while another thread may still be returning frames.
        std::lock_guard<std::mutex> lock(m_released);
        released.push_back(frame);
    }
    vyxAcquistionStatistics getStatistics() override { return statistics; }
    uint32_t getBufferCount() override { return 4; }
    uint64_t getBufferSize() override { return 1024; }
    void onStartAcquisition() override {
        if (startError != 0) throw VYX::GenericException(startError, "start refused");
        ++starts;
        m_state = 2;
    }
    void onStopAcquisition() override {
        // As the kit's stream: only a started stream stops.
        if (m_state != 2) throw VYX::InvalidStateException("not acquiring");
        // Checked after the state, so stopping a stream that never started reports the invalid
        // state even with stopError set. A refused stop leaves the state at 2, and the stop can be
        // tried again.
        if (stopError != 0) throw VYX::GenericException(stopError, "stop refused");
        ++stops;
        m_state = 1;
    }

    // Queues the frame and announces it as the kit's image handler does.
    void emit(std::shared_ptr<VYX::Frame> frame) {
        // Queued before the event is fired, because listeners run inside fireEvent and must find
        // the frame there.
        pushFrame(std::move(frame));
        m_module.fireEvent(VYX::VYX_EVT_NEWIMAGEDATA, this);
    }
    // A stream error with the kit's code, stored and announced as the kit's stream-record handler does.
    void streamError(uint32_t code) {
        const uint32_t payload[2] = {2, code};
        // The record is stored first so that a listener can fetch it during the event. Its second
        // word carries the error code.
        m_module.storeEventData(VYX::VYX_EVT_MODULE, VYX::DataStreamKithara::kStreamErrorTag, payload, sizeof payload);
        m_module.fireEvent(VYX::VYX_EVT_MODULE, this);
    }
    bool hasImageListener() { return m_module.hasListeners(VYX::VYX_EVT_NEWIMAGEDATA); }
    size_t releasedCount() {
        std::lock_guard<std::mutex> lock(m_released);
        return released.size();
    }

    int opens = 0, closes = 0, starts = 0, stops = 0;
    VYX::vyxErr openError = 0, closeError = 0, startError = 0, stopError = 0, parameterError = 0;
    std::vector<uint64_t> parameters;
    // Kept as bare pointers for counting and comparing; the list does not keep the frames alive.
    std::vector<VYX::Frame*> released;
    vyxAcquistionStatistics statistics{};

private:
    std::mutex m_released;
};

// Start, stop and abort are only counted and answered with the preset results; they do not reach
// the back-end stream, whose own counters stay separate.
class FakeStreamSource : public LXGevStreamSource {
public:
    std::shared_ptr<VYX::DataStreamInterface> createDataStream(uint32_t count) override {
        // Recorded even when no stream is handed out. After one request with withStream off, the
        // next one is the second and already creates a new stream.
        requestedCounts.push_back(count);
        if (!withStream) return nullptr;
        // The first stream is made with the module; every later one is new.
        if (requestedCounts.size() > 1) {
            // The replaced stream is kept alive here, so a test can still inspect its counters,
            // for example whether it was closed.
            retired.push_back(stream);
            stream = std::make_shared<FakeBackendStream>();
            // Applies only to streams created here. To make the first one fail, set openError on
            // `stream` directly.
            stream->openError = nextOpenError;
        }
        return stream;
    }
    GenTL::GC_ERROR startAcquisition() override {
        ++starts;
        return startResult;
    }
    GenTL::GC_ERROR stopAcquisition(uint32_t) override {
        ++stops;
        return stopResult;
    }
    GenTL::GC_ERROR abortAcquisition(uint32_t) override {
        ++aborts;
        // An abort shares stopResult with stop, so a test cannot make just one of them fail.
        return stopResult;
    }

    // Exists before the first request, so a test can prepare errors on it ahead of the code that
    // opens it.
    std::shared_ptr<FakeBackendStream> stream = std::make_shared<FakeBackendStream>();
    std::vector<std::shared_ptr<FakeBackendStream>> retired;
    bool withStream = true;
    VYX::vyxErr nextOpenError = 0;
    std::vector<uint32_t> requestedCounts;
    int starts = 0, stops = 0, aborts = 0;
    GenTL::GC_ERROR startResult = GenTL::GC_ERR_SUCCESS;
    GenTL::GC_ERROR stopResult = GenTL::GC_ERR_SUCCESS;
};
