// Cameras that come and go, through VYX and rookwell.cti, nothing mocked: several
// emulated cameras on one adapter are all listed on every update and each streams its
// own images; a camera killed while streaming is reported to every waiter within three
// seconds, every time, and once it is back it opens and streams again; a camera whose
// heartbeat time-out is written while it streams stays; a camera that restarts its block
// ids, or loses and reorders packets at a high rate, still delivers its frames. Each
// camera is a child process of this test's own network namespace. The long runs (a minute
// a step, fifty kills) are the `soak` entry's: BRINDLE_LONG_RUN set.
#include <gtest/gtest.h>
#include <vyx/vyx.h>

#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cti_consumer.h"
#include "stage.h"

namespace fs = std::filesystem;

namespace {

constexpr vyxModuleLevel kRemote = VYX::VYX_DEVICE_MODULE;
constexpr int kUpdates = 6;

struct Emulated {
    std::uint32_t ip;
    std::string serial;
    std::int64_t width;
    std::int64_t height;
};

// Distinct serials and sizes, so that a camera opened under another's record shows.
Emulated emulated(int k) {
    return {0x7F000002u + std::uint32_t(k), "E2EMULTI" + std::to_string(k), 512 + 128 * k, 8 + 4 * k};
}

std::string featureString(vyxHandle device, const char* name) {
    char text[256] = {};
    std::uint64_t size = sizeof text;
    const vyxErr r = vyxGetFeatureString(device, name, text, &size, kRemote);
    return r == 0 ? std::string(text) : "<error " + std::to_string(r) + ">";
}

std::int64_t featureInt(vyxHandle device, const char* name) {
    std::int64_t value = -1;
    return vyxGetFeatureInt(device, name, &value, kRemote) == 0 ? value : -1;
}

// Starts the cameras on their addresses behind one stage.
class CameraSet {
public:
    CameraSet(int count, const std::vector<std::string>& extra = {}) {
        std::vector<std::uint32_t> ips;
        for (int k = 0; k < count; ++k) {
            cameras.push_back(emulated(k));
            ips.push_back(cameras.back().ip);
            if (!gevtest::addLoopbackAddress(cameras.back().ip)) throw e2e::StageError("no loopback address");
        }
        stage = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, ips);
        this->extra = extra;
        for (int k = 0; k < count; ++k) start(k);
    }
    void start(int k) {
        const Emulated& c = cameras[std::size_t(k)];
        std::vector<std::string> argv = {
            EMULATOR_PROGRAM,        "--ip",     e2e::ipText(c.ip),        "--serial",    c.serial, "--width",
            std::to_string(c.width), "--height", std::to_string(c.height), "--line-time", "250"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        if (children.size() <= std::size_t(k)) children.resize(std::size_t(k) + 1);
        children[std::size_t(k)] = e2e::startCamera(argv, c.ip, log(k));
    }
    fs::path log(int k) const { return stage->folder() / ("camera" + std::to_string(k) + ".log"); }

    std::vector<Emulated> cameras;
    std::vector<std::string> extra;
    std::unique_ptr<e2e::Stage> stage;
    std::vector<std::unique_ptr<gevtest::Child>> children;
};

// Receives `count` images and checks each is this camera's ramp of its size.
void streamsItsOwnRamp(vyxHandle device, const Emulated& c, std::size_t count) {
    SCOPED_TRACE(c.serial);
    vyxHandle stream = 0, event = 0;
    ASSERT_EQ(vyxCreateDataStream(device, 0, &stream, 4, 0), 0);
    ASSERT_EQ(vyxRegisterEvent(stream, VYX::VYX_EVT_NEWIMAGEDATA, &event, VYX::VYX_STREAM_MODULE), 0);
    ASSERT_EQ(vyxStartAcquisition(device, 0xFFFFFFFFu), 0);
    std::size_t images = 0, wrong = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (images < count && std::chrono::steady_clock::now() < deadline) {
        void* data = nullptr;
        if (vyxWaitForEvent(event, 500, &data) != 0 || data == nullptr) continue;
        auto* image = static_cast<vyxNewBufferEventData*>(data);
        ++images;
        const auto* bytes = static_cast<const std::uint8_t*>(image->data);
        bool good = bytes != nullptr && image->imageInfo.width == c.width && image->imageInfo.height == c.height &&
                    image->dataSize == std::uint64_t(c.width * c.height);
        for (std::uint64_t n = 0; good && n < image->dataSize; ++n) good = bytes[n] == std::uint8_t(bytes[0] + n);
        wrong += good ? 0 : 1;
        EXPECT_EQ(vyxReleaseImage(stream, image), 0);
    }
    EXPECT_EQ(images, count);
    EXPECT_EQ(wrong, 0u) << "an image was not this camera's ramp of " << c.width << " x " << c.height;
    EXPECT_EQ(vyxStopAcquisition(device), 0);
    EXPECT_EQ(vyxUnregisterEvent(event), 0);
    EXPECT_EQ(vyxCloseDataStream(stream), 0);
}

class CamerasOnOneAdapter : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        set_ = std::make_unique<CameraSet>(GetParam());
    }
    void TearDown() override { set_.reset(); }

    std::set<std::string> expectedSerials() const {
        std::set<std::string> all;
        for (const Emulated& c : set_->cameras) all.insert(c.serial);
        return all;
    }

    std::unique_ptr<CameraSet> set_;
};

