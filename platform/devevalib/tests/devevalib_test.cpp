// The DevevaLib-shaped library against the emulated line-scan camera, each
// test process in a network namespace of its own.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devevalib/devevalib.h"
#include "emulator.h"
#include "gev/protocol.h"
#include "netns.h"

using namespace devevalib;

namespace {

constexpr uint32_t kCamIp = 0x7F000002;
constexpr uint8_t kCam = 1;

// Fixture shared by the tests below. A test calls startCamera first and then, unless it drives
// GEVInit itself, openCamera. TearDown runs before the members are destroyed, so the library
// closes its cameras while emu_ still exists.
class DevevaLib : public ::testing::Test {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        // The address has to exist on the loopback interface before startCamera gives it to the
        // emulator. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(gevtest::addLoopbackAddress(kCamIp));
        const uint32_t target = htonl(kCamIp);
        GEVSetDiscoveryTargets(&target, 1);
    }
    void TearDown() override {
        // Closes every camera number, whatever the test left open. The status is ignored because a
        // number that was not initialised answers STATUS_CAMERA_NOT_INIT. The counter is wider
        // than uint8_t, so it could pass a limit of 255 without wrapping.
        for (unsigned n = 1; n <= kMaxCameras; ++n) GEVClose(uint8_t(n));
    }
    void startCamera(gevemu::Config cfg = {}) {
        // Overrides the address in the caller's config: a test chooses geometry and timing, but
        // the camera stays where discovery looks for it.
        cfg.ip = kCamIp;
        emu_ = std::make_unique<gevemu::Emulator>(cfg);
        emu_->start();
    }
    GEVCameraEntry discoverOne() {
        auto list = std::make_unique<GEVDiscoveryList>();
        // A search that nobody answers still returns STATUS_OK, with a count of 0, so the count
        // decides whether to try again, up to five times.
        for (int attempt = 0; attempt < 5; ++attempt) {
            EXPECT_EQ(GEVDiscovery(list.get(), 0, 200, 0, 0), STATUS_OK);
            if (list->count > 0) return list->cameras[0];
        }
        // ASSERT macros need a void function, so the failure is recorded without leaving the test,
        // and the caller goes on with a zeroed entry.
        ADD_FAILURE() << "emulator not discovered";
        return {};
    }
    // Init, XML and stream channel, as a measurement program does it.
    void openCamera() {
        // The order matters: the XML and the stream channel both need an initialised camera, and
        // features cannot be read before GEVInitXml. A failing ASSERT returns from this helper
        // only, not from the test that called it.
        const GEVCameraEntry e = discoverOne();
        GEVInitRecord r{};
        r.cameraIp = e.ip;
        r.streamPort = 49150;
        r.messagePort = 49149;
        r.adapterIp = e.adapterIp;
        r.adapterMask = e.adapterMask;
        std::memcpy(r.adapterName, e.adapterName, sizeof r.adapterName);
        ASSERT_EQ(GEVInit(kCam, &r, nullptr, nullptr, 1), STATUS_OK);
        ASSERT_EQ(GEVInitXml(kCam), STATUS_OK);
        ASSERT_EQ(GEVOpenStreamChannel(kCam, e.adapterIp, 49150, 0), STATUS_OK);
    }
    std::unique_ptr<gevemu::Emulator> emu_;
};

}  // namespace

