// The whole stack, nothing mocked: VYX finds a camera on loopback through
// rookwell.cti, opens it, reads and writes features by name, receives 50
// images, stops and closes; an image held across a stop stays the consumer's.
// Against the suite's emulated line-scan camera and against Aravis's fake GigE
// Vision camera, each a child process of this test's own network namespace.
#include <gtest/gtest.h>
#include <vyx/vyx.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "stage.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMono8 = 0x01080001;
constexpr std::size_t kImages = 50;
constexpr auto kImageDeadline = std::chrono::seconds(20);
constexpr vyxModuleLevel kRemote = VYX::VYX_DEVICE_MODULE;

struct CameraCase {
    const char* name;
    std::vector<std::string> argv;  // "{ip}" stands for the camera's address
    std::uint32_t ip;
    const char* serial;
    const char* model;
    const char* serialFeature;  // the camera's description names it
    std::int64_t width;         // set by name before streaming
    std::int64_t height;        // set by name before streaming
    const char* rateFeature;    // raised so that 50 images come quickly
    double rate;
    bool ramp;  // every image is the emulator's ramp: byte n = first byte + n
};

// VYX lists only cameras of supported vendors, and Aravis is none. The list is read once
// per process, at the first initialisation of whichever case runs first, so it is set
// before any case runs.
class AravisIsSupported : public testing::Environment {
public:
    void SetUp() override { ::setenv("VYX_SUPPORTED_VENDORS", "Aravis", 1); }
};
[[maybe_unused]] testing::Environment* const kAravisIsSupported =
    testing::AddGlobalTestEnvironment(new AravisIsSupported);

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string featureString(vyxHandle device, const char* name) {
    char text[256] = {};
    std::uint64_t size = sizeof text;
    const vyxErr r = vyxGetFeatureString(device, name, text, &size, kRemote);
    return r == 0 ? std::string(text) : "<error " + std::to_string(r) + ">";
}

// The camera with this serial number, found within a few bounded rounds.
vyxDeviceInfo discoverSerial(const std::string& serial, const fs::path& cameraLog) {
    auto info = std::make_unique<vyxDiscoveryInfo>();
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(vyxDiscoverDevices(info.get(), 2000, nullptr, nullptr, 0), 0);
        for (std::uint32_t i = 0; i < info->numDevices; ++i)
            if (std::string(info->devices[i].serialNumber) == serial) return info->devices[i];
    }
    ADD_FAILURE() << "no camera " << serial << " among " << info->numDevices
                  << " found; camera log: " << e2e::readText(cameraLog);
    return vyxDeviceInfo{};
}

class VyxThroughRookwell : public testing::TestWithParam<CameraCase> {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        const CameraCase& c = GetParam();
        ASSERT_TRUE(gevtest::addLoopbackAddress(c.ip));
        stage_ = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, c.ip);
        std::vector<std::string> argv;
        for (const std::string& a : c.argv) argv.push_back(a == "{ip}" ? e2e::ipText(c.ip) : a);
        camera_ = e2e::startCamera(argv, c.ip, stage_->folder() / "camera.log");
        ASSERT_EQ(vyxInit(1, nullptr, nullptr), 0);
        initialised_ = true;
    }
    void TearDown() override {
        if (device_ != 0) vyxCloseDevice(device_);
        if (initialised_) vyxClose();
        camera_.reset();
        stage_.reset();
    }

    vyxDeviceInfo discover() { return discoverSerial(GetParam().serial, stage_->folder() / "camera.log"); }

    std::unique_ptr<e2e::Stage> stage_;
    std::unique_ptr<gevtest::Child> camera_;
    bool initialised_ = false;
    vyxHandle device_ = 0;
};