TEST_P(CamerasOnOneAdapter, VyxListsEveryCameraOnEveryUpdateAndOpensTheChosenOne) {
    ASSERT_EQ(vyxInit(1, nullptr, nullptr), 0);
    auto info = std::make_unique<vyxDiscoveryInfo>();
    for (int update = 0; update < kUpdates; ++update) {
        ASSERT_EQ(vyxDiscoverDevices(info.get(), 2000, nullptr, nullptr, 0), 0);
        std::set<std::string> listed;
        for (std::uint32_t i = 0; i < info->numDevices; ++i) listed.insert(info->devices[i].serialNumber);
        EXPECT_EQ(listed, expectedSerials()) << "update " << update;
    }
    // Every camera opens under its own record, all of them open at once, and each
    // streams its own images.
    std::vector<vyxHandle> devices(set_->cameras.size(), 0);
    for (std::size_t k = 0; k < set_->cameras.size(); ++k) {
        const Emulated& c = set_->cameras[k];
        const vyxDeviceInfo* record = nullptr;
        for (std::uint32_t i = 0; i < info->numDevices; ++i)
            if (info->devices[i].serialNumber == c.serial) record = &info->devices[i];
        ASSERT_NE(record, nullptr) << c.serial;
        ASSERT_EQ(vyxOpenDevice(record->deviceID, record->interfaceID, &devices[k], 5000, 2), 0) << c.serial;
        EXPECT_EQ(featureString(devices[k], "DeviceSerialNumber"), c.serial);
        EXPECT_EQ(featureInt(devices[k], "Width"), c.width);
        EXPECT_EQ(featureInt(devices[k], "Height"), c.height);
        ASSERT_EQ(vyxSetFeatureEnum(devices[k], "PixelFormat", "Mono8", kRemote), 0);
    }
    for (std::size_t k = 0; k < set_->cameras.size(); ++k) streamsItsOwnRamp(devices[k], set_->cameras[k], 5);
    for (vyxHandle device : devices) EXPECT_EQ(vyxCloseDevice(device), 0);
    vyxClose();
}

