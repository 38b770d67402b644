// Adapters, cameras, features and streams of the substitute against Aravis's
// fake GigE Vision camera, run as a separate process in this test's own
// network namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "corsivane/corsivane.h"
#include "emulator.h"
#include "gev/gev.h"
#include "kit_loopback.h"
#include "netns.h"

using namespace std::chrono_literals;
using gevtest::waitFor;

namespace {

constexpr uint32_t kCamIp = 0x7F000002;

// All zero except the size word, which the open calls check. Tests that need a bad size take this
// config and overwrite structSize.
KSNetworkAdapterConfig adapterConfig() {
    KSNetworkAdapterConfig c{};
    c.structSize = sizeof c;
    return c;
}

// Gives each test an open driver and an adapter handle. The camera process is not started here:
// tests that need one call startCamera() first and openCamera() second, because the second uses
// the hardware id the first has found.
class KitNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        kittest::openLoopbackKit(kCamIp, adapter_);
    }
    void TearDown() override {
        // The kit is closed while the camera process is still held, and the process is dropped
        // afterwards. In tests that never started a camera the pointer is empty and the reset does
        // nothing.
        kittest::closeKit();
        camera_.reset();
    }
    // The ASSERTs here end only this helper, not the calling test. The tests therefore check the
    // handle from openCamera() before they go on.
    void startCamera() {
        camera_ = std::make_unique<gevtest::Child>(
            std::vector<std::string>{"arv-fake-gv-camera-0.8", "-i", "127.0.0.2", "-s", "KITTEST"});
        ASSERT_GT(camera_->pid(), 0) << "cannot start arv-fake-gv-camera-0.8";
        // Must be set before the first enumeration, as a size word of 0 is refused with
        // KSERROR_INVALID_PARAMETER.
        info_.structSize = sizeof info_;
        // The process needs time before it answers discovery, so index 0 is polled for up to 5 s.
        // The successful poll also leaves the camera's data in info_.
        ASSERT_TRUE(waitFor([&] { return KS_enumCameras(adapter_, 0, &info_, 0) == KS_OK; }, 5s))
            << "fake camera not found";
    }
    // Uses EXPECT because an ASSERT cannot be used in a function that returns a value. The caller
    // has to test the handle against 0.
    KSHandle openCamera() {
        KSHandle cam = 0;
        EXPECT_EQ(KS_openCamera(&cam, adapter_, info_.hardwareId, 0), KS_OK);
        return cam;
    }

    KSHandle adapter_ = 0;
    // Filled by startCamera(); its hardwareId is the key for opening the camera.
    KSCameraInfo info_{};
    std::unique_ptr<gevtest::Child> camera_;
};

