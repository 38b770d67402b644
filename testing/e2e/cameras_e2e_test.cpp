// Cameras that come and go, through VYX and rookwell.cti, nothing mocked: several
// emulated cameras on one adapter are all listed on every update and each streams its
// own images; a camera killed while streaming is reported to every waiter, and once
// it is back it opens and streams again. Each camera is a child process of this
// test's own network namespace.
#include <gtest/gtest.h>
#include <vyx/vyx.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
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

}  // namespace