TEST_P(CamerasOnOneAdapter, GenTLListsEveryCameraOnEveryUpdate) {
    CtiProducer p;
    ASSERT_NE(p.library, nullptr) << dlerror();
    ASSERT_EQ(p.GCInitLib(), GenTL::GC_ERR_SUCCESS);
    GenTL::TL_HANDLE tl = nullptr;
    ASSERT_EQ(p.TLOpen(&tl), GenTL::GC_ERR_SUCCESS);
    GenTL::bool8_t changed = 0;
    ASSERT_EQ(p.TLUpdateInterfaceList(tl, &changed, 2000), GenTL::GC_ERR_SUCCESS);
    std::uint32_t interfaces = 0;
    ASSERT_EQ(p.TLGetNumInterfaces(tl, &interfaces), GenTL::GC_ERR_SUCCESS);
    std::vector<GenTL::IF_HANDLE> opened;
    for (std::uint32_t i = 0; i < interfaces; ++i) {
        char id[512] = {};
        size_t size = sizeof id;
        ASSERT_EQ(p.TLGetInterfaceID(tl, i, id, &size), GenTL::GC_ERR_SUCCESS);
        GenTL::IF_HANDLE handle = nullptr;
        if (p.TLOpenInterface(tl, id, &handle) == GenTL::GC_ERR_SUCCESS) opened.push_back(handle);
    }
    ASSERT_FALSE(opened.empty());
    for (int update = 0; update < kUpdates; ++update) {
        std::set<std::string> listed;
        for (GenTL::IF_HANDLE handle : opened) {
            ASSERT_EQ(p.IFUpdateDeviceList(handle, &changed, 2000), GenTL::GC_ERR_SUCCESS);
            std::uint32_t count = 0;
            ASSERT_EQ(p.IFGetNumDevices(handle, &count), GenTL::GC_ERR_SUCCESS);
            for (std::uint32_t d = 0; d < count; ++d) {
                char id[512] = {}, serial[512] = {};
                size_t size = sizeof id;
                ASSERT_EQ(p.IFGetDeviceID(handle, d, id, &size), GenTL::GC_ERR_SUCCESS);
                GenTL::INFO_DATATYPE type = 0;
                size = sizeof serial;
                ASSERT_EQ(p.IFGetDeviceInfo(handle, id, GenTL::DEVICE_INFO_SERIAL_NUMBER, &type, serial, &size),
                          GenTL::GC_ERR_SUCCESS);
                listed.insert(serial);
            }
        }
        EXPECT_EQ(listed, expectedSerials()) << "update " << update;
    }
    for (GenTL::IF_HANDLE handle : opened) p.IFClose(handle);
    p.TLClose(tl);
    p.GCCloseLib();
    dlclose(p.library);
}

INSTANTIATE_TEST_SUITE_P(Count, CamerasOnOneAdapter, testing::Values(2, 3),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Cameras";
                         });

// The device record of the camera with this serial, found within a few bounded rounds.
bool discoverSerial(const std::string& serial, vyxDeviceInfo* out) {
    auto info = std::make_unique<vyxDiscoveryInfo>();
    for (int round = 0; round < 5; ++round) {
        if (vyxDiscoverDevices(info.get(), 2000, nullptr, nullptr, 0) != 0) continue;
        for (std::uint32_t i = 0; i < info->numDevices; ++i)
            if (info->devices[i].serialNumber == serial) {
                *out = info->devices[i];
                return true;
            }
    }
    return false;
}

std::string eventText(void* data) {
    const auto* record = static_cast<const vyxEventData*>(data);
    if (record == nullptr || record->data == nullptr) return {};
    return std::string(static_cast<const char*>(record->data), std::size_t(record->dataSize));
}