TEST_F(KitNetwork, AdaptersListTheHostAndRecordIpConfigWithoutChangingIt) {
    char name[256];
    std::set<std::string> names;
    uint32_t i = 0;
    // Stops at the first result other than KS_OK and leaves i one past the last adapter. The same
    // index is then asked for again to tell a proper end of list from some other error.
    for (; KS_enumDevicesEx("NET", "PCI", 0, i, name, 0) == KS_OK; ++i) names.insert(name);
    EXPECT_EQ(KS_enumDevicesEx("NET", "PCI", 0, i, name, 0), KSERROR_END_OF_LIST);
    EXPECT_TRUE(names.count("lo"));

    KSDeviceInfo di{};
    di.structSize = sizeof di;
    // Without a kit list the adapter is still found by its system name, but its friendly name is
    // empty.
    KSX_setKitAdapters(nullptr);
    ASSERT_EQ(KS_getDeviceInfo("lo", &di, 0), KS_OK);
    EXPECT_STREQ(di.friendlyName, "");
    EXPECT_NE(std::string(di.deviceText).find("lo"), std::string::npos);
    // The list is separated by colons. "lo" is its second entry, so this also shows that an entry
    // behind an interface that need not exist is matched.
    KSX_setKitAdapters("eth9:lo");
    ASSERT_EQ(KS_getDeviceInfo("lo", &di, 0), KS_OK);
    EXPECT_NE(std::string(di.friendlyName).find("Kithara"), std::string::npos);
    KSX_setKitAdapters(nullptr);
    EXPECT_EQ(KS_getDeviceInfo("nosuchif0", &di, 0), KSERROR_NOT_FOUND);
    // The interface name is valid here, so the refusal can only come from the size word.
    di.structSize = 0;
    EXPECT_EQ(KS_getDeviceInfo("lo", &di, 0), KSERROR_INVALID_PARAMETER);

    auto cfg = adapterConfig();
    KSHandle other = 0, virt = 0;
    EXPECT_EQ(KS_openNetworkAdapter(&other, "nosuchif0", &cfg, 0), KSERROR_NOT_FOUND);
    // KS_INVALID_HANDLE in place of a parent adapter opens a virtual adapter, which starts without
    // members.
    ASSERT_EQ(KS_openNetworkAdapterEx(&virt, KS_INVALID_HANDLE, &cfg, 0), KS_OK);
    EXPECT_EQ(KS_aggregateNetworkAdapter(adapter_, virt, 0), KSERROR_INVALID_PARAMETER) << "only onto a virtual one";
    EXPECT_EQ(KS_aggregateNetworkAdapter(virt, adapter_, 0), KS_OK);
    // The same adapter cannot be added twice; the first membership stays as it is.
    EXPECT_EQ(KS_aggregateNetworkAdapter(virt, adapter_, 0), KSERROR_RESOURCE_IN_USE);

    KSIpConfig ip{0xCA01FEA9u /* 169.254.1.202 */, 0x0000FFFFu, 0}, back{};
    ASSERT_EQ(KS_execNetworkCommand(adapter_, KS_NETWORK_SET_IP_CONFIG, &ip, 0), KS_OK);
    ASSERT_EQ(KS_execNetworkCommand(adapter_, KS_NETWORK_GET_IP_CONFIG, &back, 0), KS_OK);
    EXPECT_EQ(back.address, ip.address);
    // The new address is kept with the kit's adapter and read back from there, while the system's
    // own interface must still report 127.0.0.1.
    for (const auto& a : gev::listAdapters({"lo"})) EXPECT_EQ(a.ip, 0x7F000001u) << "the host is never changed";
    EXPECT_EQ(KS_execNetworkCommand(adapter_, 99, &ip, 0), KSERROR_NOT_SUPPORTED);
    cfg.structSize = 40;
    EXPECT_EQ(KS_openNetworkAdapter(&other, "lo", &cfg, 0), KSERROR_INVALID_PARAMETER);
}