TEST_F(DevevaLib, DiscoveryFillsTheCameraEntry) {
    startCamera();
    const GEVCameraEntry e = discoverOne();
    EXPECT_EQ(ntohl(e.ip), kCamIp);
    EXPECT_STREQ(e.manufacturer, "Brindlemar Test");
    EXPECT_STREQ(e.model, "LineEmu 4k");
    EXPECT_STREQ(e.serial, "EMU0001");
    EXPECT_STREQ(e.adapterName, "lo");
    // Compares the first octet only, so every 127.x.x.x address passes: 0x7F000001 >> 24 is 127.
    EXPECT_EQ(ntohl(e.adapterIp) >> 24, 127u);

    auto list = std::make_unique<GEVDiscoveryList>();
    // Each of these three calls has a single bad argument, so each refusal can be traced to that
    // argument.
    EXPECT_EQ(GEVDiscovery(list.get(), 1, 200, 0, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(GEVDiscovery(list.get(), 0, 0, 0, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(GEVDiscovery(nullptr, 0, 200, 0, 0), STATUS_INVALID_PARAMETER);
    // With the camera gone, an empty result is a success and not an error. The retry loop in
    // discoverOne relies on this.
    emu_->stop();
    EXPECT_EQ(GEVDiscovery(list.get(), 0, 100, 0, 0), STATUS_OK);
    EXPECT_EQ(list->count, 0u);
}

TEST_F(DevevaLib, LifeCycleStatuses) {
    startCamera();
    // Nothing answers for a camera number that was never initialised.
    int64_t i = 0;
    uint16_t count = 0;
    uint32_t ms = 0;
    // The calls run here, in list order, while the table is being built; the loop below only
    // compares the stored statuses. The text beside each one names the failing call in the output.
    const std::vector<std::pair<const char*, uint16_t>> uninitialised = {
        {"XML", GEVInitXml(7)},
        {"stream channel", GEVOpenStreamChannel(7, 0, 0, 0)},
        {"feature", GEVGetFeatureInteger(7, "Width", &i)},
        {"buffer count", GEVGetBufferCount(7, &count)},
        {"heartbeat", GEVGetHeartbeatRate(7, &ms)},
        {"start", GEVAcquisitionStart(7, 0)},
        {"close", GEVClose(7)},
        {"filter driver", GEVInitFilterDriver(7)},
    };
    for (const auto& [what, status] : uninitialised) EXPECT_EQ(status, STATUS_CAMERA_NOT_INIT) << what;

    const GEVCameraEntry e = discoverOne();
    // Ports, mask and adapter name stay zero; GEVInit accepts the record with the two addresses
    // alone.
    GEVInitRecord r{};
    r.cameraIp = e.ip;
    r.adapterIp = e.adapterIp;
    // Camera numbers start at 1, so 0 is refused.
    EXPECT_EQ(GEVInit(0, &r, nullptr, nullptr, 1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(GEVInit(kCam, &r, nullptr, nullptr, 3), STATUS_INVALID_PARAMETER);
    std::vector<std::string> log;
    // The lambda captures nothing and reaches the log through the context pointer, which is passed
    // to GEVInit next to the callback.
    auto collect = [](void* ctx, const char* text) {
        static_cast<std::vector<std::string>*>(ctx)->push_back(text);
        return false;
    };
    ASSERT_EQ(GEVInit(kCam, &r, collect, &log, 1), STATUS_OK);
    EXPECT_TRUE(emu_->controlled());
    // The same number is refused by the library's own status, whereas a second number aimed at the
    // same camera gets the device's status.
    EXPECT_EQ(GEVInit(kCam, &r, nullptr, nullptr, 1), STATUS_CAMERA_ALWAYS_INIT);
    EXPECT_EQ(GEVInit(2, &r, nullptr, nullptr, 1), gev::status::AccessDenied);  // the camera has its controller

    EXPECT_EQ(GEVGetFeatureInteger(kCam, "Width", &i), STATUS_XML_NOT_INIT);
    EXPECT_EQ(GEVOpenMessageChannel(kCam, nullptr), STATUS_NOT_SUPPORTED);
    uint8_t major = 0, minorPatch = 0;
    EXPECT_EQ(GEVInitFilterDriver(kCam), STATUS_CANNOT_OPEN_DRIVER);
    EXPECT_EQ(GEVGetFilterDriverVersion(kCam, &major, &minorPatch), STATUS_CANNOT_OPEN_DRIVER);
    // STATUS_CAMERA_NOT_INIT has a wider meaning than its name: the camera is initialised here,
    // but the call also needs a stream channel.
    EXPECT_EQ(GEVTestPacket(kCam, &ms), STATUS_CAMERA_NOT_INIT);  // no stream channel yet

    // Detailed logging goes on before the XML is loaded, and the check below reads the last log
    // entry. A call placed between GEVInitXml and that check could push the "loaded" message away
    // from the end.
    ASSERT_EQ(GEVSetDetailedLog(kCam, 1), STATUS_OK);
    ASSERT_EQ(GEVInitXml(kCam), STATUS_OK);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("loaded"), std::string::npos);
    EXPECT_EQ(GEVOpenStreamChannel(kCam, 0, 0, 1), STATUS_INVALID_PARAMETER);  // one channel only
    ASSERT_EQ(GEVOpenStreamChannel(kCam, 0, 0, 0), STATUS_OK);
    EXPECT_EQ(GEVOpenStreamChannel(kCam, 0, 0, 0), STATUS_ALLREADY_OPEN);

    // Heartbeat, channel parameters and buffer count keep what was set and refuse nonsense.
    EXPECT_EQ(GEVSetHeartbeatRate(kCam, 5000), STATUS_OK);
    EXPECT_EQ(GEVGetHeartbeatRate(kCam, &ms), STATUS_OK);
    EXPECT_EQ(ms, 5000u);
    // Reads the emulator's register directly, which shows that the rate reached the device and was
    // not just remembered by the library.
    EXPECT_EQ(emu_->registerValue(gev::reg::HeartbeatTimeout), 5000u);
    EXPECT_EQ(GEVSetHeartbeatRate(kCam, 10), STATUS_INVALID_PARAMETER);
    GEVChannelParameter p{};
    p.maxPendingMs = 5000;
    p.retries = 3;
    p.ackTimeoutMs = 200;
    p.imageTimeoutMs = 4000;
    EXPECT_EQ(GEVSetChannelParameter(kCam, &p), STATUS_OK);
    // Only this field changes from the accepted set, so the refusal must come from the zero
    // timeout.
    p.ackTimeoutMs = 0;
    EXPECT_EQ(GEVSetChannelParameter(kCam, &p), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(GEVSetBufferCount(kCam, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(GEVSetBufferCount(kCam, 12), STATUS_OK);
    EXPECT_EQ(GEVGetBufferCount(kCam, &count), STATUS_OK);
    EXPECT_EQ(count, 12u);

    EXPECT_EQ(GEVCloseStreamChannel(kCam), STATUS_OK);
    EXPECT_EQ(GEVClose(kCam), STATUS_OK);
    // The emulator may notice the release of control a little after GEVClose returns, so the test
    // polls for up to a second.
    EXPECT_TRUE(gevtest::waitFor([&] { return !emu_->controlled(); }, std::chrono::seconds(1)));
    EXPECT_EQ(GEVGetBufferCount(kCam, &count), STATUS_CAMERA_NOT_INIT);
}

TEST_F(DevevaLib, FeaturesConvertByTheNodeType) {
    startCamera();
    openCamera();
    // Writes of each call kind to each node kind, and what the camera holds afterwards.
    struct Write {
        const char* feature;
        bool asFloat;
        double value;
        uint16_t status;
    };
    // The rows run in order on one camera and build on each other. Width goes to 1024, then 2048,
    // and the refused 2048.5 and 1001 must leave it there; the register checks after the loop
    // expect the last accepted values.
    const Write writes[] = {
        {"Width", false, 1024, STATUS_OK},
        {"Width", true, 2048.0, STATUS_OK},                 // whole float into an integer
        {"Width", true, 2048.5, STATUS_INVALID_PARAMETER},  // fraction refused, not cut
        {"Width", false, 1001, STATUS_INVALID_PARAMETER},   // off the increment
        {"ExposureTime", false, 4, STATUS_OK},              // integer into a float
        {"ExposureTime", true, 12.5, STATUS_OK},
        {"AcquisitionLineTime", true, 0.5, STATUS_INVALID_PARAMETER},  // below its minimum
        {"PixelFormat", false, gevemu::kMono16, STATUS_OK},            // enumeration by entry value
        {"PixelFormat", false, 1, STATUS_INVALID_PARAMETER},
        {"PixelFormat", true, 1.0, STATUS_INVALID_PARAMETER},
        {"PayloadSize", false, 5, STATUS_WRITE_PROTECT},
        {"NoSuchFeature", false, 1, STATUS_FEATURE_NOT_AVAILABLE},
        {"DeviceSerialNumber", false, 1, STATUS_FEATURE_NOT_FLOAT},
    };
    for (const auto& w : writes) {
        // Values are kept as double for both kinds of call; the whole numbers used here convert to
        // int64_t exactly.
        const uint16_t s = w.asFloat ? GEVSetFeatureFloat(kCam, w.feature, w.value)
                                     : GEVSetFeatureInteger(kCam, w.feature, int64_t(w.value));
        EXPECT_EQ(s, w.status) << w.feature << " " << w.value;
    }
    EXPECT_EQ(emu_->registerValue(gevemu::freg::Width), 2048u);
    EXPECT_EQ(emu_->registerValue(gevemu::freg::PixelFormat), gevemu::kMono16);

    int64_t i = 0;
    double f = 0;
    // Starts at 7 so that the 0 expected later proves the call wrote it.
    uint32_t b = 7;
    EXPECT_EQ(GEVGetFeatureInteger(kCam, "PixelFormat", &i), STATUS_OK);
    EXPECT_EQ(i, int64_t(gevemu::kMono16));
    EXPECT_EQ(GEVGetFeatureFloat(kCam, "ExposureTime", &f), STATUS_OK);
    EXPECT_DOUBLE_EQ(f, 12.5);
    EXPECT_EQ(GEVGetFeatureInteger(kCam, "ExposureTime", &i), STATUS_OK);
    // 12.5 lies halfway, so 13 also rules out rounding to the even neighbour, which would give 12.
    EXPECT_EQ(i, 13);  // rounded, not cut
    EXPECT_EQ(GEVGetFeatureFloat(kCam, "Width", &f), STATUS_OK);
    EXPECT_DOUBLE_EQ(f, 2048.0);
    EXPECT_EQ(GEVGetFeatureInteger(kCam, "PayloadSize", &i), STATUS_OK);
    // Follows the Width and PixelFormat written above: 2048 pixels, 64 lines and 2 bytes for
    // Mono16 make 262144.
    EXPECT_EQ(i, 2048 * 64 * 2);
    EXPECT_EQ(GEVGetFeatureBoolean(kCam, "TLParamsLocked", &b), STATUS_OK);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(GEVGetFeatureFloat(kCam, "DeviceSerialNumber", &f), STATUS_FEATURE_NOT_FLOAT);
    // GEVGetFeatureString is given no buffer size, so the array must be large enough for any text
    // requested here.
    char text[260] = {};
    EXPECT_EQ(GEVGetFeatureString(kCam, "DeviceSerialNumber", text), STATUS_OK);
    EXPECT_STREQ(text, "EMU0001");
    EXPECT_EQ(GEVGetFeatureString(kCam, "PixelFormat", text), STATUS_OK);
    EXPECT_STREQ(text, "Mono16");
    EXPECT_EQ(GEVGetFeatureString(kCam, "DeviceFPGAVersion", text), STATUS_FEATURE_NOT_AVAILABLE);

    GEVFeatureParameter p{};
    ASSERT_EQ(GEVGetFeatureParameter(kCam, "GevSCPSPacketSize", &p), STATUS_OK);
    EXPECT_EQ(p.type, GEV_FT_INTEGER);
    EXPECT_EQ(p.minimum, 576);
    EXPECT_EQ(p.maximum, 16384);
    EXPECT_EQ(p.increment, 4);
    EXPECT_EQ(p.value, 1500);
    ASSERT_EQ(GEVGetFeatureParameter(kCam, "PixelFormat", &p), STATUS_OK);
    EXPECT_EQ(p.type, GEV_FT_ENUMERATION);
    // An enumeration has no numeric range, so both limits hold the kNoLimit marker.
    EXPECT_EQ(p.minimum, kNoLimit);
    EXPECT_EQ(p.maximum, kNoLimit);
    EXPECT_EQ(p.increment, 1);

    // A device refusal arrives as the device's own status.
    EXPECT_EQ(GEVExecuteCommand(kCam, "AcquisitionStart"), STATUS_OK);
    EXPECT_EQ(GEVSetFeatureInteger(kCam, "Width", 1024), gev::status::WriteProtect);
    EXPECT_EQ(GEVExecuteCommand(kCam, "AcquisitionStop"), STATUS_OK);
    EXPECT_EQ(GEVExecuteCommand(kCam, "Width"), STATUS_INVALID_PARAMETER);
}

TEST_F(DevevaLib, PacketTestAndLargestPacketSize) {
    startCamera();
    openCamera();
    uint32_t received = 0;
    EXPECT_EQ(GEVTestPacket(kCam, &received), STATUS_OK);
    // Equals the GevSCPSPacketSize value the camera starts with.
    EXPECT_EQ(received, 1500u);

    // The camera takes 576..16384; beyond that the search settles on the largest it keeps.
    struct Case {
        uint16_t minimum, maximum, step, found;
    };
    // Candidates are counted from the minimum. With step 1000 from 576, 15 steps give 15576 and
    // the next, 16576, exceeds 16384. In the last case 0 + 6 * 100 gives 600, although sizes below
    // 576 are not usable.
    const Case cases[] = {{576, 9000, 4, 9000},
                          {576, 20000, 4, 16384},
                          {576, 20000, 1000, 15576},
                          {1000, 1000, 4, 1000},
                          {0, 600, 100, 600}};
    for (const auto& c : cases) {
        uint16_t size = 0;
        GEVTestFindMaxPacketSize(kCam, &size, 576, 576, 4);  // start each search from another size
        EXPECT_EQ(GEVTestFindMaxPacketSize(kCam, &size, c.minimum, c.maximum, c.step), STATUS_OK) << c.maximum;
        EXPECT_EQ(size, c.found) << c.maximum << "/" << c.step;
        // The low 16 bits of this register hold the packet size, so the search also leaves its
        // result set in the camera.
        EXPECT_EQ(emu_->registerValue(gev::reg::Scps0) & 0xFFFF, c.found);
    }
    // A nonzero start shows that a refused search sets the result to 0.
    uint16_t size = 1;
    EXPECT_EQ(GEVTestFindMaxPacketSize(kCam, &size, 9000, 576, 4), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(GEVTestFindMaxPacketSize(kCam, &size, 576, 9000, 0), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(GEVTestFindMaxPacketSize(kCam, &size, 0, 500, 4), STATUS_INVALID_PARAMETER);  // nothing from 576 up
    EXPECT_EQ(size, 0);

    // A link that loses every packet fails both tests and keeps the packet size.
    gevemu::Faults lossy;
    // 1000 per mille drops every packet.
    lossy.lossPerMille = 1000;
    emu_->setFaults(lossy);
    EXPECT_EQ(GEVTestPacket(kCam, &received), STATUS_TEST_PACKET_DATA_ERROR);
    EXPECT_EQ(received, 0u);
    size = 1;
    EXPECT_EQ(GEVTestFindMaxPacketSize(kCam, &size, 576, 9000, 4), STATUS_TEST_PACKET_DATA_ERROR);
    EXPECT_EQ(size, 0);
    // 600 is what the last case of the table found; neither the refused calls nor the failed
    // search may change it.
    EXPECT_EQ(emu_->registerValue(gev::reg::Scps0) & 0xFFFF, 600u);
}

// Every image checked here must arrive whole: the camera runs at about 60 frames/s
// and asks for resends, so a packet that a busy machine drops costs no image.
TEST_F(DevevaLib, ImagesIntoCallerAndAnnouncedBuffers) {
    gevemu::Config cfg;
    cfg.width = 512;
    cfg.height = 8;
    // 8 lines of 2000 us take 16 ms, which gives about 62 frames/s.
    cfg.lineTimeUs = 2000;
    startCamera(cfg);
    openCamera();
    ASSERT_EQ(GEVSetPacketResend(kCam, 1), STATUS_OK);
    ASSERT_EQ(GEVSetBufferCount(kCam, 8), STATUS_OK);
    const size_t payload = 512 * 8;
    GEVImageInfo info{};
    std::vector<uint8_t> buf(payload);
    EXPECT_EQ(GEVGetImage(kCam, &info, buf.data()), STATUS_CAMERA_NOT_INIT);  // not acquiring

    ASSERT_EQ(GEVAcquisitionStart(kCam, 0), STATUS_OK);
    EXPECT_TRUE(emu_->acquiring());
    EXPECT_EQ(GEVAcquisitionStart(kCam, 0), STATUS_BUSY);
    EXPECT_EQ(GEVSetBufferCount(kCam, 4), STATUS_BUSY);
    // This is the library's own status, unlike the device's refusal after a plain AcquisitionStart
    // command.
    EXPECT_EQ(GEVSetFeatureInteger(kCam, "Width", 256), STATUS_WRITE_PROTECT);  // parameters locked
    uint64_t last = 0;
    for (int k = 0; k < 5; ++k) {
        ASSERT_EQ(GEVGetImage(kCam, &info, buf.data()), STATUS_OK);
        EXPECT_EQ(info.missingPackets, 0u);
        EXPECT_EQ(info.size, payload);
        EXPECT_EQ(info.width, 512u);
        // Numbers must rise but need not be consecutive, so a skipped frame is no failure. The
        // first image has nothing to compare with.
        if (k) {
            EXPECT_GT(info.imageNumber, last);
        }
        last = info.imageNumber;
        size_t wrong = 0;
        // The expected pattern depends on image number and position, so bytes of another image
        // show up. Counting them gives one failure per image instead of thousands.
        for (size_t n = 0; n < payload; ++n) wrong += buf[n] != gevemu::Emulator::pixel(info.imageNumber, n);
        EXPECT_EQ(wrong, 0u) << "image " << info.imageNumber;
    }
    ASSERT_EQ(GEVAcquisitionStop(kCam), STATUS_OK);
    EXPECT_FALSE(emu_->acquiring());
    EXPECT_EQ(GEVGetImage(kCam, &info, buf.data()), STATUS_CAMERA_NOT_INIT);

    // Announced buffers: filled in announcement order, each held until handed back.
    std::vector<std::vector<uint8_t>> user(2, std::vector<uint8_t>(payload));
    for (uint16_t k = 0; k < 2; ++k) ASSERT_EQ(GEVAnnounceUserBuffer(kCam, k, user[k].data(), payload), STATUS_OK);
    EXPECT_EQ(GEVAnnounceUserBuffer(kCam, 1, user[1].data(), payload), STATUS_ALLREADY_OPEN);
    // Indices come back through a uint8_t, so 255 is the highest that could be reported and 256 is
    // refused.
    EXPECT_EQ(GEVAnnounceUserBuffer(kCam, 256, user[1].data(), payload), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(GEVAcquisitionStart(kCam, 0), STATUS_OK);
    uint8_t index = 9;
    ASSERT_EQ(GEVGetImageUserBuffer(kCam, &info, &index), STATUS_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(user[0][0], gevemu::Emulator::pixel(info.imageNumber, 0));
    ASSERT_EQ(GEVGetImageUserBuffer(kCam, &info, &index), STATUS_OK);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(GEVGetImageUserBuffer(kCam, &info, &index), STATUS_DATA_OVERRUN);  // both held
    // Only buffer 0 goes back, so the next image must land there while 1 is still held.
    EXPECT_EQ(GEVQueueUserBuffer(kCam, 0), STATUS_OK);
    EXPECT_EQ(GEVQueueUserBuffer(kCam, 0), STATUS_INVALID_PARAMETER);  // already back
    ASSERT_EQ(GEVGetImageUserBuffer(kCam, &info, &index), STATUS_OK);
    EXPECT_EQ(index, 0);
    // Refused while acquiring. After the stop the release succeeds, even though neither buffer has
    // been handed back.
    EXPECT_EQ(GEVReleaseUserBuffers(kCam), STATUS_BUSY);
    ASSERT_EQ(GEVAcquisitionStop(kCam), STATUS_OK);
    EXPECT_EQ(GEVReleaseUserBuffers(kCam), STATUS_OK);
}

// Lost packets make a grab error, and what such an image holds is its own bytes or
// zeros: never an earlier image's pixels, neither in the caller's buffer nor in an
// announced one (each filled with an earlier, whole image before).
TEST_F(DevevaLib, LostPacketsMakeAGrabError) {
    gevemu::Config cfg;
    cfg.width = 4096;
    cfg.height = 16;
    // 16 lines of 20 us make a frame every 320 us, about 3125 frames/s.
    cfg.lineTimeUs = 20;
    startCamera(cfg);
    openCamera();
    // Two stream buffers for a camera far faster than the reader: frames dropped for want
    // of a buffer (no bytes at all) come among the incomplete ones.
    ASSERT_EQ(GEVSetBufferCount(kCam, 2), STATUS_OK);
    const size_t payload = 4096 * 16;
    std::vector<std::vector<uint8_t>> user(2, std::vector<uint8_t>(payload));
    // The second pass repeats the whole sequence with announced buffers in place of the caller's.
    for (const bool announced : {false, true}) {
        SCOPED_TRACE(announced ? "announced buffers" : "the caller's buffer");
        if (announced)
            for (uint16_t k = 0; k < 2; ++k)
                ASSERT_EQ(GEVAnnounceUserBuffer(kCam, k, user[k].data(), payload), STATUS_OK);
        // Clears the loss that the first pass leaves set, so the filling phase of the second pass
        // starts without it.
        emu_->setFaults({});
        ASSERT_EQ(GEVSetPacketResend(kCam, 1), STATUS_OK);
        ASSERT_EQ(GEVAcquisitionStart(kCam, 0), STATUS_OK);
        std::vector<uint8_t> buf(payload);
        GEVImageInfo info{};
        auto fetch = [&](uint8_t*& bytes) {
            uint8_t index = 0;
            const uint16_t s =
                announced ? GEVGetImageUserBuffer(kCam, &info, &index) : GEVGetImage(kCam, &info, buf.data());
            bytes = announced ? user[index].data() : buf.data();
            // A grab error hands over a buffer just as a good image does. Without queueing it
            // back, two such results would hold both buffers and the next call would report an
            // overrun.
            if (announced && (s == STATUS_OK || s == STATUS_GRAB_ERROR))
                EXPECT_EQ(GEVQueueUserBuffer(kCam, index), STATUS_OK);
            return s;
        };
        // Images first, so that every buffer holds one.
        uint8_t* bytes = nullptr;
        for (int k = 0; k < 12; ++k) {
            const uint16_t s = fetch(bytes);
            // Grab errors are accepted even without injected loss, because the reader cannot keep
            // up with the camera.
            ASSERT_TRUE(s == STATUS_OK || s == STATUS_GRAB_ERROR) << std::hex << s;
        }
        ASSERT_EQ(GEVAcquisitionStop(kCam), STATUS_OK);
        gevemu::Faults f;
        // One packet in five is lost. At 1500 bytes a packet an image needs about 45 of them, so
        // hardly any arrives whole; resend goes off below so that the gaps stay.
        f.lossPerMille = 200;
        emu_->setFaults(f);
        ASSERT_EQ(GEVSetPacketResend(kCam, 0), STATUS_OK);
        ASSERT_EQ(GEVAcquisitionStart(kCam, 0), STATUS_OK);
        size_t grabErrors = 0, holes = 0;
        for (int k = 0; k < 20; ++k) {
            const uint16_t s = fetch(bytes);
            ASSERT_TRUE(s == STATUS_OK || s == STATUS_GRAB_ERROR) << std::hex << s;
            if (s != STATUS_GRAB_ERROR) continue;
            ++grabErrors;
            EXPECT_GT(info.missingPackets, 0u);
            size_t stale = 0;
            for (size_t n = 0; n < payload; ++n) {
                // A zero counts as a hole even if the pattern has a 0 there, so only nonzero bytes
                // that do not fit this image count as stale.
                if (bytes[n] == 0)
                    ++holes;
                else if (bytes[n] != gevemu::Emulator::pixel(info.imageNumber, n))
                    ++stale;
            }
            EXPECT_EQ(stale, 0u) << "image " << info.imageNumber;
        }
        // Without these two checks the test could pass with no incomplete image ever examined.
        EXPECT_GT(grabErrors, 0u);
        EXPECT_GT(holes, 0u);
        EXPECT_EQ(GEVAcquisitionStop(kCam), STATUS_OK);
        if (announced) EXPECT_EQ(GEVReleaseUserBuffers(kCam), STATUS_OK);
    }
}