// The camera process dies while images stream. Every image wait ends within three of the
// camera's heartbeat periods with "not available" (the camera is gone), later waits end at
// once with it, the device's and the stream's error events say so, and the camera, once
// started again, opens and streams.
TEST(LostCamera, EveryWaitEndsAndTheRestartedCameraOpensAgain) {
    GEV_REQUIRE_PRIVATE_NETWORK();
    CameraSet set(1, {"--heartbeat", "1000"});
    const Emulated& c = set.cameras[0];
    ASSERT_EQ(vyxInit(1, nullptr, nullptr), 0);
    vyxDeviceInfo record{};
    ASSERT_TRUE(discoverSerial(c.serial, &record)) << e2e::readText(set.log(0));
    vyxHandle device = 0;
    ASSERT_EQ(vyxOpenDevice(record.deviceID, record.interfaceID, &device, 5000, 2), 0);
    // The period the transport layer watches the camera with.
    const std::int64_t heartbeatMs = featureInt(device, "GevHeartbeatTimeout");
    ASSERT_GT(heartbeatMs, 0);
    const auto bound = std::chrono::milliseconds(3 * heartbeatMs);
    ASSERT_EQ(vyxSetFeatureEnum(device, "PixelFormat", "Mono8", kRemote), 0);

    vyxHandle stream = 0, images = 0, deviceError = 0, streamError = 0;
    ASSERT_EQ(vyxCreateDataStream(device, 0, &stream, 4, 0), 0);
    ASSERT_EQ(vyxRegisterEvent(stream, VYX::VYX_EVT_NEWIMAGEDATA, &images, VYX::VYX_STREAM_MODULE), 0);
    ASSERT_EQ(vyxRegisterEvent(device, VYX::VYX_EVT_ERROR, &deviceError, VYX::VYX_LOCAL_DEVICE_MODULE), 0);
    ASSERT_EQ(vyxRegisterEvent(stream, VYX::VYX_EVT_ERROR, &streamError, VYX::VYX_STREAM_MODULE), 0);
    ASSERT_EQ(vyxStartAcquisition(device, 0xFFFFFFFFu), 0);
    void* data = nullptr;
    ASSERT_EQ(vyxWaitForEvent(images, 20000, &data), 0) << e2e::readText(set.log(0));
    EXPECT_EQ(vyxReleaseImage(stream, static_cast<vyxNewBufferEventData*>(data)), 0);

    set.children[0]->kill(SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    vyxErr ended = 0;
    for (int i = 0; i < 1000 && ended == 0; ++i) {
        // Images received before the kill may still come; the wait after them ends.
        data = nullptr;
        ended = vyxWaitForEvent(images, 60000, &data);
        if (ended == 0) {
            EXPECT_EQ(vyxReleaseImage(stream, static_cast<vyxNewBufferEventData*>(data)), 0);
        }
    }
    const auto waited = std::chrono::steady_clock::now() - killed;
    EXPECT_EQ(ended, VYX::SystemNotAvailable);
    EXPECT_LT(waited, bound) << "a 60 s wait took "
                             << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() << " ms";
    // Later waits do not sit out their time-out.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vyxWaitForEvent(images, 1000, &data), VYX::SystemNotAvailable);
    for (vyxHandle error : {deviceError, streamError}) {
        data = nullptr;
        ASSERT_EQ(vyxWaitForEvent(error, std::uint64_t(bound.count()), &data), 0);
        EXPECT_NE(eventText(data).find("The camera is gone"), std::string::npos) << eventText(data);
    }

    vyxStopAcquisition(device);
    vyxUnregisterEvent(images);
    vyxUnregisterEvent(deviceError);
    vyxUnregisterEvent(streamError);
    vyxCloseDataStream(stream);
    vyxCloseDevice(device);

    set.start(0);
    ASSERT_TRUE(discoverSerial(c.serial, &record)) << e2e::readText(set.log(0));
    ASSERT_EQ(vyxOpenDevice(record.deviceID, record.interfaceID, &device, 5000, 2), 0);
    ASSERT_EQ(vyxSetFeatureEnum(device, "PixelFormat", "Mono8", kRemote), 0);
    streamsItsOwnRamp(device, c, 5);
    EXPECT_EQ(vyxCloseDevice(device), 0);
    vyxClose();
}

bool longRun() { return std::getenv("BRINDLE_LONG_RUN") != nullptr; }

// VYX for one test, closed (with every camera it opened) however the test ends.
struct Library {
    Library() { EXPECT_EQ(vyxInit(1, nullptr, nullptr), 0); }
    ~Library() { vyxClose(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

// The images of one open camera's stream, with the device's and the stream's error events.
class Streaming {
public:
    // `beforeStart` runs once the stream is made (VYX has set the largest packet size then).
    Streaming(vyxHandle device, std::uint32_t buffers, const std::function<void()>& beforeStart = {})
        : m_device(device) {
        EXPECT_EQ(vyxCreateDataStream(device, 0, &m_stream, buffers, 0), 0);
        if (beforeStart) beforeStart();
        EXPECT_EQ(vyxRegisterEvent(m_stream, VYX::VYX_EVT_NEWIMAGEDATA, &m_images, VYX::VYX_STREAM_MODULE), 0);
        EXPECT_EQ(vyxRegisterEvent(device, VYX::VYX_EVT_ERROR, &m_deviceError, VYX::VYX_LOCAL_DEVICE_MODULE), 0);
        EXPECT_EQ(vyxRegisterEvent(m_stream, VYX::VYX_EVT_ERROR, &m_streamError, VYX::VYX_STREAM_MODULE), 0);
        EXPECT_EQ(vyxStartAcquisition(device, 0xFFFFFFFFu), 0);
    }
    ~Streaming() {
        vyxStopAcquisition(m_device);
        for (vyxHandle event : {m_images, m_deviceError, m_streamError})
            if (event != 0) vyxUnregisterEvent(event);
        if (m_stream != 0) vyxCloseDataStream(m_stream);
    }
    // The next image (given back once `look` has seen it), or the wait's error.
    vyxErr next(std::uint64_t timeoutMs, const std::function<void(const vyxNewBufferEventData&)>& look = {}) {
        void* data = nullptr;
        const vyxErr r = vyxWaitForEvent(m_images, timeoutMs, &data);
        if (r != 0) return r;
        if (data == nullptr) return VYX::Timeout;
        auto* image = static_cast<vyxNewBufferEventData*>(data);
        if (look) look(*image);
        EXPECT_EQ(vyxReleaseImage(m_stream, image), 0);
        return 0;
    }
    // Text of an error event that came, empty when none did.
    std::string error() {
        for (vyxHandle event : {m_deviceError, m_streamError}) {
            void* data = nullptr;
            if (vyxWaitForEvent(event, 1, &data) == 0) return eventText(data).empty() ? "(no text)" : eventText(data);
        }
        return {};
    }
    vyxAcquistionStatistics statistics() {
        vyxAcquistionStatistics stats{};
        EXPECT_EQ(vyxGetAcquisitionStatistics(m_stream, &stats), 0);
        return stats;
    }

private:
    vyxHandle m_device;
    vyxHandle m_stream = 0, m_images = 0, m_deviceError = 0, m_streamError = 0;
};

vyxHandle openCamera(const CameraSet& set, int k) {
    vyxDeviceInfo record{};
    EXPECT_TRUE(discoverSerial(set.cameras[std::size_t(k)].serial, &record)) << e2e::readText(set.log(k));
    vyxHandle device = 0;
    EXPECT_EQ(vyxOpenDevice(record.deviceID, record.interfaceID, &device, 5000, 2), 0);
    if (device != 0) {
        EXPECT_EQ(vyxSetFeatureEnum(device, "PixelFormat", "Mono8", kRemote), 0);
    }
    return device;
}

// The test and everything it starts afterwards (cameras, library threads) share two
// cores with a busy loop on each; the loops are stopped by their pids when it goes.
class BusyCores {
public:
    BusyCores() {
        CPU_ZERO(&m_saved);
        if (sched_getaffinity(0, sizeof m_saved, &m_saved) != 0) throw e2e::StageError("no CPU affinity");
        cpu_set_t two;
        CPU_ZERO(&two);
        std::string list;
        for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
            if (CPU_ISSET(c, &m_saved)) {
                CPU_SET(c, &two);
                list += (n++ ? "," : "") + std::to_string(c);
            }
        if (sched_setaffinity(0, sizeof two, &two) != 0) throw e2e::StageError("cannot keep to two cores");
        for (int n = 0; n < 2; ++n)
            m_loops.push_back(std::make_unique<gevtest::Child>(
                std::vector<std::string>{"taskset", "-c", list, "sh", "-c", "while :; do :; done"}));
    }
    ~BusyCores() {
        for (auto& loop : m_loops) loop->stop();
        sched_setaffinity(0, sizeof m_saved, &m_saved);
    }

private:
    cpu_set_t m_saved;
    std::vector<std::unique_ptr<gevtest::Child>> m_loops;
};

// The heartbeat time-out written while the camera streams, down to the camera's shortest
// and back, through the node map, a register write and a memory write (each a write on
// the producer's port), on two busy cores: the stream goes on and the camera stays ours.
TEST(HeartbeatEdits, EveryWayOfWritingTheTimeoutKeepsTheStreamingCamera) {
    GEV_REQUIRE_PRIVATE_NETWORK();
    BusyCores busy;
    CameraSet set(1, {"--heartbeat", "3000", "--heartbeat-min", "500", "--line-time", "1000"});
    const Library library;
    const vyxHandle device = openCamera(set, 0);
    ASSERT_NE(device, 0u);
    struct Step {
        const char* how;
        std::int64_t ms;
        std::function<vyxErr(std::int64_t)> write;
    };
    const auto nodeMap = [&](std::int64_t ms) { return vyxSetFeatureInt(device, "GevHeartbeatTimeout", ms, kRemote); };
    const Step steps[] = {
        {"node map", 500, nodeMap},
        {"register write", 600,
         [&](std::int64_t ms) { return vyxSetRegisterValue(device, "0x0938", std::to_string(ms).c_str(), 1); }},
        {"memory write", 700,
         [&](std::int64_t ms) {
             const std::uint32_t value = std::uint32_t(ms);
             return vyxWriteMemory(device, 0x0938, &value, sizeof value);
         }},
        {"node map, the camera's own value", 3000, nodeMap},
    };
    const auto stepTime = std::chrono::seconds(longRun() ? 60 : 8);
    {
        Streaming streaming(device, 4);
        ASSERT_EQ(streaming.next(20000), 0) << e2e::readText(set.log(0));
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.how) + ", " + std::to_string(step.ms) + " ms");
            ASSERT_EQ(step.write(step.ms), 0);
            EXPECT_EQ(featureInt(device, "GevHeartbeatTimeout"), step.ms);
            std::size_t images = 0;
            const auto end = std::chrono::steady_clock::now() + stepTime;
            while (std::chrono::steady_clock::now() < end) {
                // Generous on two busy cores; a lost camera sends nothing at all.
                const vyxErr r = streaming.next(5000);
                ASSERT_EQ(r, 0) << "after " << images << " images; " << streaming.error() << "\n"
                                << e2e::readText(set.log(0));
                ++images;
            }
            EXPECT_EQ(streaming.error(), "");
            EXPECT_EQ(featureInt(device, "GevHeartbeatTimeout"), step.ms) << "the camera still answers us";
        }
    }
    EXPECT_EQ(vyxCloseDevice(device), 0);
}

// The camera process dies while it streams at the default heartbeat time-out, again and
// again: each time the image wait ends within three seconds of the kill, and the camera,
// started again, opens and streams.
TEST(LostCamera, EveryKillIsFoundWithinThreeSecondsAtTheDefaultTimeout) {
    GEV_REQUIRE_PRIVATE_NETWORK();
    CameraSet set(1);
    const Library library;
    const int kills = longRun() ? 50 : 10;
    std::vector<long> waitedMs;
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill + 1));
        const vyxHandle device = openCamera(set, 0);
        ASSERT_NE(device, 0u);
        {
            Streaming streaming(device, 4);
            ASSERT_EQ(streaming.next(20000), 0) << e2e::readText(set.log(0));
            set.children[0]->kill(SIGKILL);
            const auto killed = std::chrono::steady_clock::now();
            vyxErr ended = 0;
            // Images received before the kill may still come; the wait after them ends.
            for (int i = 0; i < 1000 && ended == 0; ++i) ended = streaming.next(60000);
            const auto waited = std::chrono::steady_clock::now() - killed;
            waitedMs.push_back(long(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()));
            EXPECT_EQ(ended, VYX::SystemNotAvailable);
            EXPECT_LT(waited, std::chrono::seconds(3)) << "a 60 s wait took " << waitedMs.back() << " ms";
        }
        EXPECT_EQ(vyxCloseDevice(device), 0);
        set.start(0);
    }
    std::sort(waitedMs.begin(), waitedMs.end());
    std::printf("image waits ended %ld to %ld ms after the kill\n", waitedMs.front(), waitedMs.back());
}