TEST_F(KitNetwork, EnumerateOpenAndConfigureByFeatureName) {
    startCamera();
    EXPECT_STREQ(info_.serialNumber, "KITTEST");
    EXPECT_EQ(info_.ipAddress, kCamIp);
    KSCameraInfo none{};
    none.structSize = sizeof none;
    // The fake camera is the one camera at index 0, so index 1 is already past the end.
    EXPECT_EQ(KS_enumCameras(adapter_, 1, &none, 0), KSERROR_END_OF_LIST);
    // A virtual adapter looks through its members, and finds nothing without any.
    auto cfg = adapterConfig();
    KSHandle virt = 0;
    ASSERT_EQ(KS_openNetworkAdapterEx(&virt, KS_INVALID_HANDLE, &cfg, 0), KS_OK);
    EXPECT_EQ(KS_enumCameras(virt, 0, &none, 0), KSERROR_END_OF_LIST);
    ASSERT_EQ(KS_aggregateNetworkAdapter(virt, adapter_, 0), KS_OK);
    ASSERT_EQ(KS_enumCameras(virt, 0, &none, 0), KS_OK);
    EXPECT_STREQ(none.hardwareId, info_.hardwareId);
    // This adapter has just returned the camera, so only the cleared size word can cause the
    // error.
    none.structSize = 0;
    EXPECT_EQ(KS_enumCameras(virt, 0, &none, 0), KSERROR_INVALID_PARAMETER);

    const KSHandle cam = openCamera();
    ASSERT_NE(cam, 0u);
    KSHandle second = 0;
    // Control is exclusive even inside one process: the first handle is still open, so the same
    // adapter and hardware id are refused.
    EXPECT_EQ(KS_openCamera(&second, adapter_, info_.hardwareId, 0), KSERROR_DEVICE_BUSY)
        << "a second controller is refused";
    EXPECT_EQ(KS_openCamera(&second, adapter_, "00:00:00:00:00:99", 0), KSERROR_NOT_FOUND);

    uint32_t type = 0;
    struct TypeCase {
        const char* name;
        uint32_t type;
    } types[] = {{"Width", KS_FEATURE_TYPE_INTEGER},
                 {"PixelFormat", KS_FEATURE_TYPE_ENUMERATION},
                 {"AcquisitionFrameRate", KS_FEATURE_TYPE_FLOAT},
                 {"AcquisitionStart", KS_FEATURE_TYPE_COMMAND},
                 {"DeviceVendorName", KS_FEATURE_TYPE_STRING}};
    // The type query writes a 32-bit code, hence the buffer size of 4, where integer and float
    // values below take 8 bytes.
    for (const auto& t : types) {
        ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_TYPE, t.name, 0, &type, 4, 0), KS_OK) << t.name;
        EXPECT_EQ(type, t.type) << t.name;
    }
    EXPECT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_TYPE, "NoSuchFeature", 0, &type, 4, 0), KSERROR_NOT_FOUND);

    // Width: set, read back, limits.
    int64_t width = 256, v = 0, mn = 0, mx = 0, inc = 0;
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_SET, "Width", 0, &width, 8, 0), KS_OK);
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_GET, "Width", 0, &v, 8, 0), KS_OK);
    EXPECT_EQ(v, 256);
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_MIN, "Width", 0, &mn, 8, 0), KS_OK);
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_MAX, "Width", 0, &mx, 8, 0), KS_OK);
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_INC, "Width", 0, &inc, 8, 0), KS_OK);
    EXPECT_LE(mn, 256);
    EXPECT_GE(mx, 256);
    EXPECT_GE(inc, 1);
    // One increment above the maximum, so the value is refused for its range and not for missing
    // the step.
    int64_t tooBig = mx + inc;
    EXPECT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_SET, "Width", 0, &tooBig, 8, 0), KSERROR_OUT_OF_RANGE);
    // The buffer size selects how a value is returned, and 2 bytes match no form of an integer
    // feature.
    EXPECT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_GET, "Width", 0, &v, 2, 0), KSERROR_WRONG_TYPE);

    // PixelFormat by entry name, the way the back end's setString walks the entries.
    std::vector<std::string> entries;
    char entry[256];
    KSError r;
    // Entries that are unavailable or not implemented leave gaps in the index range, so the walk
    // steps over them. Stopping at the first one would lose later entries; any other error ends
    // the loop and fails the check below it.
    for (uint32_t i = 0; (r = KS_configCamera(cam, KS_CAMERA_CONFIG_ENTRY, "PixelFormat", i, entry, 256, 0)) == KS_OK ||
                         r == KSERROR_ENTRY_NOT_AVAILABLE || r == KSERROR_ENTRY_NOT_IMPLEMENTED;
         ++i)
        if (r == KS_OK) entries.push_back(entry);
    EXPECT_EQ(r, KSERROR_END_OF_LIST);
    ASSERT_NE(std::find(entries.begin(), entries.end(), "Mono16"), entries.end());
    const char mono16[] = "Mono16";
    // The value parameter is not const because the same call also reads, hence the cast. sizeof
    // counts the closing zero, so 7 bytes are passed.
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_SET, "PixelFormat", 0, (void*)mono16, sizeof mono16, 0), KS_OK);
    char text[512];
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_GET, "PixelFormat", 0, text, sizeof text, 0), KS_OK);
    EXPECT_STREQ(text, "Mono16");
    // The same GET with an 8-byte buffer returns the entry's number instead of its name. The byte
    // 0x10 in 0x01100007 is the 16 bits per pixel that the payload check below relies on.
    int64_t pf = 0;
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_GET, "PixelFormat", 0, &pf, 8, 0), KS_OK);
    EXPECT_EQ(pf, 0x01100007);
    EXPECT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_SET, "PixelFormat", 0, (void*)"Mono99", 0, 0), KSERROR_NOT_FOUND);

    // Frame rate and payload size follow.
    double rate = 12.5, rateBack = 0;
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_SET, "AcquisitionFrameRate", 0, &rate, 8, 0), KS_OK);
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_GET, "AcquisitionFrameRate", 0, &rateBack, 8, 0), KS_OK);
    EXPECT_DOUBLE_EQ(rateBack, 12.5);
    int64_t height = 0, payload = 0;
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_GET, "Height", 0, &height, 8, 0), KS_OK);
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_GET, "PayloadSize", 0, &payload, 8, 0), KS_OK);
    // Width was set to 256 above and Mono16 takes two bytes per pixel, so for a height of 100 the
    // payload would be 256 * 100 * 2 = 51200 bytes.
    EXPECT_EQ(payload, 256 * height * 2);
    // Writing back the value just read is refused too: the feature is read-only, whatever the
    // value.
    EXPECT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_SET, "PayloadSize", 0, &payload, 8, 0), KSERROR_ACCESS_DENIED);

    // Registers come back as the wire bytes; memory as stored.
    uint32_t wire = 0;
    // The register arrives in network byte order, so it needs ntohl before it can be compared with
    // the host-order constant.
    ASSERT_EQ(KS_execCameraCommand(cam, KS_CAMERA_READREG, 0x0024 /* current IP */, &wire, 0, 0), KS_OK);
    EXPECT_EQ(ntohl(wire), kCamIp);
    char serial[16] = {};
    const uint64_t serialAddress = 0x00D8;
    ASSERT_EQ(KS_readCameraMem(cam, &serialAddress, serial, 16, 0), KS_OK);
    EXPECT_STREQ(serial, "KITTEST");

    // GVCP settings in 100 ns units; 0 leaves a timeout as it is.
    GvcpConfig g{};
    ASSERT_EQ(KS_execCameraCommand(cam, KS_CAMERA_GET_GVCP_CONFIG, 0, &g, 16, 512), KS_OK);
    EXPECT_EQ(g.structSize, 16u);
    // A changed value is needed, as reading back the default would also succeed if the set had
    // done nothing. The other fields go back just as they were read.
    g.heartbeatTimeout *= 5;
    const uint32_t hb = g.heartbeatTimeout;
    ASSERT_EQ(KS_execCameraCommand(cam, KS_CAMERA_SET_GVCP_CONFIG, 0, &g, 16, 512), KS_OK);
    ASSERT_EQ(KS_execCameraCommand(cam, KS_CAMERA_GET_GVCP_CONFIG, 0, &g, 16, 512), KS_OK);
    EXPECT_EQ(g.heartbeatTimeout, hb);
    // 8 bytes cannot hold the 16-byte struct, and the call reports that instead of filling part of
    // it.
    EXPECT_EQ(KS_execCameraCommand(cam, KS_CAMERA_GET_GVCP_CONFIG, 0, &g, 8, 512), KSERROR_BUFFER_TOO_SMALL);

    EXPECT_EQ(KS_closeCamera(cam, 0), KS_OK);
    EXPECT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_GET, "Width", 0, &v, 8, 0), KSERROR_INVALID_HANDLE);
    // The earlier attempt with the same arguments was busy, so success here shows that the close
    // released control.
    EXPECT_EQ(KS_openCamera(&second, adapter_, info_.hardwareId, 0), KS_OK) << "closing gave the camera up";
}

