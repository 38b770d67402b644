// The scan-image functions against the test producer.
#include <atomic>
#include <condition_variable>

#include "Logger.h"
#include "acq_support.h"

namespace {

using namespace vyx_test;

// What vyxScanImg handed to its callback (a plain function pointer).
struct Scanned {
    // Guards the three vectors, which the callback fills while a test's other thread may be
    // reading them.
    std::mutex lock;
    std::condition_variable changed;
    // The callback appends to all three vectors together, so index i describes the same image in
    // each.
    std::vector<bool> valid;
    std::vector<std::uint8_t> firstBytes;
    std::vector<VYX::vyxImageInfo> formats;

    // A plain function pointer carries no context, so the callback reaches its results through
    // this one process-wide object.
    static Scanned& instance() {
        static Scanned scanned;
        return scanned;
    }
    static void callback(const std::uint8_t* image, const VYX::vyxImageInfo* format, bool valid) {
        auto& self = instance();
        std::lock_guard<std::mutex> guard(self.lock);
        self.valid.push_back(valid);
        // Only the first byte and a copy of the format are kept, so nothing here depends on the
        // image memory after the callback returns.
        self.firstBytes.push_back(image[0]);
        self.formats.push_back(*format);
        self.changed.notify_all();
    }
    void clear() {
        std::lock_guard<std::mutex> guard(lock);
        valid.clear();
        firstBytes.clear();
        formats.clear();
    }
    std::size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return valid.size();
    }
};

class Scan : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        // The shared object outlives each test, so the images of an earlier one have to be dropped
        // here.
        Scanned::instance().clear();
    }
    // With period_us=0: `frames` frames as soon as the scan's stream runs.
    std::thread triggerWhenStarted(std::uint32_t frames) {
        // The scan calls block their caller, so the frames must be triggered from a second thread.
        // The caller has to join it: destroying a joinable std::thread ends the program.
        return std::thread([this, frames] { trigger(frames); });
    }
};

TEST_F(Scan, ScanImgRefusesBadArgumentsBeforeOpeningAnything) {
    openCamera("");
    // The rows cover refused modes, a missing callback, a zero count in modes 1 and 5, and zero
    // minutes in mode 2. Zero minutes are no error as such: the tests below pass them with modes 1
    // and 5.
    struct Case {
        vyxScanImageCallback callback;
        std::int32_t count;
        std::uint32_t mode;
        std::int32_t minutes;
    } cases[] = {
        {&Scanned::callback, 1, 3, 1},
        {&Scanned::callback, 1, 4, 1},
        {&Scanned::callback, 1, 7, 1},
        {&Scanned::callback, 1, 0, 1},
        {nullptr, 1, 1, 1},
        {&Scanned::callback, 0, 1, 1},
        {&Scanned::callback, 0, 5, 1},
        {&Scanned::callback, 1, 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vyxScanImg(m_device, c.callback, c.count, c.mode, c.minutes), -120) << "mode " << c.mode;
    }
    // No buffer was announced, so the refusal came before any stream was set up.
    EXPECT_EQ(counters().buffersAnnounced, 0u);
    EXPECT_EQ(Scanned::instance().count(), 0u);
}