// A camera that restarts mid-stream counts its block ids from 1 again; one whose ids jump
// back starts a run below the last. Every frame of either run arrives with its own
// pixels, at most the frame in flight at each new run lost.
struct RestartCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<std::uint32_t> restartAt;  // frames sent from which ids begin at 1
    std::uint32_t jumpAt, jumpBy;          // frame from which ids are jumpBy below the last
};

void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }

class RestartingCamera : public testing::TestWithParam<RestartCase> {};

TEST_P(RestartingCamera, ANewRunOfBlockIdsLosesAtMostTheFrameInFlight) {
    GEV_REQUIRE_PRIVATE_NETWORK();
    const RestartCase& c = GetParam();
    constexpr std::size_t kFrames = 90;
    // The ids the camera gives its frames, far past the ones looked at.
    std::vector<std::uint64_t> sent;
    for (std::uint32_t n = 1, id = 0; n <= 20 * kFrames; ++n) {
        if (std::find(c.restartAt.begin(), c.restartAt.end(), n) != c.restartAt.end())
            id = 1;
        else if (n == c.jumpAt)
            id -= c.jumpBy;
        else
            ++id;
        sent.push_back(id);
    }
    CameraSet set(1, c.options);
    const Emulated& camera = set.cameras[0];
    const Library library;
    const vyxHandle device = openCamera(set, 0);
    ASSERT_NE(device, 0u);
    std::vector<std::uint64_t> ids;
    std::size_t wrong = 0;
    {
        Streaming streaming(device, 16);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ids.size() < kFrames && std::chrono::steady_clock::now() < deadline) {
            streaming.next(500, [&](const vyxNewBufferEventData& image) {
                ids.push_back(image.frameId);
                const auto* bytes = static_cast<const std::uint8_t*>(image.data);
                bool good = bytes != nullptr && image.dataSize == std::uint64_t(camera.width * camera.height);
                for (std::uint64_t n = 0; good && n < image.dataSize; ++n)
                    good = bytes[n] == std::uint8_t(n + image.frameId);
                wrong += good ? 0 : 1;
            });
        }
    }
    EXPECT_EQ(vyxCloseDevice(device), 0);
    // The frames that arrived are the camera's, in its order.
    std::vector<std::size_t> missed;  // places in the camera's order
    std::size_t at = 0;
    for (std::uint64_t id : ids) {
        for (; at < sent.size() && sent[at] != id; ++at) missed.push_back(at);
        ASSERT_LT(at, sent.size()) << "frame id " << id << " out of the camera's order";
        ++at;
    }
    EXPECT_EQ(ids.size(), kFrames) << e2e::readText(set.log(0));
    // Around each new run at most one frame is missing; a loaded loopback or consumer may
    // lose one elsewhere, but never the run of frames after a new start.
    std::vector<std::uint32_t> starts = c.restartAt;
    if (c.jumpAt) starts.push_back(c.jumpAt);
    for (std::uint32_t start : starts) {
        const std::size_t place = start - 1;
        const auto around = std::count_if(missed.begin(), missed.end(),
                                          [&](std::size_t m) { return m + 1 >= place && m < place + 12; });
        EXPECT_LE(around, 1) << "frames missing around the new run from frame " << start;
    }
    EXPECT_LE(missed.size(), starts.size() + 2) << ids.size() << " frames arrived of the first " << at;
    EXPECT_EQ(wrong, 0u);
}