// Shared between the test and the image handler. The mutex guards the list, bad is atomic, and
// stream has to be filled in before the handler is installed, because the handler receives from
// it.
struct ImageSink {
    KSHandle stream = 0;
    std::mutex mutex;
    std::vector<KSCameraImage> images;
    std::atomic<int> bad{0};
};

// Receives one image per call, checks the record against the returned pointer and the stream,
// keeps a copy of the record and releases the buffer. Only the record outlives the release, so its
// pData must not be read afterwards. Mismatches are counted and judged later by the test.
KSError onImage(void* args, void*) {
    auto* s = static_cast<ImageSink*>(args);
    void* data = nullptr;
    KSCameraImage rec{};
    if (KS_recvCameraImage(s->stream, &data, &rec, 0) != KS_OK) return 0;
    if (reinterpret_cast<uint64_t>(data) != rec.pData || rec.hStream != s->stream) ++s->bad;
    {
        std::lock_guard lk(s->mutex);
        s->images.push_back(rec);
    }
    if (KS_releaseCameraImage(s->stream, data, 0) != KS_OK) ++s->bad;
    return 0;
}

struct EventSink {
    std::atomic<int> calls{0};
    std::atomic<KSError> error{0};
};
// The error is stored before the count goes up. A test that sees calls above 0 therefore reads the
// error that belongs to the event.
KSError onCameraEvent(void* args, void* ctx) {
    auto* s = static_cast<EventSink*>(args);
    s->error = static_cast<KSCameraEventData*>(ctx)->error;
    ++s->calls;
    return 0;
}