TEST_P(VyxThroughRookwell, DiscoverOpenFeaturesFiftyImagesStopClose) {
    const CameraCase& c = GetParam();
    const vyxDeviceInfo found = discover();
    ASSERT_STREQ(found.serialNumber, c.serial);
    EXPECT_EQ(fs::path(found.tlPathName).filename(), "rookwell.cti") << found.tlPathName;
    EXPECT_NE(lower(found.tlID).find("kithara"), std::string::npos) << found.tlID;
    // rookwell names the camera's display name as its model: model, vendor, address, serial.
    EXPECT_EQ(std::string(found.model).rfind(c.model, 0), 0u) << found.model;
    EXPECT_NE(std::string(found.model).find(c.serial), std::string::npos) << found.model;

    ASSERT_EQ(vyxOpenDevice(found.deviceID, found.interfaceID, &device_, 5000, 2), 0);
    bool kit = false;
    EXPECT_EQ(vyxIsUsingKitharaTL(device_, &kit), 0);
    EXPECT_TRUE(kit) << "rookwell is the real-time producer";

    // Features by name, through the camera's own description read over the remote port.
    EXPECT_EQ(featureString(device_, "DeviceModelName"), c.model);
    EXPECT_EQ(featureString(device_, c.serialFeature), c.serial);
    ASSERT_EQ(vyxSetFeatureInt(device_, "Width", c.width, kRemote), 0);
    ASSERT_EQ(vyxSetFeatureInt(device_, "Height", c.height, kRemote), 0);
    ASSERT_EQ(vyxSetFeatureEnum(device_, "PixelFormat", "Mono8", kRemote), 0);
    std::int64_t width = 0, height = 0, payload = 0;
    EXPECT_EQ(vyxGetFeatureInt(device_, "Width", &width, kRemote), 0);
    EXPECT_EQ(vyxGetFeatureInt(device_, "Height", &height, kRemote), 0);
    EXPECT_EQ(vyxGetFeatureInt(device_, "PayloadSize", &payload, kRemote), 0);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(payload, c.width * c.height);
    EXPECT_EQ(vyxSetFeatureFloat(device_, c.rateFeature, c.rate, kRemote), 0) << c.rateFeature;
    // Bad requests leave the camera as it was.
    std::int64_t ignored = 0;
    EXPECT_EQ(vyxGetFeatureInt(device_, "NoSuchFeature", &ignored, kRemote), VYX::NotFound);
    EXPECT_NE(vyxSetFeatureInt(device_, "Width", -8, kRemote), 0);
    EXPECT_NE(vyxSetFeatureEnum(device_, "PixelFormat", "NoSuchFormat", kRemote), 0);
    EXPECT_EQ(vyxGetFeatureInt(device_, "Width", &width, kRemote), 0);
    EXPECT_EQ(width, c.width);

    vyxHandle stream = 0, event = 0;
    ASSERT_EQ(vyxCreateDataStream(device_, 0, &stream, 8, 0), 0);
    ASSERT_EQ(vyxRegisterEvent(stream, VYX::VYX_EVT_NEWIMAGEDATA, &event, VYX::VYX_STREAM_MODULE), 0);
    ASSERT_EQ(vyxStartAcquisition(device_, 0xFFFFFFFFu), 0);

    std::size_t images = 0, wrongSize = 0, wrongContent = 0, outOfOrder = 0;
    std::uint64_t lastFrame = 0;
    std::vector<vyxErr> failures;
    std::string firstDefect;
    const auto deadline = std::chrono::steady_clock::now() + kImageDeadline;
    while (images < kImages && std::chrono::steady_clock::now() < deadline) {
        void* data = nullptr;
        const vyxErr r = vyxWaitForEvent(event, 500, &data);
        if (r == VYX::Timeout) continue;
        if (r != 0 || data == nullptr) {
            failures.push_back(r);
            if (failures.size() > 10) break;
            continue;
        }
        auto* image = static_cast<vyxNewBufferEventData*>(data);
        ++images;
        const auto* bytes = static_cast<const std::uint8_t*>(image->data);
        if (image->dataSize != std::uint64_t(c.width * c.height) || image->imageInfo.width != c.width ||
            image->imageInfo.height != c.height || image->imageInfo.pixelFormat != kMono8 || bytes == nullptr)
            ++wrongSize;
        else if (c.ramp)
            for (std::uint64_t n = 0; n < image->dataSize; ++n)
                if (bytes[n] != std::uint8_t(bytes[0] + n)) {
                    if (wrongContent++ == 0)
                        firstDefect = "frame " + std::to_string(image->frameId) + " byte " + std::to_string(n) +
                                      " holds " + std::to_string(bytes[n]) + ", the ramp says " +
                                      std::to_string(std::uint8_t(bytes[0] + n));
                    break;
                }
        if (image->frameId <= lastFrame) ++outOfOrder;
        lastFrame = image->frameId;
        EXPECT_EQ(vyxReleaseImage(stream, image), 0);
    }
    EXPECT_EQ(images, kImages) << "camera log: " << e2e::readText(stage_->folder() / "camera.log");
    EXPECT_TRUE(failures.empty()) << "first failure " << failures.front();
    EXPECT_EQ(wrongSize, 0u);
    EXPECT_EQ(wrongContent, 0u) << firstDefect;
    EXPECT_EQ(outOfOrder, 0u);

    EXPECT_EQ(vyxStopAcquisition(device_), 0);
    vyxAcquistionStatistics stats{};
    EXPECT_EQ(vyxGetAcquisitionStatistics(stream, &stats), 0);
    EXPECT_GE(stats.numDelivered, kImages);
    EXPECT_EQ(vyxUnregisterEvent(event), 0);
    EXPECT_EQ(vyxCloseDataStream(stream), 0);
    EXPECT_EQ(vyxCloseDevice(device_), 0);
    const vyxHandle closed = device_;
    device_ = 0;
    EXPECT_NE(vyxGetFeatureInt(closed, "Width", &width, kRemote), 0) << "a closed camera answers nothing";
}

