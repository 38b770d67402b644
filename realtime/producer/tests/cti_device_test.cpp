// rookwell.cti loaded by path as a GenTL consumer loads it, in a private network namespace
// with arv-fake-gv-camera-0.8 on its own loopback address: discovery, opening the device,
// the camera's description and features through the remote port, and what a consumer
// sees when the camera goes away.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gentl/gentl.h>
#include <genapi/GenApi.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "cti_consumer.h"
#include "netns.h"

using namespace GenTL;

namespace {

// Checks how the producer library finds, opens and loses one camera, driven as a consumer would
// drive it. The fixture starts a fake camera on a loopback address and walks from library to
// system to interface to a device id; the tests open the device themselves from that id. One test
// goes on through the remote port to a GenApi node map, the other kills the camera and waits for
// the event and the read error. The library is loaded once per process, so the discovery target
// must be set before its first discovery.
constexpr uint32_t kCameraIp = 0x7F000009;
// The text form of kCameraIp: 0x7F is 127 and the last byte is 9. The two must change together,
// because one puts the address on the loopback adapter and the other tells the camera where to
// listen and the producer where to look.
constexpr const char* kCameraAddress = "127.0.0.9";
constexpr EVENT_TYPE kConnectionEvent = 4000;

using Producer = CtiProducer;

using RemotePort = CtiRemotePort;

// GoogleTest runs TearDown even after a failed assertion in SetUp, so the handles start null and
// are tested before they are closed.
class CtiDevice : public testing::Test {
protected:
    void SetUp() override {
        GEV_REQUIRE_PRIVATE_NETWORK();
        ASSERT_TRUE(gevtest::addLoopbackAddress(kCameraIp));
        // The camera answers discovery sent to its own address only; the kit reads the
        // targets once, at its first discovery.
        setenv("CORSIVANE_DISCOVERY_TARGETS", kCameraAddress, 1);
        // The process id keeps test processes that run side by side from sharing one list file.
        list = std::filesystem::temp_directory_path() / ("rookwell_cti_device_" + std::to_string(getpid()) + ".txt");
        // The temporary stream is destroyed at the end of this statement, so the text is in the
        // file before the producer is used.
        std::ofstream(list) << "lo\n\n";
        setenv("BRINDLE_ADAPTER_LIST_FILE", list.c_str(), 1);

        camera = std::make_unique<gevtest::Child>(
            std::vector<std::string>{"arv-fake-gv-camera-0.8", "-i", kCameraAddress, "-s", "ROOKWELL"});
        ASSERT_GT(camera->pid(), 0) << "cannot start arv-fake-gv-camera-0.8";

        // A function-local static loads the library on the first SetUp that gets here and keeps
        // it, with its state, for later tests.
        static Producer producer;
        ASSERT_NE(producer.library, nullptr) << dlerror();
        p = &producer;
        ASSERT_NE(p->IFOpenDevice, nullptr);
        ASSERT_NE(p->DevClose, nullptr);
        ASSERT_EQ(p->GCInitLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(p->TLOpen(&tl), GC_ERR_SUCCESS);
        ASSERT_EQ(p->TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);

        ASSERT_EQ(p->TLOpenInterface(tl, "lo", &iface), GC_ERR_SUCCESS);
        // The kit looks until the camera answers (bounded by the update's time-out).
        bool8_t changed = 0;
        ASSERT_EQ(p->IFUpdateDeviceList(iface, &changed, 10000), GC_ERR_SUCCESS);
        uint32_t count = 0;
        ASSERT_EQ(p->IFGetNumDevices(iface, &count), GC_ERR_SUCCESS);
        ASSERT_EQ(count, 1u) << "the fake camera is found";
        char id[256] = {};
        size_t size = sizeof id;
        ASSERT_EQ(p->IFGetDeviceID(iface, 0, id, &size), GC_ERR_SUCCESS);
        deviceId = id;
    }
    // Closes from the device outwards and stops the camera last, so that it can still answer while
    // its device closes. The interface is not closed here by itself; it goes with its system.
    void TearDown() override {
        if (p != nullptr) {
            if (device != nullptr) p->DevClose(device);
            if (tl != nullptr) p->TLClose(tl);
            p->GCCloseLib();
        }
        if (camera) camera->stop();
        std::filesystem::remove(list);
        unsetenv("BRINDLE_ADAPTER_LIST_FILE");
    }

    // ASSERT macros need a function returning void, so a failed call is only recorded here and the
    // zeroed buffer then yields an empty string.
    std::string DeviceText(DEVICE_INFO_CMD cmd) {
        char buffer[512] = {};
        size_t size = sizeof buffer;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(p->DevGetInfo(device, cmd, &type, buffer, &size), GC_ERR_SUCCESS) << cmd;
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
        return buffer;
    }
    // T must have the size of the value the command returns, since its size is what the call is
    // given. A failed call is recorded and yields zero.
    template <typename T>
    T DeviceNumber(DEVICE_INFO_CMD cmd) {
        T value{};
        size_t size = sizeof value;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(p->DevGetInfo(device, cmd, &type, &value, &size), GC_ERR_SUCCESS) << cmd;
        return value;
    }
    bool PortFlag(PORT_HANDLE port, PORT_INFO_CMD cmd) {
        bool8_t value = 0;
        size_t size = sizeof value;
        INFO_DATATYPE type;
        EXPECT_EQ(p->GCGetPortInfo(port, cmd, &type, &value, &size), GC_ERR_SUCCESS);
        return value != 0;
    }
    // The camera's description, read through the remote port as its first URL says.
    std::string RemoteDescription(PORT_HANDLE port) {
        const CtiDescription d = CtiReadDescription(*p, port);
        EXPECT_EQ(d.error, "");
        std::string scheme = d.url.substr(0, 6);
        // Lower-casing lets "Local:" and "local:" both pass. The unsigned char parameter matters
        // because std::tolower is undefined for negative char values.
        std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(scheme, "local:") << d.url;
        return d.xml;
    }

    Producer* p = nullptr;
    std::unique_ptr<gevtest::Child> camera;
    std::filesystem::path list;
    TL_HANDLE tl = nullptr;
    IF_HANDLE iface = nullptr;
    DEV_HANDLE device = nullptr;
    std::string deviceId;
};

TEST_F(CtiDevice, OpenReadTheDescriptionAndUseFeatures) {
    EXPECT_EQ(p->IFOpenDevice(iface, deviceId.c_str(), DEVICE_ACCESS_NONE, &device), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(p->IFOpenDevice(iface, "no-such-camera", DEVICE_ACCESS_CONTROL, &device), GC_ERR_INVALID_ID);
    ASSERT_EQ(p->IFOpenDevice(iface, deviceId.c_str(), DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    // The refused open gets its own variable so that it cannot disturb the handle in device, which
    // the rest of the test uses.
    DEV_HANDLE second = nullptr;
    EXPECT_EQ(p->IFOpenDevice(iface, deviceId.c_str(), DEVICE_ACCESS_CONTROL, &second), GC_ERR_RESOURCE_IN_USE);
    IF_HANDLE parent = nullptr;
    ASSERT_EQ(p->DevGetParentIF(device, &parent), GC_ERR_SUCCESS);
    EXPECT_EQ(parent, iface);

    EXPECT_EQ(DeviceText(DEVICE_INFO_ID), deviceId);
    EXPECT_EQ(DeviceText(DEVICE_INFO_SERIAL_NUMBER), "ROOKWELL");
    EXPECT_EQ(DeviceText(DEVICE_INFO_TLTYPE), "GEV");
    EXPECT_EQ(DeviceNumber<int32_t>(DEVICE_INFO_ACCESS_STATUS), DEVICE_ACCESS_STATUS_READWRITE);
    // This command gives the address as a number in host order, 0x7F000009, not as text.
    EXPECT_EQ(DeviceNumber<uint32_t>(static_cast<DEVICE_INFO_CMD>(0xB001)), kCameraIp);
    // The values of these two are not compared; the expectations inside the helpers are the whole
    // check.
    DeviceText(DEVICE_INFO_USER_DEFINED_NAME);
    DeviceNumber<uint64_t>(DEVICE_INFO_TIMESTAMP_FREQUENCY);
    char text[64];
    size_t size = sizeof text;
    INFO_DATATYPE type;
    // Both handles are valid but of the wrong kind, so the producer has to check what a handle
    // refers to and not just that it is known.
    EXPECT_EQ(p->IFGetInfo(device, INTERFACE_INFO_ID, &type, text, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p->DevGetInfo(iface, DEVICE_INFO_ID, &type, text, &size), GC_ERR_INVALID_HANDLE);

    // The kit's GVCP settings through the device's own registers.
    uint32_t ackTimeout = 0;
    // The size is both input and output, so it is set again before each call that reuses it.
    size = sizeof ackTimeout;
    ASSERT_EQ(p->GCReadPort(device, 0x70601, &ackTimeout, &size), GC_ERR_SUCCESS);
    EXPECT_GT(ackTimeout, 0u);
    auto setting = [&](uint64_t address) {
        uint32_t value = 0;
        size_t length = sizeof value;
        EXPECT_EQ(p->GCReadPort(device, address, &value, &length), GC_ERR_SUCCESS);
        return value;
    };
    const uint32_t retries = setting(0x70602);
    // A value that differs from the current one proves the write: a time-out of 1000 must read
    // back as 1100. The original is written back before the remote port is used.
    uint32_t value = ackTimeout + 100;
    size = sizeof value;
    ASSERT_EQ(p->GCWritePort(device, 0x70601, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(setting(0x70601), ackTimeout + 100);
    value = 0;
    size = sizeof value;
    ASSERT_EQ(p->GCWritePort(device, 0x70602, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(setting(0x70602), retries) << "0 leaves a setting as it is";
    value = ackTimeout;
    size = sizeof value;
    ASSERT_EQ(p->GCWritePort(device, 0x70601, &value, &size), GC_ERR_SUCCESS);

    PORT_HANDLE port = nullptr;
    ASSERT_EQ(p->DevGetPort(device, &port), GC_ERR_SUCCESS);
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(PortFlag(port, PORT_INFO_ACCESS_WRITE));
    // The port's byte order is the camera's own, from its device-mode register.
    uint32_t mode = 0;
    size = sizeof mode;
    ASSERT_EQ(p->GCReadPort(port, 0x0004, &mode, &size), GC_ERR_SUCCESS);
    // The register arrives as raw bytes in network order. Bytes 80 00 00 00 load as 0x00000080 on
    // a little-endian host, and ntohl turns them into 0x80000000, whose top bit means big-endian.
    const bool bigEndian = (ntohl(mode) & 0x80000000u) != 0;
    EXPECT_EQ(PortFlag(port, PORT_INFO_BIG_ENDIAN), bigEndian);
    EXPECT_EQ(PortFlag(port, PORT_INFO_LITTLE_ENDIAN), !bigEndian);
    const std::string xml = RemoteDescription(port);
    ASSERT_NE(xml.find("RegisterDescription"), std::string::npos) << xml.substr(0, 200);

    GenApi::CNodeMapFactory factory(xml);
    std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap("Device", true));
    RemotePort remote(*p, port);
    ASSERT_TRUE(map->Connect(&remote, "Device"));
    GenApi::CIntegerPtr width = map->GetNode("Width");
    ASSERT_TRUE(width);
    const int64_t before = width->GetValue();
    EXPECT_GT(before, 0);
    // Picks a bound that differs from the present width, so the write is a real change: at 512
    // with a minimum of 128 it writes 128, and at 128 already it writes the maximum.
    const int64_t changedWidth = before > width->GetMin() ? width->GetMin() : width->GetMax();
    width->SetValue(changedWidth);
    // Drops the node map's cached values; without this the next GetValue could return the number
    // just set without asking the camera.
    map->InvalidateNodes();
    EXPECT_EQ(width->GetValue(), changedWidth) << "written to the camera and read back";
    width->SetValue(before);

    // The remote object and the node map still refer to this device's port, so neither may be used
    // after this close.
    ASSERT_EQ(p->DevClose(device), GC_ERR_SUCCESS);
    EXPECT_EQ(p->DevGetInfo(device, DEVICE_INFO_ID, &type, text, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p->GCReadPort(port, 0, text, &size), GC_ERR_INVALID_HANDLE) << "the remote port went with it";
    // Cleared so that TearDown does not close a dead handle if the open below fails.
    device = nullptr;

    // Read-only: the camera's registers can be read but not changed.
    ASSERT_EQ(p->IFOpenDevice(iface, deviceId.c_str(), DEVICE_ACCESS_READONLY, &device), GC_ERR_SUCCESS);
    ASSERT_EQ(p->DevGetPort(device, &port), GC_ERR_SUCCESS);
    EXPECT_FALSE(PortFlag(port, PORT_INFO_ACCESS_WRITE));
    uint32_t word = 0;
    size = sizeof word;
    EXPECT_EQ(p->GCReadPort(port, 0x0A00, &word, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(p->GCWritePort(port, 0x0938, &word, &size), GC_ERR_ACCESS_DENIED);
}

TEST_F(CtiDevice, CameraGoneRaisesTheConnectionEventAndPortErrors) {
    ASSERT_EQ(p->IFOpenDevice(iface, deviceId.c_str(), DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(p->GCRegisterEvent(device, kConnectionEvent, &event), GC_ERR_SUCCESS);
    PORT_HANDLE port = nullptr;
    ASSERT_EQ(p->DevGetPort(device, &port), GC_ERR_SUCCESS);

    auto nextStatus = [&](uint64_t timeoutMs) {
        // A record is a 32-bit status followed at offset 4 by the device id as text, so 260 bytes
        // leave 256 for the id. If no event comes in time the lambda returns -1.
        uint8_t record[260] = {};
        size_t size = sizeof record;
        const GC_ERROR r = p->EventGetData(event, record, &size, timeoutMs);
        EXPECT_EQ(r, GC_ERR_SUCCESS);
        EXPECT_STREQ(reinterpret_cast<const char*>(record + 4), deviceId.c_str());
        int32_t status = -1;
        std::memcpy(&status, record, sizeof status);
        return r == GC_ERR_SUCCESS ? status : -1;
    };
    // The heartbeat polls at half the camera's heartbeat time-out, which the kit sets to
    // five times the camera's own at open (15 s for this camera).
    EXPECT_EQ(nextStatus(20000), DEVICE_ACCESS_STATUS_READWRITE);

    // SIGKILL cannot be handled, so the camera gets no chance to sign off and the producer has to
    // notice the silence through its own heartbeat.
    camera->kill(SIGKILL);
    EXPECT_EQ(nextStatus(20000), DEVICE_ACCESS_STATUS_NOACCESS);
    uint32_t word = 0;
    size_t size = sizeof word;
    GC_ERROR read = GC_ERR_SUCCESS;
    // Polls until the read fails with the I/O error, allowing for other results at first. The size
    // is reset on each try because a call may change it.
    EXPECT_TRUE(gevtest::waitFor(
        [&] {
            size = sizeof word;
            read = p->GCReadPort(port, 0x0938, &word, &size);
            return read == GC_ERR_IO;
        },
        std::chrono::seconds(10)))
        << read;
    // The last error is kept per thread and outlives successful calls, so no other failing call
    // may come between the read and this query.
    GC_ERROR code = 0;
    char text[64] = {};
    size = sizeof text;
    ASSERT_EQ(p->GCGetLastError(&code, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "GC_ERR_IO");

    ASSERT_EQ(p->GCUnregisterEvent(device, kConnectionEvent), GC_ERR_SUCCESS);
    EXPECT_EQ(p->DevClose(device), GC_ERR_SUCCESS) << "a device whose camera is gone still closes";
    device = nullptr;
}

}  // namespace