TEST_F(KitNetwork, TwentyFramesThroughTheImageHandlerThenACameraEventWhenTheCameraDies) {
    startCamera();
    const KSHandle cam = openCamera();
    ASSERT_NE(cam, 0u);
    int64_t width = 128;
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_SET, "Width", 0, &width, 8, 0), KS_OK);
    double rate = 100;
    KS_configCamera(cam, KS_CAMERA_CONFIG_SET, "AcquisitionFrameRate", 0, &rate, 8, 0);

    ImageSink sink;
    KSHandle imageCb = 0, eventCb = 0;
    ASSERT_EQ(KS_createCallBack(&imageCb, onImage, &sink, 12, 0), KS_OK);
    ASSERT_EQ(KS_createCameraStream(&sink.stream, cam, 0, 4, 1024, 0), KS_OK);
    // Image events belong to a stream and camera events to a camera. Both crossed pairings are
    // refused before the two correct ones are installed.
    EXPECT_EQ(KS_installCameraHandler(sink.stream, KS_CAMERA_EVENT_CAMERA, imageCb, 0), KSERROR_NOT_SUPPORTED);
    EXPECT_EQ(KS_installCameraHandler(cam, KS_CAMERA_EVENT_IMAGE, imageCb, 0), KSERROR_NOT_SUPPORTED);
    // Installed before the acquisition starts, so the first image already finds its handler.
    ASSERT_EQ(KS_installCameraHandler(sink.stream, KS_CAMERA_EVENT_IMAGE, imageCb, 0), KS_OK);
    EventSink events;
    ASSERT_EQ(KS_createCallBack(&eventCb, onCameraEvent, &events, 12, 0), KS_OK);
    ASSERT_EQ(KS_installCameraHandler(cam, KS_CAMERA_EVENT_CAMERA, eventCb, 0), KS_OK);

    ASSERT_EQ(KS_startCameraAcquisition(cam, KS_CAMERA_CONTINUOUS, 0), KS_OK);
    const bool got = waitFor(
        [&] {
            std::lock_guard lk(sink.mutex);
            return sink.images.size() >= 20;
        },
        20s);
    // Stopped before the result is asserted, so a run that got too few frames does not leave the
    // camera sending.
    EXPECT_EQ(KS_stopCameraAcquisition(cam, 0), KS_OK);
    ASSERT_TRUE(got) << "20 frames did not arrive";
    {
        // The handler is still installed on the stream, so the list is read under its lock.
        std::lock_guard lk(sink.mutex);
        for (size_t i = 0; i < sink.images.size(); ++i) {
            const auto& im = sink.images[i];
            EXPECT_EQ(im.status, 1u) << i;
            EXPECT_EQ(im.width, 128u);
            EXPECT_EQ(im.pixelFormat, 0x01080001u);
            if (i) {
                // Block ids have to rise but may skip, while the buffer index must advance by
                // exactly one, with 7 followed by 0.
                EXPECT_GT(im.blockId, sink.images[i - 1].blockId);
                // Released at once, so the buffers come round in least-recently-released
                // order: twice the four requested.
                EXPECT_EQ(im.bufferIndex, (sink.images[i - 1].bufferIndex + 1) % 8) << i;
            }
        }
    }
    EXPECT_EQ(sink.bad, 0);
    // A record on the stack is no slot of the stream, so the release has to reject its address.
    KSCameraImage rec;
    EXPECT_EQ(KS_releaseCameraImage(sink.stream, &rec, 0), KSERROR_INVALID_PARAMETER) << "not an image buffer";

    EXPECT_EQ(events.calls, 0);
    // SIGKILL leaves the camera no chance to say goodbye, so the loss has to be noticed from this
    // side. That is why the wait below allows 15 s.
    camera_->kill(SIGKILL);
    EXPECT_TRUE(waitFor([&] { return events.calls > 0; }, 15s)) << "no camera event after the camera died";
    EXPECT_EQ(events.error, KSERROR_CAMERA_LOST);
    // Commands after the loss say so at once instead of timing out.
    uint32_t ccp = 0;
    EXPECT_EQ(KS_execCameraCommand(cam, KS_CAMERA_READREG, 0x0A00, &ccp, 0, 0), KSERROR_CAMERA_LOST);
    EXPECT_EQ(KS_stopCameraAcquisition(cam, 0), KSERROR_CAMERA_LOST);
    // Both closes still succeed after the loss, so the ordinary tear-down order, stream first and
    // camera second, works for a dead camera as well.
    EXPECT_EQ(KS_closeCameraStream(sink.stream, 0), KS_OK);
    EXPECT_EQ(KS_closeCamera(cam, 0), KS_OK);
}

}  // namespace