// Test names show the case's name instead of its bytes.
void PrintTo(const CameraCase& c, std::ostream* out) { *out << c.name; }

// Paced cameras: the test is about every layer handing each image on intact, not
// about speed (bench/e2e measures that).
const CameraCase kCameras[] = {
    {"Emulator",
     {EMULATOR_PROGRAM, "--ip", "{ip}", "--serial", "E2EEMU01", "--line-time", "250"},
     0x7F000002,
     "E2EEMU01",
     "LineEmu 4k",
     "DeviceSerialNumber",
     1024,
     16,
     "AcquisitionLineTime",
     250.0,
     true},
    {"AravisFakeCamera",
     {"arv-fake-gv-camera-0.8", "-i", "{ip}", "-s", "E2EFAKE01"},
     0x7F000003,
     "E2EFAKE01",
     "Fake",
     "DeviceID",
     256,
     64,
     "AcquisitionFrameRate",
     200.0,
     false},
};

INSTANTIATE_TEST_SUITE_P(Cameras, VyxThroughRookwell, testing::ValuesIn(kCameras),
                         [](const testing::TestParamInfo<CameraCase>& info) { return info.param.name; });

// Hostile cameras: frames whose every packet id arrives but whose bytes are not
// the leader's image. Every image that reaches the consumer is exactly its own
// frame (byte n of frame b is n + b), never one of them, and each counts as lost.
struct HostileCase {
    const char* name;
    const char* knob;  // gev-emulator option taking the period
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileCamera : public testing::TestWithParam<HostileCase> {
protected:
    static constexpr std::uint32_t kIp = 0x7F000004;
    static constexpr std::uint32_t kPeriod = 3;
    static constexpr std::uint64_t kFrames = 31;                // images up to this frame id at least
    static constexpr std::int64_t kWidth = 4096, kHeight = 64;  // many packets a frame

    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(gevtest::addLoopbackAddress(kIp));
        stage_ = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, kIp);
        camera_ = e2e::startCamera(
            {EMULATOR_PROGRAM, "--ip", e2e::ipText(kIp), "--serial", "E2EHOST1", "--width", std::to_string(kWidth),
             "--height", std::to_string(kHeight), "--line-time", "250", GetParam().knob, std::to_string(kPeriod)},
            kIp, stage_->folder() / "camera.log");
        ASSERT_EQ(vyxInit(1, nullptr, nullptr), 0);
        initialised_ = true;
    }
    void TearDown() override {
        if (device_ != 0) vyxCloseDevice(device_);
        if (initialised_) vyxClose();
        camera_.reset();
        stage_.reset();
    }

    std::unique_ptr<e2e::Stage> stage_;
    std::unique_ptr<gevtest::Child> camera_;
    bool initialised_ = false;
    vyxHandle device_ = 0;
};