const RestartCase kRestarts[] = {
    {"RestartsAtFrames12And60", {"--line-time", "1000", "--restart-at", "12", "--restart-at", "60"}, {12, 60}, 0, 0},
    {"JumpsBackTen", {"--line-time", "1000", "--jump-back", "40:10"}, {}, 40, 10},
};

INSTANTIATE_TEST_SUITE_P(BlockIds, RestartingCamera, testing::ValuesIn(kRestarts),
                         [](const testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

// Loss and reordering at some 50,000 packets a second (line time 50 us, 1500-byte
// packets): at least 99 % of the frames the camera sent arrive byte-exact, and every frame
// that did not is counted lost.
struct LossCase {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const LossCase& c, std::ostream* out) { *out << c.name; }

class HeavyLoss : public testing::TestWithParam<LossCase> {};

// The sanitizers slow the receiver several times over (at line time 50 about half the frames
// came whole under ThreadSanitizer, 98 % under AddressSanitizer on a loaded machine): there the
// camera sends the same frames, losses, reorders and duplicates at a slower line time.
#if defined(__SANITIZE_THREAD__)
constexpr const char* kHeavyLossLineTime = "300";
#elif defined(__SANITIZE_ADDRESS__)
constexpr const char* kHeavyLossLineTime = "150";
#else
constexpr const char* kHeavyLossLineTime = "50";
#endif

TEST_P(HeavyLoss, NearlyEveryFrameArrivesByteExact) {
    GEV_REQUIRE_PRIVATE_NETWORK();
    constexpr std::int64_t kWidth = 4096, kHeight = 64;
    std::vector<std::string> options = {"--width",     std::to_string(kWidth), "--height", std::to_string(kHeight),
                                        "--line-time", kHeavyLossLineTime};
    options.insert(options.end(), GetParam().options.begin(), GetParam().options.end());
    CameraSet set(1, options);
    const Library library;
    const vyxHandle device = openCamera(set, 0);
    ASSERT_NE(device, 0u);
    std::vector<std::uint8_t> ramp(std::size_t(kWidth * kHeight) + 256);
    for (std::size_t n = 0; n < ramp.size(); ++n) ramp[n] = std::uint8_t(n);
    std::size_t exact = 0, wrong = 0;
    std::uint64_t first = 0, last = 0;
    vyxAcquistionStatistics stats{};
    {
        Streaming streaming(device, 16, [&] {
            EXPECT_EQ(vyxSetFeatureInt(device, "GevSCPSPacketSize", 1500, kRemote), 0);
            EXPECT_EQ(featureInt(device, "GevSCPSPacketSize"), 1500);
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(longRun() ? 60 : 8);
        while (std::chrono::steady_clock::now() < end) {
            streaming.next(500, [&](const vyxNewBufferEventData& image) {
                if (first == 0) first = image.frameId;
                last = image.frameId;
                const bool good = image.data != nullptr && image.dataSize == ramp.size() - 256 &&
                                  std::memcmp(image.data, ramp.data() + (image.frameId & 0xFF), image.dataSize) == 0;
                (good ? exact : wrong) += 1;
            });
        }
        stats = streaming.statistics();
    }
    EXPECT_EQ(vyxCloseDevice(device), 0);
    set.children[0]->stop();
    std::printf("%s", e2e::readText(set.log(0)).c_str());  // what the camera sent, dropped and resent
    ASSERT_GT(last, first) << e2e::readText(set.log(0));
    const std::uint64_t frames = last - first + 1;
    std::printf("%zu of %llu frames byte-exact, %llu counted lost\n", exact, (unsigned long long)frames,
                (unsigned long long)stats.frameLoss);
    EXPECT_EQ(wrong, 0u);
    EXPECT_GE(double(exact), 0.99 * double(frames)) << exact << " of " << frames << " frames arrived byte-exact";
    EXPECT_GE(exact + stats.frameLoss + stats.numUnderrun, frames)
        << stats.frameLoss << " counted lost, " << stats.numUnderrun << " dropped on a full pipe";
}

const LossCase kLosses[] = {
    {"Reorder2Loss2Percent", {"--reorder", "2", "--loss", "20"}},
    {"Reorder8Loss1PercentDuplicate5", {"--reorder", "8", "--loss", "10", "--duplicate", "5"}},
};

INSTANTIATE_TEST_SUITE_P(HighRate, HeavyLoss, testing::ValuesIn(kLosses),
                         [](const testing::TestParamInfo<LossCase>& info) { return info.param.name; });

}  // namespace