namespace {

// A consumer may change the packet size after it made the stream and before it
// starts the camera (GenTL consumers raise GevSCPSPacketSize that way): frames
// must still arrive whole, whichever way the size moved.
TEST_F(KitNetwork, PacketSizeChangedAfterTheStreamWasMade) {
    startCamera();
    const KSHandle cam = openCamera();
    ASSERT_NE(cam, 0u);
    // A small fixed image of 256 * 64 = 16384 bytes at one byte per pixel, which is the dataSize
    // expected below.
    int64_t width = 256, height = 64;
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_SET, "Width", 0, &width, 8, 0), KS_OK);
    ASSERT_EQ(KS_configCamera(cam, KS_CAMERA_CONFIG_SET, "Height", 0, &height, 8, 0), KS_OK);
    double rate = 100;
    KS_configCamera(cam, KS_CAMERA_CONFIG_SET, "AcquisitionFrameRate", 0, &rate, 8, 0);
    // Stream channel 0's packet size register, as on the wire.
    constexpr uint32_t kScps0 = 0x0D04;
    uint32_t scps = 0;
    ASSERT_EQ(KS_execCameraCommand(cam, KS_CAMERA_READREG, kScps0, &scps, 0, 0), KS_OK);
    // The packet size is the low 16 bits; the upper half of the register holds other settings that
    // the write below must keep.
    const int64_t initial = ntohl(scps) & 0xFFFF;
    ASSERT_GT(initial, 576);

    // One size below and one above the initial value, both derived from the first reading and not
    // from the previous round. A reading of 1500 gives 750 and 6000; a reading above 2000 has the
    // larger one cut to 8000.
    for (const int64_t size : {initial / 2, std::min<int64_t>(initial * 4, 8000)}) {
        SCOPED_TRACE("packet size " + std::to_string(size));
        ImageSink sink;
        KSHandle imageCb = 0;
        ASSERT_EQ(KS_createCallBack(&imageCb, onImage, &sink, 12, 0), KS_OK);
        // The stream is made while the camera still has the previous packet size. Writing the
        // register first would remove the case under test.
        ASSERT_EQ(KS_createCameraStream(&sink.stream, cam, 0, 4, 1024, 0), KS_OK);
        ASSERT_EQ(KS_installCameraHandler(sink.stream, KS_CAMERA_EVENT_IMAGE, imageCb, 0), KS_OK);
        // Converts to host order, replaces the low half and converts back, so the upper bits reach
        // the camera unchanged.
        uint32_t wire = htonl((ntohl(scps) & ~0xFFFFu) | uint32_t(size));
        ASSERT_EQ(KS_execCameraCommand(cam, KS_CAMERA_WRITEREG, kScps0, &wire, 0, 0), KS_OK);
        ASSERT_EQ(KS_startCameraAcquisition(cam, KS_CAMERA_CONTINUOUS, 0), KS_OK);
        const bool got = waitFor(
            [&] {
                std::lock_guard lk(sink.mutex);
                return sink.images.size() >= 5;
            },
            20s);
        EXPECT_EQ(KS_stopCameraAcquisition(cam, 0), KS_OK);
        // The handler holds a pointer to this round's sink, so the stream is closed before the
        // ASSERT can leave the loop body and destroy it.
        EXPECT_EQ(KS_closeCameraStream(sink.stream, 0), KS_OK);
        ASSERT_TRUE(got) << "5 frames did not arrive";
        std::lock_guard lk(sink.mutex);
        for (const KSCameraImage& im : sink.images) {
            EXPECT_EQ(im.status, 1u);
            // A size taken from the old packet layout would show up here as missing packets or a
            // short image.
            EXPECT_EQ(im.dataSize, uint32_t(width * height));
            EXPECT_EQ(im.missingPackets, 0u);
        }
    }
    EXPECT_EQ(KS_closeCamera(cam, 0), KS_OK);
}