TEST_P(HostileCamera, OnlyWholeFramesReachTheConsumerAndTheRestCountAsLost) {
    const vyxDeviceInfo found = discoverSerial("E2EHOST1", stage_->folder() / "camera.log");
    ASSERT_STREQ(found.serialNumber, "E2EHOST1");
    ASSERT_EQ(vyxOpenDevice(found.deviceID, found.interfaceID, &device_, 5000, 2), 0);
    vyxHandle stream = 0, event = 0;
    ASSERT_EQ(vyxCreateDataStream(device_, 0, &stream, 8, 0), 0);
    ASSERT_EQ(vyxRegisterEvent(stream, VYX::VYX_EVT_NEWIMAGEDATA, &event, VYX::VYX_STREAM_MODULE), 0);
    ASSERT_EQ(vyxStartAcquisition(device_, 0xFFFFFFFFu), 0);

    std::vector<std::uint64_t> ids;
    std::size_t hostile = 0, wrong = 0;
    std::string firstDefect;
    std::uint64_t frameLoss = 0, underruns = 0;
    // The camera's ramp, compared with memcmp: a byte loop here holds the consumer back
    // (much more so under a sanitizer) until records find the kit's pipe full.
    std::vector<std::uint8_t> ramp(std::size_t(kWidth * kHeight) + 256);
    for (std::size_t n = 0; n < ramp.size(); ++n) ramp[n] = std::uint8_t(n);
    const auto deadline = std::chrono::steady_clock::now() + kImageDeadline;
    while ((ids.empty() || ids.back() < kFrames) && std::chrono::steady_clock::now() < deadline) {
        void* data = nullptr;
        const vyxErr r = vyxWaitForEvent(event, 500, &data);
        if (r != 0 || data == nullptr) continue;
        auto* image = static_cast<vyxNewBufferEventData*>(data);
        const std::uint64_t id = image->frameId;
        ids.push_back(id);
        if (id % kPeriod == 0) ++hostile;
        const auto* bytes = static_cast<const std::uint8_t*>(image->data);
        bool good = bytes != nullptr && image->dataSize == std::uint64_t(kWidth * kHeight) &&
                    image->imageInfo.width == kWidth && image->imageInfo.height == kHeight;
        good = good && std::memcmp(bytes, ramp.data() + (id & 0xFF), image->dataSize) == 0;
        if (!good && wrong++ == 0)
            firstDefect = "frame " + std::to_string(id) + " of " + std::to_string(image->dataSize) + " bytes, " +
                          std::to_string(image->imageInfo.width) + " x " + std::to_string(image->imageInfo.height);
        if (id >= kFrames) {
            // Counted when this image arrived: every frame before it that did not, lost
            // on the way or dropped on the kit's full pipe.
            vyxAcquistionStatistics stats{};
            EXPECT_EQ(vyxGetAcquisitionStatistics(stream, &stats), 0);
            frameLoss = stats.frameLoss;
            underruns = stats.numUnderrun;
        }
        EXPECT_EQ(vyxReleaseImage(stream, image), 0);
    }
    ASSERT_FALSE(ids.empty()) << "camera log: " << e2e::readText(stage_->folder() / "camera.log");
    EXPECT_GE(ids.back(), kFrames);
    EXPECT_EQ(hostile, 0u) << "a hostile frame reached the consumer";
    EXPECT_EQ(wrong, 0u) << firstDefect;
    // Loopback may lose a packet of a good frame too: that frame is lost as well, never
    // delivered, so what arrived and what was counted lost cover every frame sent after the first.
    EXPECT_GE(frameLoss, (ids.back() - ids.front() + 1) / kPeriod) << "every hostile frame is counted";
    EXPECT_GE(ids.size() + frameLoss + underruns, ids.back() - ids.front() + 1)
        << ids.size() << " arrived, " << frameLoss << " lost, " << underruns << " dropped on a full pipe";

    EXPECT_EQ(vyxStopAcquisition(device_), 0);
    EXPECT_EQ(vyxUnregisterEvent(event), 0);
    EXPECT_EQ(vyxCloseDataStream(stream), 0);
}

const HostileCase kHostile[] = {
    {"EmptyFrame", "--empty-frame"},   {"ShortPacket", "--short-packet"},     {"EarlyTrailer", "--early-trailer"},
    {"LyingLeader", "--lying-leader"}, {"CopiesThatDiffer", "--swap-blocks"},
};

