// Self-contained acquisition functions: each opens its own stream and event,
// takes images and takes everything down again.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Acquisition.h"
#include "ApiFrame.h"
#include "Logger.h"
#include "ProducerKinds.h"
#include "vyx/vyx.h"

namespace VYX {
namespace {

constexpr std::uint32_t kScanBufferCount = 5;
constexpr std::uint32_t kScanStreamIndex = 0;

// Settings and last results shared by the whole process, not kept per device: what is set through
// one device handle applies to the next scan of any other. Access goes through `lock`, which is
// not recursive, so the helpers below must not be called while it is held.
struct ScanState {
    std::mutex lock;
    std::uint8_t filterDriver = 1;
    std::uint64_t timeoutMs = 3000;
    // Nonzero lets a scan take further images when one has not the expected height.
    std::uint8_t retry = 0;
    // Carries the height from one phase of vyxScanImageCont to the next; -1 when the camera could
    // not tell it.
    std::int64_t expectedHeight = 0;
    vyxImageInfo lastFormat{};
    vyxAcquistionStatistics lastStatistics{};
};

ScanState& scanState() {
    static ScanState state;
    return state;
}

// Stop requests by device handle: 1 asks the running vyxScanImg to end, 0 clears the request.
struct StopTable {
    std::mutex lock;
    std::map<vyxHandle, std::uint8_t> flags;
};

StopTable& stopTable() {
    static StopTable table;
    return table;
}

void setStopFlag(vyxHandle device, std::uint8_t value) {
    auto& table = stopTable();
    std::lock_guard<std::mutex> guard(table.lock);
    table.flags[device] = value;
}

// A device without an entry counts as not stopped.
bool stopRequested(vyxHandle device) {
    auto& table = stopTable();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.flags.find(device);
    return found != table.flags.end() && found->second == 1;
}

// Returns a copy, so a scan that reads the timeout once keeps it even if vyxSetImageParameter
// changes it meanwhile.
std::uint64_t waitTimeout() {
    auto& state = scanState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.timeoutMs;
}

std::uint8_t filterDriverSwitch() {
    auto& state = scanState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.filterDriver;
}

bool retrySwitch() {
    auto& state = scanState();
    std::lock_guard<std::mutex> guard(state.lock);
    return state.retry != 0;
}

void setLastFormat(const vyxImageInfo& format) {
    auto& state = scanState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.lastFormat = format;
}

void setExpectedHeight(std::int64_t height) {
    auto& state = scanState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.expectedHeight = height;
}

void print(const char* line) {
    std::fputs(line, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// Statistics of the last scan, kept when the device runs on the Zuzaro to
// Image producer.
vyxErr fetchLastStatistics(vyxHandle stream) {
    vyxAcquistionStatistics statistics{};
    vyxErr result = vyxGetAcquisitionStatistics(stream, &statistics);
    // After a failed query the statistics of the earlier scan stay in place.
    if (result == Success) {
        auto& state = scanState();
        std::lock_guard<std::mutex> guard(state.lock);
        state.lastStatistics = statistics;
    }
    return result;
}

// Does nothing and reports Success on other producers. A failed producer test also leaves `onS2i`
// false and so counts as another producer.
vyxErr enableFilterDriver(vyxHandle device, vyxHandle stream) {
    bool onS2i = false;
    vyxIsUsingS2iTL(device, &onS2i);
    if (!onS2i) return Success;
    // Written for both values, so a switch of 0 turns the driver off explicitly instead of leaving
    // the stream's own setting.
    return vyxSetFeatureBool(stream, "EnableFilterDriver", filterDriverSwitch() != 0, VYX_STREAM_MODULE);
}

// Turns a numeric pixel format into the text that the PixelFormat feature is set with. RGB8 has no
// case of its own: it is the answer for its code and for every code not listed.
const char* pixelFormatName(std::uint32_t format) {
    switch (format) {
        case 0x01080001: return "Mono8";
        case 0x010A0046: return "Mono10p";
        case 0x010C0047: return "Mono12p";
        case 0x01100003: return "Mono10";
        case 0x01100005: return "Mono12";
        case 0x02180015: return "BGR8";
        case 0x02200016: return "RGBa8";
        case 0x02200017: return "BGRa8";
        case 0x0220001D: return "RGB10p32";
        case 0x02300018: return "RGB10";
        case 0x0230001A: return "RGB12";
        case 0x0230001B: return "BGR12";
        case 0x0240005F: return "RGBa10";
        case 0x02400061: return "RGBa12";
        default: return "RGB8";
    }
}

// The pixel format appears in decimal: Mono8, 0x01080001, is logged as 17301505.
std::string imageText(const vyxNewBufferEventData& image) {
    return "[Width: " + std::to_string(image.imageInfo.width) + "][Height: " + std::to_string(image.imageInfo.height) +
           "][PixelFormat: " + std::to_string(image.imageInfo.pixelFormat) + "]";
}

// Accepts formats with one byte per channel only, since checkRampPattern compares single bytes.
bool rampFormat(std::uint32_t format) {
    switch (format) {
        case 0x01080001:  // Mono8
        case 0x02180014:  // RGB8
        case 0x02180015:  // BGR8
        case 0x02200016:  // RGBa8
        case 0x02200017:  // BGRa8
            return true;
        default: return false;
    }
}

}  // namespace

// Every byte of every pixel in column c must be (c + start) mod 256, in every
// row. The rows are split over at least two threads.
vyxErr checkRampPattern(const std::uint8_t* image, std::uint64_t imageSize, std::int64_t height, std::int64_t width,
                        std::uint32_t channels, std::uint8_t start) {
    if (image == nullptr || height < 0 || width < 0) return InvalidValue;
    const auto rows = static_cast<std::uint64_t>(height);
    const auto columns = static_cast<std::uint64_t>(width);
    // An image smaller than the camera's geometry cannot hold the pattern;
    // reading it as if it did would run past its end.
    if (channels != 0 && columns != 0 && rows > imageSize / channels / columns) return InvalidValue;
    // hardware_concurrency may return 0 when the count is unknown; the minimum of 2 also keeps the
    // division below valid.
    const unsigned parts = std::max(2u, std::thread::hardware_concurrency());
    // The last part takes the remainder: 10 rows in 4 parts give 2, 2, 2 and 4. With fewer rows
    // than parts this is 0 and the last thread checks them all.
    const std::uint64_t partRows = rows / parts;
    // Shared by all threads: the first mismatch makes the others stop before their next row.
    std::atomic<bool> mismatch{false};
    auto checkRows = [&](std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t r = first; r < first + count && !mismatch.load(); ++r) {
            const std::uint8_t* row = image + r * columns * channels;
            for (std::uint64_t c = 0; c < columns; ++c) {
                // The ramp wraps at 256: with start 250, column 10 must hold 260 - 256 = 4, in
                // each of its channels.
                const auto expected = static_cast<std::uint8_t>((c + start) & 0xFFu);
                for (std::uint32_t k = 0; k < channels; ++k) {
                    if (row[c * channels + k] != expected) {
                        mismatch.store(true);
                        return;
                    }
                }
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts);
    for (unsigned p = 0; p < parts; ++p) {
        const std::uint64_t first = p * partRows;
        const std::uint64_t count = p + 1 == parts ? rows - first : partRows;
        threads.emplace_back(checkRows, first, count);
    }
    // The threads refer to local variables of this function, so all must have ended before the
    // result is read and the function returns.
    for (auto& thread : threads) thread.join();
    return mismatch.load() ? InvalidValue : Success;
}

namespace {

// One data stream's image waiter of vyxScanStreamImage.
class ScanWorker {
public:
    using Completion = std::function<bool(vyxErr, vyxNewBufferEventData*)>;

    // The registration's result; without an event no thread runs.
    vyxErr start(vyxHandle stream, std::uint32_t eventKind, Completion completion, std::uint64_t timeoutMs,
                 vyxHandle device) {
        // The members are filled in before the thread exists, because run() reads them without a
        // lock.
        m_completion = std::move(completion);
        m_timeoutMs = timeoutMs;
        m_device = device;
        m_eventKind = eventKind;
        vyxHandle event = 0;
        vyxErr registered = vyxRegisterEvent(stream, eventKind, &event, VYX_STREAM_MODULE);
        // m_event is still 0 here, so a later stop() has nothing to kill, join or unregister.
        if (registered != Success) return registered;
        m_event.store(event);
        // Must be true before the thread starts, or run() could find it false and leave without
        // waiting for an image.
        m_running.store(true);
        m_thread = std::thread([this] { run(); });
        return Success;
    }

    // The order matters. The flag and the kill let a pending wait end early, the join makes sure
    // run() no longer uses the event, and only then is the event unregistered and the completion
    // dropped. A second call finds the event 0 and does nothing more.
    void stop() {
        m_running.store(false);
        const vyxHandle event = m_event.load();
        if (event != 0) {
            vyxEventKill(event);
            if (m_thread.joinable()) m_thread.join();
            vyxUnregisterEvent(event);
            m_event.store(0);
        }
        m_completion = nullptr;
    }

    // Destroying a std::thread that is still joinable would terminate the program, so the worker
    // is stopped here if its owner did not do it.
    ~ScanWorker() { stop(); }

private:
    // Waits for images until the completion returns false, the wait is aborted or stop() clears
    // the state.
    void run() {
        m_counter = 0;
        bool again = true;
        while (again && m_event.load() != 0 && m_running.load()) {
            void* data = nullptr;
            const vyxErr result = vyxWaitForEvent(m_event.load(), m_timeoutMs, &data);
            // Called for failures and aborts too, with a null image, so that whoever waits for
            // this worker hears of them.
            again = m_completion(result, result == Success ? static_cast<vyxNewBufferEventData*>(data) : nullptr);
            if (result == Aborted) break;
            if (result != Success) {
                // A short pause keeps a wait that fails at once from using a whole processor core.
                if (m_running.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                ++m_counter;
            }
        }
    }

    std::atomic<vyxHandle> m_event{0};
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    Completion m_completion;
    std::uint64_t m_timeoutMs = 0;
    std::uint64_t m_counter = 0;
    vyxHandle m_device = 0;
    std::uint32_t m_eventKind = VYX_EVT_NEWIMAGEDATA;
};

// Lets vyxScanStreamImage wait for one worker. `done` is set under `lock` and stays set, so a
// signal given before the wait begins is not lost.
struct Completion {
    bool done = false;
    std::mutex lock;
    std::condition_variable signal;
};

// The end of a vyxScanImg run; `steps`: 1 print, 2 stop and wait for the
// camera, 4 unregister the event, 8 close the stream.
vyxErr endScan(vyxHandle device, vyxHandle stream, vyxHandle event, const char* message, vyxErr code, int steps) {
    // The steps add up: 1 | 4 | 8 prints, unregisters and closes but leaves out the stop, which
    // suits a failure before acquisition has started.
    if (steps & 1) print(message);
    if (steps & 2) {
        vyxStopAcquisition(device);
        const std::uint64_t timeout = waitTimeout();
        // Counts polls about a millisecond apart, not measured time. With a timeout of 3000 the
        // camera is asked up to 2999 times, so the real wait is longer by the time the queries
        // take.
        for (std::uint64_t count = 0;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (++count >= timeout) {
                print("Timeout AcquisitionStop");
                // Replaces the code passed in, so a stop that did not finish hides the scan's own
                // result.
                code = Timeout;
                break;
            }
            bool active = false;
            if (vyxIsCommandActive(device, "AcquisitionStop", &active, VYX_DEVICE_MODULE) != Success) {
                print("Cannot get status of AcquisitionStop");
                code = InvalidValue;
                break;
            }
            if (!active) break;
        }
    }
    // The event was registered on the stream, so it goes before the stream is closed.
    if (steps & 4) vyxUnregisterEvent(event);
    if (steps & 8) vyxCloseDataStream(stream);
    return code;
}

vyxNewBufferEventData* asImage(void* data) { return static_cast<vyxNewBufferEventData*>(data); }

}  // namespace

}  // namespace VYX

using namespace VYX;

extern "C" {

// A zero pixel format, width, height or timeout means "leave as it is". The steps are not undone
// on failure: if setting Width fails, the filter driver switch, the timeout and the pixel format
// are already changed, while the retry switch keeps its old value.
vyxErr vyxSetImageParameter(vyxHandle device, const VYX::vyxImageInfo* format, std::uint64_t timeoutMs,
                            std::uint8_t filterDriver, std::uint8_t retry) {
    if (format == nullptr) return InvalidParameter;
    {
        // The lock is confined to this block: the feature calls below need not hold it, and
        // setExpectedHeight takes the same lock again.
        auto& state = scanState();
        std::lock_guard<std::mutex> guard(state.lock);
        state.filterDriver = filterDriver;
        if (timeoutMs != 0) state.timeoutMs = timeoutMs;
    }
    if (format->pixelFormat != 0) {
        vyxErr result =
            vyxSetFeatureOnModule(device, "PixelFormat", pixelFormatName(format->pixelFormat), VYX_DEVICE_MODULE);
        if (result != Success) return result;
    }
    if (format->width != 0) {
        vyxErr result = vyxSetFeatureInt(device, "Width", format->width, VYX_DEVICE_MODULE);
        if (result != Success) return result;
    }
    if (format->height != 0) {
        vyxErr result = vyxSetFeatureInt(device, "Height", format->height, VYX_DEVICE_MODULE);
        if (result != Success) return result;
        setExpectedHeight(format->height);
    }
    auto& state = scanState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.retry = retry;
    return Success;
}

// Only `format` is required; the other outputs may be null. The values are those stored last by a
// scan or by vyxSetImageParameter, whichever device it used, and are copied under one lock so that
// they fit together.
vyxErr vyxGetLastImageInfo(vyxHandle /*device*/, VYX::vyxImageInfo* format, vyxAcquistionStatistics* statistics,
                           std::uint8_t* filterDriver, std::uint64_t* timeoutMs) {
    if (format == nullptr) return InvalidParameter;
    auto& state = scanState();
    std::lock_guard<std::mutex> guard(state.lock);
    if (filterDriver != nullptr) *filterDriver = state.filterDriver;
    if (timeoutMs != nullptr) *timeoutMs = state.timeoutMs;
    *format = state.lastFormat;
    if (statistics != nullptr) *statistics = state.lastStatistics;
    return Success;
}

// Takes one image, or up to three with the retry switch on, and copies it to `imageBuffer`. No
// size is passed, so the caller must provide room for the largest image the camera can deliver in
// its present setting.
vyxErr vyxScanImage(vyxHandle device, void* imageBuffer) {
    if (imageBuffer == nullptr) return InvalidParameter;
    constexpr std::string_view kTag = "VYX::vyxScanImage";
    vyxNewBufferEventData local;
    vyxHandle stream = 0;
    vyxErr result = vyxCreateDataStream(device, kScanStreamIndex, &stream, kScanBufferCount, 0);
    if (result != Success) return result;
    // From here on each failing step takes down what the earlier ones opened, in reverse order.
    if ((result = enableFilterDriver(device, stream)) != Success) {
        vyxCloseDataStream(stream);
        return result;
    }
    vyxHandle event = 0;
    if ((result = vyxRegisterEvent(stream, VYX_EVT_NEWIMAGEDATA, &event, VYX_DEVICE_MODULE)) != Success) {
        vyxCloseDataStream(stream);
        return result;
    }
    if ((result = vyxStartAcquisition(device, 0xFFFFFFFFu)) != Success) {
        vyxUnregisterEvent(event);
        vyxCloseDataStream(stream);
        return result;
    }
    std::int64_t expected = 0;
    // A missing height is no reason to fail: -1 makes the loop below accept the first image.
    if (vyxGetFeatureInt(device, "Height", &expected, VYX_DEVICE_MODULE) != Success) {
        VYX_LOG_WARNING(kTag) << "Could not get Height feature from camera!";
        expected = -1;
    } else {
        VYX_LOG_DEBUG(kTag) << "Expected image height from camera is: " << expected;
    }

    vyxErr takeFailure = Success;  // a failed wait or a failed statistics read
    bool waitFailed = false;
    // Read once before the loop, so a change of the settings during the scan does not affect it.
    const int tries = retrySwitch() ? 3 : 1;
    const std::uint64_t timeout = waitTimeout();
    bool onS2i = isUsingSpecialTL(device, S2iProducer);
    for (int i = 0; i < tries && static_cast<std::int32_t>(expected) != 0; ++i) {
        void* data = nullptr;
        vyxErr waited = vyxGetNextImage(event, &data, timeout);
        if (waited != Success) {
            print("Error starting acquisition.");
            takeFailure = waited;
            waitFailed = true;
            break;
        }
        // The record is copied because it is needed after the loop, where the image is released.
        local = *asImage(data);
        VYX_LOG_DEBUG(kTag) << "Got new image! Image info " << imageText(local);
        if (local.data != nullptr && local.dataSize != 0) {
            std::memcpy(imageBuffer, local.data, static_cast<std::size_t>(local.dataSize));
        }
        setLastFormat(local.imageInfo);
        if (onS2i) {
            // The camera must not be left acquiring: take the normal end path.
            vyxErr fetched = fetchLastStatistics(stream);
            if (fetched != Success) {
                takeFailure = fetched;
                break;
            }
        }
        // With 1080 expected, an image 720 lines high leads to another try and the next image
        // overwrites the buffer. If no try fits, the last image stays in the buffer and the height
        // is not reported as an error.
        if (expected < 0 || expected == static_cast<std::int64_t>(local.imageInfo.height)) break;
    }
    // After a failed wait there is nothing in hand to release.
    const vyxErr released = waitFailed ? Success : vyxReleaseImage(stream, &local);

    // A failed stop is returned ahead of any earlier failure; event and stream are still taken
    // down.
    vyxErr stopped = vyxStopAcquisition(device);
    if (stopped != Success) {
        vyxUnregisterEvent(event);
        vyxCloseDataStream(stream);
        return stopped;
    }
    print("Acquisition is stopped!.");
    const vyxErr unregistered = vyxUnregisterEvent(event);
    const vyxErr closed = vyxCloseDataStream(stream);
    // The cleanup has run completely by now, so the first failure in this order can be reported:
    // taking the image, closing, unregistering, releasing.
    if (takeFailure != Success) return takeFailure;
    if (closed != Success) return closed;
    if (unregistered != Success) return unregistered;
    return released;
}

// One scan spread over several calls: phase 0 opens stream and event, phase 1 takes one image and
// can be repeated, phase 2 takes both down. The caller keeps `stream`, `event` and `image` and
// passes them unchanged from call to call.
vyxErr vyxScanImageCont(vyxHandle device, std::uint32_t phase, vyxHandle* stream, vyxHandle* event,
                        VYX::vyxNewBufferEventData** image) {
    if (stream == nullptr || event == nullptr || image == nullptr) return InvalidParameter;
    constexpr std::string_view kTag = "VYX::vyxScanImageCont";
    // Checked before the allocation, so an unknown phase changes nothing.
    if (phase > 2) return Success;
    // Phases 1 and 2 begin by releasing the record in hand, so an empty one stands in until an
    // image has been delivered.
    if (*image == nullptr) *image = new vyxNewBufferEventData();
    vyxNewBufferEventData* record = *image;

    if (phase == 0) {
        vyxErr result = vyxCreateDataStream(device, kScanStreamIndex, stream, kScanBufferCount, 0);
        if (result != Success) return result;
        if ((result = enableFilterDriver(device, *stream)) != Success) return result;
        result = vyxRegisterEvent(*stream, VYX_EVT_NEWIMAGEDATA, event, VYX_DEVICE_MODULE);
        if (result != Success) {
            vyxCloseDataStream(*stream);
            return result;
        }
        std::int64_t height = 0;
        result = vyxGetFeatureInt(device, "Height", &height, VYX_DEVICE_MODULE);
        if (result != Success) {
            VYX_LOG_WARNING(kTag) << "Could not get Height feature from camera!";
            setExpectedHeight(-1);
            return result;
        }
        VYX_LOG_DEBUG(kTag) << "Expected image height from camera is: " << height;
        // Phase 1 is a separate call and finds the height in the shared state. A call of
        // vyxSetImageParameter with a height in between replaces it.
        setExpectedHeight(height);
        return Success;
    }

    if (phase == 2) {
        // The stop of phase 1 already queued every buffer again, the one in
        // hand too, so the producer may refuse this release; the stream's
        // close takes the buffer back either way.
        if (vyxReleaseImage(*stream, record) != Success) VYX_LOG_DEBUG(kTag) << "error release";
        const vyxErr unregistered = vyxUnregisterEvent(*event);
        const vyxErr closed = vyxCloseDataStream(*stream);
        if (closed != Success) return closed;
        return unregistered;
    }

    // Phase 1: one image.
    vyxErr result = vyxStartAcquisition(device, 0xFFFFFFFFu);
    if (result != Success) return result;
    VYX_LOG_DEBUG(kTag) << "release1";
    // Gives back the image delivered by the previous phase 1. On the first round the record is
    // still empty, so a refusal is only logged.
    if (vyxReleaseImage(*stream, record) != Success) VYX_LOG_DEBUG(kTag) << "error release";

    const std::uint64_t timeout = waitTimeout();
    void* data = nullptr;
    result = vyxGetNextImage(*event, &data, timeout);
    if (result == Success && retrySwitch()) {
        std::int64_t expected = 0;
        {
            auto& state = scanState();
            std::lock_guard<std::mutex> guard(state.lock);
            expected = state.expectedHeight;
        }
        VYX_LOG_DEBUG(kTag) << "retry";
        const char* releases[] = {"release2", "release3"};
        // At most two replacements, so three images per call. With 1000 lines expected and images
        // of 600 and 1000 lines, the first is released under "release2" and the second ends the
        // loop.
        for (const char* label : releases) {
            if (result != Success || static_cast<std::int64_t>(asImage(data)->imageInfo.height) == expected) {
                break;
            }
            VYX_LOG_DEBUG(kTag) << label;
            // Released before the next wait, so that the buffer can be filled again.
            vyxReleaseImage(*stream, asImage(data));
            result = vyxGetNextImage(*event, &data, timeout);
            // Comparing the pointers is enough, because `label` is itself copied from this array.
            if (result == Success && label == releases[0]) {
                VYX_LOG_DEBUG(kTag) << "first retry Got new image! Image info " << imageText(*asImage(data));
            }
        }
    }
    if (result != Success) {
        print("Error starting acquisition.");
        // Once the stop has succeeded, event and stream are taken down here, so after a failed
        // wait the caller starts again with phase 0 instead of calling phase 2.
        vyxErr stopped = vyxStopAcquisition(device);
        if (stopped != Success) return stopped;
        vyxUnregisterEvent(*event);
        vyxCloseDataStream(*stream);
        return result;
    }
    // The delivered record is not released on success: the caller reads the image from it until
    // the next phase 1 or phase 2 gives it back.
    vyxNewBufferEventData* delivered = asImage(data);
    VYX_LOG_DEBUG(kTag) << "Got new image! Image info " << imageText(*delivered);
    setLastFormat(delivered->imageInfo);
    if (isUsingSpecialTL(device, S2iProducer)) {
        vyxErr fetched = fetchLastStatistics(*stream);
        if (fetched != Success) {
            // Phase 2 does not stop the camera: do it here, as on success.
            vyxStopAcquisition(device);
            return fetched;
        }
    }
    // The camera runs only within phase 1; the next call starts it again on the same stream. The
    // caller's pointer changes only after the stop has succeeded.
    vyxErr stopped = vyxStopAcquisition(device);
    if (stopped != Success) return stopped;
    *image = delivered;
    return Success;
}

// `mode` is a set of bits: 1 ends after `imageCount` images, 2 ends after `minutes`, 4 adds the
// ramp check. Exactly one of 1 and 2 is needed, so 1, 2, 5 and 6 are accepted. The callback runs
// on the calling thread, and its image is released as soon as it returns, so it must copy what it
// wants to keep.
vyxErr vyxScanImg(vyxHandle device, vyxScanImageCallback callback, std::int32_t imageCount, std::uint32_t mode,
                  std::int32_t minutes) {
    if (callback == nullptr || (mode != 1 && mode != 2 && mode != 5 && mode != 6)) {
        print("Callback function or mode is not valid!");
        return InvalidValue;
    }
    if ((mode & 1) && imageCount < 1) {
        print("Image number is not valid!");
        return InvalidValue;
    }
    if ((mode & 2) && minutes < 1) {
        print("Minutes is not valid!");
        return InvalidValue;
    }

    vyxHandle stream = 0;
    vyxErr code = vyxCreateDataStream(device, kScanStreamIndex, &stream, kScanBufferCount, 0);
    // No stream exists yet, so only the message is printed. Each later failure adds the steps for
    // what has been opened by then.
    if (code != Success) return endScan(device, stream, 0, "Cannot create data stream!", code, 1);
    if ((code = enableFilterDriver(device, stream)) != Success) {
        return endScan(device, stream, 0, "Cannot enable filter driver!", code, 1 | 8);
    }
    vyxHandle event = 0;
    if ((code = vyxRegisterEvent(stream, VYX_EVT_NEWIMAGEDATA, &event, VYX_DEVICE_MODULE)) != Success) {
        return endScan(device, stream, 0, "Cannot register event!", code, 1 | 8);
    }
    std::int64_t cameraHeight = 0;
    std::int64_t cameraWidth = 0;
    if ((code = vyxGetFeatureInt(device, "Height", &cameraHeight, VYX_DEVICE_MODULE)) != Success) {
        return endScan(device, stream, event, "Cannot get height from camera!", code, 1 | 4 | 8);
    }
    if ((code = vyxGetFeatureInt(device, "Width", &cameraWidth, VYX_DEVICE_MODULE)) != Success) {
        return endScan(device, stream, event, "Cannot get width from camera!", code, 1 | 4 | 8);
    }
    if ((code = vyxStartAcquisition(device, 0xFFFFFFFFu)) != Success) {
        return endScan(device, stream, event, "Cannot start acquisition!", code, 1 | 4 | 8);
    }

    // Clears a request left from an earlier run, which would otherwise end this one at its first
    // image.
    setStopFlag(device, 0);
    const auto startTime = std::chrono::steady_clock::now();
    const std::uint64_t timeout = waitTimeout();
    const bool retry = retrySwitch();
    void* data = nullptr;
    code = vyxGetNextImage(event, &data, timeout);
    // Counts the images taken from the stream, including those passed over by the retry below.
    std::int64_t n = 1;
    bool valid = true;
    std::uint8_t rampStart = 0;
    for (;;) {
        if (code != Success) {
            print("Cannot get next image!");
            break;
        }
        vyxNewBufferEventData* image = asImage(data);
        if (mode & 2) {
            // Whole minutes, rounded down: with a limit of 2, an image after 119 seconds still
            // counts as minute 1, one after 120 seconds ends the scan. The time is looked at only
            // when an image arrives, and that image is released without reaching the callback.
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - startTime);
            if (elapsed.count() == minutes) {
                vyxReleaseImage(stream, image);
                break;
            }
        }
        // Looked at once per image, so a request takes effect with the next image and leaves
        // `code` at Success.
        if (stopRequested(device)) {
            vyxReleaseImage(stream, image);
            break;
        }
        if (mode & 4) {
            if (!rampFormat(image->imageInfo.pixelFormat)) {
                print("Format is not supported!");
                vyxReleaseImage(stream, image);
                code = InvalidValue;
                break;
            }
            const auto* bytes = static_cast<const std::uint8_t*>(image->data);
            // The first image sets the start of the ramp by its first byte, and each later one
            // must start one higher, wrapping from 255 to 0. With a first byte of 7, the third
            // image must start at 9.
            rampStart = n == 1 ? (bytes != nullptr && image->dataSize != 0 ? bytes[0] : 0)
                               : static_cast<std::uint8_t>(rampStart + 1);
            // A mismatch does not end the scan. The callback learns of it through `valid`, and the
            // next wait overwrites `code`; after the last counted image the mismatch stays as the
            // function's result.
            code = checkRampPattern(bytes, image->dataSize, cameraHeight, cameraWidth, image->imageInfo.channels,
                                    rampStart);
            valid = code == Success && static_cast<std::int64_t>(image->imageInfo.width) == cameraWidth &&
                    static_cast<std::int64_t>(image->imageInfo.height) == cameraHeight;
        }
        // Applies to a plain scan of a single image only. Up to three images of the wrong height
        // are passed over without a callback: with three short ones `n` reaches 4, and the fourth
        // is delivered whatever its height.
        if (mode == 1 && imageCount == 1 && retry &&
            static_cast<std::int64_t>(image->imageInfo.height) != cameraHeight && n <= 3) {
            if ((code = vyxReleaseImage(stream, image)) != Success) break;
            code = vyxGetNextImage(event, &data, timeout);
            ++n;
            continue;
        }
        const vyxImageInfo format = image->imageInfo;
        callback(static_cast<const std::uint8_t*>(image->data), &format, valid);
        vyxErr released = vyxReleaseImage(stream, image);
        if (released != Success) {
            code = released;
            break;
        }
        // Without bit 1 the count is ignored, and the scan runs on until the time is up, a stop is
        // requested or a call fails.
        if ((mode & 1) && n >= imageCount) break;
        code = vyxGetNextImage(event, &data, timeout);
        ++n;
    }
    // Every way out of the loop leads here, so the camera is stopped before the event and the
    // stream go. The message is empty because step 1 is not among the steps.
    return endScan(device, stream, event, "", code, 2 | 4 | 8);
}

// Only sets the flag and returns at once, without waiting for the scan to end. It can be called
// from another thread or from within the callback, as no lock is held during either.
vyxErr vyxScanImgStop(vyxHandle device) {
    setStopFlag(device, 1);
    return Success;
}

// Takes one image from each listed stream at the same time, with one worker thread per stream. The
// images lie in `imageBuffer` in the order of `streamIndices`, so the buffer needs room for
// `streamCount` images, and the offsets fit only if all have the same data size.
vyxErr vyxScanStreamImage(vyxHandle device, const std::uint8_t* streamIndices, std::uint8_t streamCount,
                          std::uint8_t* imageBuffer) {
    if (streamIndices == nullptr || imageBuffer == nullptr || streamCount == 0) {
        return InvalidParameter;
    }
    // `position` is the stream's place in the caller's list, which fixes where its image goes in
    // the buffer.
    struct Created {
        vyxHandle handle;
        std::size_t position;
    };
    std::map<std::uint8_t, Created> streams;  // ascending stream index
    std::vector<vyxHandle> creationOrder;
    vyxErr failure = Success;
    for (std::uint8_t i = 0; i < streamCount; ++i) {
        vyxHandle handle = 0;
        failure = vyxCreateDataStream(device, streamIndices[i], &handle, kScanBufferCount, 0);
        if (failure != Success) break;
        streams[streamIndices[i]] = Created{handle, creationOrder.size()};
        creationOrder.push_back(handle);
    }
    if (failure != Success) {
        // One stream that cannot be created ends the whole call, after those already created have
        // been closed.
        for (vyxHandle handle : creationOrder) vyxCloseDataStream(handle);
        return failure;
    }

    const std::uint64_t timeout = waitTimeout();
    std::mutex errorLock;
    // Ordered by position, which decides below which error is returned.
    std::map<std::size_t, vyxErr> errors;  // by position
    // The workers hold references to these entries; a std::map keeps them valid while further
    // entries are added.
    std::map<std::uint8_t, Completion> completions;
    // Declared after the locks, errors and completions its threads refer to, so on leaving the
    // function early the workers are destroyed, and thereby joined, first.
    std::vector<std::unique_ptr<ScanWorker>> workers;
    for (auto& [index, created] : streams) {
        Completion& completion = completions[index];
        const std::size_t position = created.position;
        // Runs on the worker's thread. Errors share one lock, while the images need none, since
        // each worker writes its own range of the buffer.
        auto done = [&completion, &errors, &errorLock, position, imageBuffer](vyxErr code,
                                                                              vyxNewBufferEventData* image) {
            if (code != Success || image == nullptr) {
                std::lock_guard<std::mutex> guard(errorLock);
                errors[position] = code != Success ? code : Unknown;
            } else {
                // For position 2 and images of 1000 bytes, the copy starts at byte 2000.
                std::memcpy(imageBuffer + position * image->dataSize, image->data,
                            static_cast<std::size_t>(image->dataSize));
                setLastFormat(image->imageInfo);
                // Only after the copy, because the producer may fill the buffer again once it is
                // released.
                vyxReleaseImage(image->moduleHandle, image);
            }
            {
                std::lock_guard<std::mutex> guard(completion.lock);
                completion.done = true;
            }
            // Signalled for a failure as well, so the wait below need not run into its timeout.
            completion.signal.notify_all();
            // Ends the worker's loop after its first event, be it an image or a failure: one image
            // per stream is wanted.
            return false;
        };
        auto worker = std::make_unique<ScanWorker>();
        vyxErr started = worker->start(created.handle, VYX_EVT_NEWIMAGEDATA, done, timeout, device);
        if (started != Success) {
            // Without an event the stream never reports: its image is missing.
            std::lock_guard<std::mutex> guard(errorLock);
            errors[position] = started;
            // Set without the lock, as no thread runs for this stream. Otherwise the wait below
            // would last its full timeout for nothing.
            completion.done = true;
        }
        workers.push_back(std::move(worker));
    }

    // Started last, when the events are registered and the workers are running, so that the first
    // images find someone waiting.
    vyxStartAcquisition(device, 0xFFFFFFFFu);
    for (auto& [index, completion] : completions) {
        std::unique_lock<std::mutex> lock(completion.lock);
        // The time starts anew for each stream, so several silent streams can add up to more than
        // one timeout. A stream that is already done is passed at once.
        completion.signal.wait_for(lock, std::chrono::milliseconds(timeout), [&] { return completion.done; });
    }
    vyxErr code = vyxStopAcquisition(device);
    // The workers end before the streams close, because their events belong to those streams.
    // After this no thread writes to the buffer or to `errors`.
    for (auto& worker : workers) worker->stop();
    workers.clear();
    for (vyxHandle handle : creationOrder) vyxCloseDataStream(handle);

    std::lock_guard<std::mutex> guard(errorLock);
    for (const auto& [position, error] : errors) {
        VYX_LOG_WARNING("VYX::vyxScanStreamImage")
            << "There was an error during image scan of multiple streams, not all images were "
               "recorded!";
        // An error of a stream replaces the result of the stop, and the highest position wins:
        // with errors at 0 and 2, that of 2 is returned.
        code = error;
    }
    return code;
}

}  // extern "C"