// The camera's PayloadSize sizes every image slot of a stream: a claim beyond
// its image geometry (plus chunk data) or beyond the setting is refused before
// anything is allocated (before: a 256 MiB claim took 4 GB and 23 s).
TEST(KitStreamSize, PayloadBeyondTheGeometryOrTheSettingIsRefused) {
    GEV_REQUIRE_PRIVATE_NETWORK();
    // One camera claim and one limit per round, with the result expected from creating the stream.
    struct Case {
        const char* name;
        uint32_t claim;  // PayloadSize the camera reads out; 0: its true 256 KiB
        uint64_t cap;    // the setting; 0: its default
        KSError expect;
    };
    // The limit of 128 << 10 is 131072 bytes, half of the true 262144, so an honest camera is
    // refused as well. In the second case the limit stays at its default, so the geometry check
    // decides.
    const Case cases[] = {
        {"true size", 0, 0, KS_OK},
        {"256 MiB claim over a 256 KiB image", 256u << 20, 0, KSERROR_OUT_OF_RANGE},
        {"true size above the setting", 0, 128u << 10, KSERROR_OUT_OF_RANGE},
    };
    uint32_t ip = 0x7F000005;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The address has to exist on the loopback interface before the emulator can use it.
        ASSERT_TRUE(gevtest::addLoopbackAddress(ip));
        gevemu::Config cfg;
        cfg.ip = ip;
        cfg.payloadSizeClaim = c.claim;
        gevemu::Emulator emu(cfg);
        emu.start();
        ASSERT_EQ(KS_openDriver(nullptr), KS_OK);
        // Discovery is pointed at this round's address alone, so index 0 below can only be this
        // emulator.
        KSX_setDiscoveryTargets(&ip, 1);
        KSX_setMaxPayloadBytes(c.cap);
        KSHandle adapter = 0, cam = 0, stream = 0;
        auto cfgAdapter = adapterConfig();
        ASSERT_EQ(KS_openNetworkAdapter(&adapter, "lo", &cfgAdapter, 0), KS_OK);
        KSCameraInfo info{};
        info.structSize = sizeof info;
        ASSERT_TRUE(waitFor([&] { return KS_enumCameras(adapter, 0, &info, 0) == KS_OK; }, 5s));
        ASSERT_EQ(KS_openCamera(&cam, adapter, info.hardwareId, 0), KS_OK);
        // Opening the camera succeeds in all cases; the claim is judged only here, when the image
        // slots would be sized.
        EXPECT_EQ(KS_createCameraStream(&stream, cam, 0, 4, 1024, 0), c.expect);
        // A refusal must leave the handle at 0, so a caller cannot mistake it for a usable stream.
        EXPECT_EQ(stream != 0, c.expect == KS_OK);
        // The limit is a setting of the library and not of the stream, so it goes back to its
        // default before the next round.
        KSX_setMaxPayloadBytes(0);
        while (KSX_driverOpenCount() > 0) KS_closeDriver();
        ++ip;
    }
}

}  // namespace