INSTANTIATE_TEST_SUITE_P(Frames, HostileCamera, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// An image the consumer still holds across a stop and a whole second run. rookwell
// lends queued buffers to its receiver, so a held buffer the stop gave back would be
// written into and delivered again.
class HeldAcrossRuns : public testing::Test {
protected:
    static constexpr std::uint32_t kIp = 0x7F000006;
    static constexpr std::uint32_t kBuffers = 4;

    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(gevtest::addLoopbackAddress(kIp));
        stage_ = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, kIp);
        camera_ = e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(kIp), "--serial", "E2EHELD1", "--width",
                                    "1024", "--height", "16", "--line-time", "250"},
                                   kIp, stage_->folder() / "camera.log");
        ASSERT_EQ(vyxInit(1, nullptr, nullptr), 0);
        initialised_ = true;
    }
    void TearDown() override {
        if (stream_ != 0) vyxCloseDataStream(stream_);
        if (device_ != 0) vyxCloseDevice(device_);
        if (initialised_) vyxClose();
        camera_.reset();
        stage_.reset();
    }
    // The next image within the deadline; null when none came.
    vyxNewBufferEventData* nextImage() {
        const auto deadline = std::chrono::steady_clock::now() + kImageDeadline;
        while (std::chrono::steady_clock::now() < deadline) {
            void* data = nullptr;
            if (vyxWaitForEvent(event_, 500, &data) == 0 && data != nullptr)
                return static_cast<vyxNewBufferEventData*>(data);
        }
        ADD_FAILURE() << "no image; camera log: " << e2e::readText(stage_->folder() / "camera.log");
        return nullptr;
    }

    std::unique_ptr<e2e::Stage> stage_;
    std::unique_ptr<gevtest::Child> camera_;
    bool initialised_ = false;
    vyxHandle device_ = 0, stream_ = 0, event_ = 0;
};

TEST_F(HeldAcrossRuns, TheStopLeavesTheHeldImageAloneAndItsReleaseSucceeds) {
    const vyxDeviceInfo found = discoverSerial("E2EHELD1", stage_->folder() / "camera.log");
    ASSERT_STREQ(found.serialNumber, "E2EHELD1");
    ASSERT_EQ(vyxOpenDevice(found.deviceID, found.interfaceID, &device_, 5000, 2), 0);
    ASSERT_EQ(vyxCreateDataStream(device_, 0, &stream_, kBuffers, 0), 0);
    ASSERT_EQ(vyxRegisterEvent(stream_, VYX::VYX_EVT_NEWIMAGEDATA, &event_, VYX::VYX_STREAM_MODULE), 0);

    ASSERT_EQ(vyxStartAcquisition(device_, 0xFFFFFFFFu), 0);
    vyxNewBufferEventData* held = nextImage();
    ASSERT_NE(held, nullptr);
    const vyxNewBufferEventData kept(*held);  // the record with copies of its blocks
    EXPECT_EQ(vyxStopAcquisition(device_), 0);

    ASSERT_EQ(vyxStartAcquisition(device_, 0xFFFFFFFFu), 0);
    for (std::uint32_t i = 0; i < 3 * kBuffers; ++i) {
        vyxNewBufferEventData* image = nextImage();
        ASSERT_NE(image, nullptr);
        EXPECT_NE(image->bufferHandle, kept.bufferHandle) << "frame " << image->frameId;
        EXPECT_EQ(vyxReleaseImage(stream_, image), 0);
    }
    EXPECT_EQ(vyxStopAcquisition(device_), 0);

    EXPECT_EQ(held->frameId, kept.frameId);
    ASSERT_EQ(held->dataSize, kept.dataSize);
    EXPECT_EQ(std::memcmp(held->data, kept.data, kept.dataSize), 0) << "the receiver wrote into it";
    EXPECT_EQ(vyxReleaseImage(stream_, held), 0);
    EXPECT_EQ(vyxUnregisterEvent(event_), 0);
}