TEST_F(Scan, RampCheckOverSeveralFrames) {
    // images is the number of callbacks expected and valid the verdict passed to each. Frame 1 of
    // a 64-pixel line runs 1, 2, ... 64. With two lines the second starts at 2 where an unbroken
    // ramp would need 65, so every image is invalid.
    struct Case {
        const char* config;
        const char* pixelFormat;  // nullptr: Mono8
        std::size_t images;
        bool valid;
        vyxErr result;
    } cases[] = {
        // One line: each frame is a ramp starting one higher than the last.
        {"width=64;height=1", nullptr, 5, true, 0},
        // A second line starts one higher than the first: no ramp.
        {"width=64;height=2", nullptr, 5, false, -120},
        {"width=64;height=1", "Mono16", 0, false, -120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Scanned::instance().clear();
        openCamera(std::string(c.config) + ";period_us=0");
        if (c.pixelFormat) {
            ASSERT_EQ(vyxSetFeatureOnModule(m_device, "PixelFormat", c.pixelFormat, VYX::VYX_DEVICE_MODULE), 0);
        }
        std::thread frames = triggerWhenStarted(5);
        // In the two-line case -120 comes back although all five images were delivered: a failed
        // check does not cut the run short, it only shows in the result.
        EXPECT_EQ(vyxScanImg(m_device, &Scanned::callback, 5, 5, 0), c.result);
        frames.join();
        auto& scanned = Scanned::instance();
        ASSERT_EQ(scanned.count(), c.images);
        for (std::size_t i = 0; i < c.images; ++i) {
            EXPECT_EQ(scanned.valid[i], c.valid) << i;
            EXPECT_EQ(scanned.firstBytes[i], i + 1) << i;  // frame IDs count from 1
            EXPECT_EQ(scanned.formats[i].width, 64u);
        }
        EXPECT_EQ(reg(kTLParamsLockedReg), 0u);    // stopped
        // This holds for the Mono16 case too, so that format is refused only after the buffers
        // were announced, and the cleanup still has to run.
        EXPECT_EQ(counters().buffersRevoked, 5u);  // closed
        EXPECT_EQ(vyxCloseDevice(m_device), 0);
    }
}

TEST_F(Scan, ScanImgStopFromAnotherThread) {
    openCamera("period_us=2000;width=64;height=2");
    std::thread stopper([this] {
        auto& scanned = Scanned::instance();
        std::unique_lock<std::mutex> lock(scanned.lock);
        // The wait is bounded, and the stop is sent even when it runs out, so a scan that delivers
        // too little fails the count below instead of hanging the test.
        scanned.changed.wait_for(lock, std::chrono::seconds(10), [&] { return scanned.valid.size() >= 3; });
        // The callback takes the same lock, so keeping it during the stop call would block the
        // scan that is being stopped.
        lock.unlock();
        EXPECT_EQ(vyxScanImgStop(m_device), 0);
    });
    // A million frames at 2000 µs each would take about 2000 s, so the call returns in reasonable
    // time only through the stop, which counts as success. Mode 1 also returns 0 although two-line
    // images are no ramp.
    EXPECT_EQ(vyxScanImg(m_device, &Scanned::callback, 1000000, 1, 0), 0);
    stopper.join();
    const std::size_t images = Scanned::instance().count();
    EXPECT_GE(images, 3u);
    EXPECT_LT(images, 1000000u);
    EXPECT_EQ(reg(kTLParamsLockedReg), 0u);
}

TEST_F(Scan, ScanImageCopiesOneImageAndKeepsItsFormat) {
    struct Case {
        const char* cti;
        bool statistics;
    } cases[] = {
        {MOCKPRODUCER_MOCKPRODUCER_CTI, false},
        {MOCKPRODUCER_GEVTLS2I_CTI, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cti);
        openCamera("width=64;height=4", c.cti);
        // 64 x 4 Mono8 pixels make 256 bytes. The filler exposes unwritten bytes, since two equal
        // neighbours differ by 0 and not by 1.
        std::vector<std::uint8_t> image(256, 0xEE);
        EXPECT_EQ(vyxScanImage(m_device, image.data()), 0);
        for (std::size_t i = 1; i < 64; ++i) {
            // The cast keeps the step at 1 where the ramp wraps: 0 - 255 is -255, which becomes 1
            // in eight bits.
            ASSERT_EQ(static_cast<std::uint8_t>(image[i] - image[i - 1]), 1) << i;
        }
        EXPECT_EQ(image[64], static_cast<std::uint8_t>(image[0] + 1));  // next line
        VYX::vyxImageInfo format{};
        vyxAcquistionStatistics stats{};
        std::uint8_t filterDriver = 0;
        std::uint64_t timeout = 0;
        EXPECT_EQ(vyxGetLastImageInfo(m_device, &format, &stats, &filterDriver, &timeout), 0);
        EXPECT_EQ(format.width, 64u);
        EXPECT_EQ(format.height, 4u);
        EXPECT_EQ(format.pixelFormat, kMono8);
        // Nothing in this test sets the filter driver switch or the time-out; 1 and 3000 are the
        // values in force unless vyxSetImageParameter changed them.
        EXPECT_EQ(filterDriver, 1u);
        EXPECT_EQ(timeout, 3000u);
        if (c.statistics) {
            EXPECT_GE(stats.numDelivered, 1u);
        }
        EXPECT_EQ(reg(kTLParamsLockedReg), 0u);
        EXPECT_EQ(counters().buffersRevoked, 5u);
        EXPECT_EQ(vyxCloseDevice(m_device), 0);
    }
    // The device is already closed at this point, yet the null image pointer is what gets
    // reported.
    EXPECT_EQ(vyxScanImage(m_device, nullptr), -105);
}

// A global because the hook is a plain function called with a null context. While it is null the
// hook only forwards.
MockControl* g_hookedMock = nullptr;

// Forwards to the capture and, once the scan reads the camera's height,
// makes the stream's delivered counter unrepresentable.
void breakStatisticsHook(std::uint32_t level, const char* message, void* context) {
    LogCapture::callback(level, message, context);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The
    // message serves as the trigger because vyxScanImage offers no other point to step in between
    // opening the stream and reading the statistics.
    if (g_hookedMock && std::string(message).rfind("Expected image height", 0) == 0) {
        // 2^63 is one more than a signed 64-bit integer can hold.
        g_hookedMock->set_stream_counters(0, std::uint64_t{1} << 63, 0);
    }
}

TEST_F(Scan, ScanImageStatisticsFailureStillStopsTheCamera) {
    openCamera("width=64;height=4", MOCKPRODUCER_GEVTLS2I_CTI);
    g_hookedMock = &mock();
    VYX::Logger::setLogCallback(VYX::Logger::initializedFlag(), &breakStatisticsHook, nullptr);
    std::vector<std::uint8_t> image(256, 0);
    const vyxErr result = vyxScanImage(m_device, image.data());
    // The plain capture is put back straight after the call and before any check, so later
    // messages no longer pass through the hook.
    VYX::Logger::setLogCallback(VYX::Logger::initializedFlag(), &LogCapture::callback, nullptr);
    g_hookedMock = nullptr;
    EXPECT_EQ(result, -200);
    EXPECT_EQ(reg(kTLParamsLockedReg), 0u);  // the camera was stopped
    EXPECT_EQ(logCount("Failed request acquisition statistics."), 1u);
    EXPECT_EQ(counters().buffersRevoked, 5u);  // the stream was closed
    vyxHandle again = createStream(1);         // and can be opened again
    EXPECT_EQ(vyxCloseDataStream(again), 0);
}

// Phase 0 opens the stream and its event, phase 1 takes one image and can be repeated, and phase 2
// closes the stream. The handles from phase 0 are passed on to the later phases.
TEST_F(Scan, ScanImageContInPhases) {
    openCamera("width=64;height=4;period_us=0");
    vyxHandle stream = 0;
    vyxHandle event = 0;
    vyxNewBufferEventData placeholder;
    // Pointing at a known object makes the change visible: phase 0 must leave the pointer alone
    // and phase 1 must replace it.
    vyxNewBufferEventData* image = &placeholder;
    ASSERT_EQ(vyxScanImageCont(m_device, 0, &stream, &event, &image), 0);
    EXPECT_NE(stream, 0u);
    EXPECT_NE(event, 0u);
    EXPECT_EQ(image, &placeholder);
    for (std::uint64_t frame = 1; frame <= 2; ++frame) {
        std::thread frames = triggerWhenStarted(1);
        ASSERT_EQ(vyxScanImageCont(m_device, 1, &stream, &event, &image), 0);
        frames.join();
        ASSERT_NE(image, &placeholder);
        EXPECT_EQ(image->frameId, 1u);  // every phase 1 starts acquisition afresh
        EXPECT_EQ(image->imageInfo.height, 4u);
        EXPECT_EQ(reg(kTLParamsLockedReg), 0u);
    }
    // A phase outside 0 to 2 is accepted and returns 0, not an error.
    EXPECT_EQ(vyxScanImageCont(m_device, 7, &stream, &event, &image), 0);
    EXPECT_EQ(vyxScanImageCont(m_device, 2, &stream, &event, &image), 0);
    EXPECT_EQ(counters().buffersRevoked, 5u);
    EXPECT_EQ(vyxScanImageCont(m_device, 0, nullptr, &event, &image), -105);
}

TEST_F(Scan, ScanImageContStatisticsFailureStillStopsTheCamera) {
    openCamera("width=64;height=4", MOCKPRODUCER_GEVTLS2I_CTI);
    vyxHandle stream = 0;
    vyxHandle event = 0;
    vyxNewBufferEventData placeholder;
    vyxNewBufferEventData* image = &placeholder;
    ASSERT_EQ(vyxScanImageCont(m_device, 0, &stream, &event, &image), 0);
    // The phases are separate calls, so the counter can be spoiled between them without a log
    // hook.
    ASSERT_EQ(mock().set_stream_counters(0, std::uint64_t{1} << 63, 0), 0);
    EXPECT_EQ(vyxScanImageCont(m_device, 1, &stream, &event, &image), -200);
    EXPECT_EQ(reg(kTLParamsLockedReg), 0u);
    // The failed phase 1 stops the camera but leaves the stream open; closing it still takes phase
    // 2.
    EXPECT_EQ(vyxScanImageCont(m_device, 2, &stream, &event, &image), 0);
    EXPECT_EQ(counters().buffersRevoked, 5u);
}

TEST_F(Scan, ScanStreamImageTakesOneImageFromEachStream) {
    struct Case {
        std::vector<std::uint8_t> indices;
        vyxErr result;
        std::vector<std::uint8_t> firstBytes;  // per position; stream k adds 64 * k
    } cases[] = {
        {{0, 1}, 0, {1, 65}},
        {{1, 0}, 0, {65, 1}},  // the list order decides the place in the buffer
        {{0}, 0, {1}},
        {{0, 3}, -200, {}},  // no stream 3: nothing is taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.indices));
        openCamera("streams=2;width=64;height=4");
        // Each listed stream gets 256 bytes, at the position of its index in the list and not at
        // its stream number.
        std::vector<std::uint8_t> images(256 * c.indices.size(), 0xEE);
        EXPECT_EQ(
            vyxScanStreamImage(m_device, c.indices.data(), static_cast<std::uint8_t>(c.indices.size()), images.data()),
            c.result);
        for (std::size_t k = 0; k < c.firstBytes.size(); ++k) {
            EXPECT_EQ(images[k * 256], c.firstBytes[k]) << k;
            EXPECT_EQ(images[k * 256 + 64 + 2], static_cast<std::uint8_t>(c.firstBytes[k] + 3));
        }
        if (c.result != 0) {
            // Stream 0 exists in the list {0, 3}, but its place must stay untouched as well.
            EXPECT_EQ(images[0], 0xEE);
        }
        EXPECT_EQ(reg(kTLParamsLockedReg), 0u);
        // Every stream was closed again.
        std::uint32_t count = 0;
        ASSERT_EQ(vyxGetNumberOfDataStreams(m_device, &count), 0);
        // Opening each stream once more shows that the scan left none of them in use, including
        // after the failed case.
        for (std::uint8_t index = 0; index < count; ++index) {
            vyxHandle stream = 0;
            EXPECT_EQ(vyxCreateDataStream(m_device, index, &stream, 1, 0), 0);
            EXPECT_EQ(vyxCloseDataStream(stream), 0);
        }
        EXPECT_EQ(vyxCloseDevice(m_device), 0);
    }
    std::uint8_t index = 0;
    std::uint8_t buffer = 0;
    EXPECT_EQ(vyxScanStreamImage(m_device, nullptr, 1, &buffer), -105);
    EXPECT_EQ(vyxScanStreamImage(m_device, &index, 0, &buffer), -105);
    EXPECT_EQ(vyxScanStreamImage(m_device, &index, 1, nullptr), -105);
}

TEST_F(Scan, SetImageParameterWritesTheCameraAndTheSwitches) {
    openCamera("width=64;height=4");
    // The rows share one open camera, so they build on each other. A zero width, pixel format or
    // time-out leaves the current value, which is why the third row still expects 128 and 500 from
    // the second. A zero filterDriver is different: it is stored as given.
    struct Case {
        VYX::vyxImageInfo format;
        std::uint64_t timeout;
        std::uint8_t filterDriver;
        std::uint32_t pixelFormat;  // register after the call
        std::uint32_t width;
        std::uint64_t timeoutAfter;
    } cases[] = {
        {{0, 0, 0, 0, 0}, 0, 0, kMono8, 64, 3000},
        {{128, 2, 0, 0, 0x01100005}, 500, 1, 0x01100005, 128, 500},  // Mono12
        {{0, 0, 0, 0, 0x01100007}, 0, 0, 0x02180014, 128, 500},      // not listed: RGB8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vyxSetImageParameter(m_device, &c.format, c.timeout, c.filterDriver, 0), 0);
        EXPECT_EQ(reg(0x0108), c.pixelFormat);
        EXPECT_EQ(reg(kWidthReg), c.width);
        VYX::vyxImageInfo format{};
        // Starts at a value that no row uses, so a call that left it unwritten would be noticed.
        std::uint8_t filterDriver = 9;
        std::uint64_t timeout = 0;
        EXPECT_EQ(vyxGetLastImageInfo(m_device, &format, nullptr, &filterDriver, &timeout), 0);
        EXPECT_EQ(filterDriver, c.filterDriver);
        EXPECT_EQ(timeout, c.timeoutAfter);
    }
    // Height 2 was set by the second row and survived the zero in the third.
    EXPECT_EQ(reg(kHeightReg), 2u);
    // Restore the process-wide time-out for the other cases of this program.
    const VYX::vyxImageInfo none{};
    // The zero format leaves the camera alone. 3000 and 1 are the values that
    // ScanImageCopiesOneImageAndKeepsItsFormat expects to find.
    EXPECT_EQ(vyxSetImageParameter(m_device, &none, 3000, 1, 0), 0);
}

}  // namespace