// The stream's counters as the consumer reads them: packets received and lost on the
// way (resent ones among them), and frames lost after the last image that arrived.
class StreamCounters : public testing::Test {
protected:
    static constexpr std::uint32_t kIp = 0x7F000005;

    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(gevtest::addLoopbackAddress(kIp));
        stage_ = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, kIp);
    }
    void TearDown() override {
        if (stream_ != 0) vyxCloseDataStream(stream_);
        if (device_ != 0) vyxCloseDevice(device_);
        if (initialised_) vyxClose();
        camera_.reset();
        stage_.reset();
    }
    // Starts the camera with these options, opens it and starts a stream on it.
    void stream(const std::vector<std::string>& options) {
        std::vector<std::string> argv{
            EMULATOR_PROGRAM, "--ip", e2e::ipText(kIp), "--serial", "E2ECOUNT", "--width", "1024",
            "--height",       "16",   "--line-time",    "500"};
        argv.insert(argv.end(), options.begin(), options.end());
        camera_ = e2e::startCamera(argv, kIp, stage_->folder() / "camera.log");
        ASSERT_EQ(vyxInit(1, nullptr, nullptr), 0);
        initialised_ = true;
        const vyxDeviceInfo found = discoverSerial("E2ECOUNT", stage_->folder() / "camera.log");
        ASSERT_STREQ(found.serialNumber, "E2ECOUNT");
        ASSERT_EQ(vyxOpenDevice(found.deviceID, found.interfaceID, &device_, 5000, 2), 0);
        ASSERT_EQ(vyxCreateDataStream(device_, 0, &stream_, 8, 0), 0);
        ASSERT_EQ(vyxRegisterEvent(stream_, VYX::VYX_EVT_NEWIMAGEDATA, &event_, VYX::VYX_STREAM_MODULE), 0);
        ASSERT_EQ(vyxStartAcquisition(device_, 0xFFFFFFFFu), 0);
    }
    // Waits for images until `count` arrived; their frame ids.
    std::vector<std::uint64_t> images(std::size_t count) {
        std::vector<std::uint64_t> ids;
        const auto deadline = std::chrono::steady_clock::now() + kImageDeadline;
        while (ids.size() < count && std::chrono::steady_clock::now() < deadline) {
            void* data = nullptr;
            if (vyxWaitForEvent(event_, 500, &data) != 0 || data == nullptr) continue;
            auto* image = static_cast<vyxNewBufferEventData*>(data);
            ids.push_back(image->frameId);
            EXPECT_EQ(vyxReleaseImage(stream_, image), 0);
        }
        return ids;
    }
    // The statistics once `done` holds for them, or the last ones read after a generous wait.
    template <class Done>
    vyxAcquistionStatistics statisticsOnce(Done done) {
        vyxAcquistionStatistics stats{};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            EXPECT_EQ(vyxGetAcquisitionStatistics(stream_, &stats), 0);
            if (done(stats)) break;
            void* data = nullptr;
            (void)vyxWaitForEvent(event_, 100, &data);  // a bounded pause that also takes images
            if (data != nullptr) EXPECT_EQ(vyxReleaseImage(stream_, static_cast<vyxNewBufferEventData*>(data)), 0);
        } while (std::chrono::steady_clock::now() < deadline);
        return stats;
    }

    std::unique_ptr<e2e::Stage> stage_;
    std::unique_ptr<gevtest::Child> camera_;
    bool initialised_ = false;
    vyxHandle device_ = 0, stream_ = 0, event_ = 0;
};

TEST_F(StreamCounters, PacketsReceivedAndLostOnTheWay) {
    stream({"--loss", "20"});  // 2 % of the payload packets, each asked for again
    const auto ids = images(30);
    ASSERT_EQ(ids.size(), 30u) << "camera log: " << e2e::readText(stage_->folder() / "camera.log");
    // A frame of 1024 x 16 bytes in packets of the camera's size less IP, UDP and GVSP headers.
    std::int64_t packetSize = 0;
    ASSERT_EQ(vyxGetFeatureInt(device_, "GevSCPSPacketSize", &packetSize, kRemote), 0);
    ASSERT_GT(packetSize, 36);
    const std::uint64_t perFrame = (1024 * 16 + std::uint64_t(packetSize) - 37) / std::uint64_t(packetSize - 36);
    const vyxAcquistionStatistics stats = statisticsOnce(
        [&](const vyxAcquistionStatistics& s) { return s.packetLoss > 0 && s.packetsReceived >= 30 * perFrame; });
    EXPECT_GE(stats.packetsReceived, 30 * perFrame);
    EXPECT_GT(stats.packetLoss, 0u) << "lost packets were asked for again";
    EXPECT_LT(stats.packetLoss, stats.packetsReceived);
    EXPECT_EQ(vyxStopAcquisition(device_), 0);
}

TEST_F(StreamCounters, FramesLostAfterTheLastImageCount) {
    // Nine frames a start, the ninth empty: the eighth is the last image.
    stream({"--frames-per-start", "9", "--empty-frame", "9"});
    const auto ids = images(8);
    ASSERT_EQ(ids.size(), 8u) << "camera log: " << e2e::readText(stage_->folder() / "camera.log");
    const vyxAcquistionStatistics stats =
        statisticsOnce([](const vyxAcquistionStatistics& s) { return s.frameLoss >= 1; });
    EXPECT_EQ(stats.frameLoss, 1u);
    EXPECT_EQ(vyxStopAcquisition(device_), 0);
}

}  // namespace
