// The device module, the remote device and the heartbeat over a camera of the object
// model kept in memory; the message receiver's port search. Runs in its own network
// namespace, so the receiver's ports never meet the host's.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "LXGenTLController.h"
#include "LXGenTLEvent.h"
#include "LXGevDevice.h"
#include "LXGevMessageChannel.h"
#include "LXGevRemoteDevice.h"
#include "fake_camera.h"
#include "netns.h"

using namespace GenTL;

namespace {

// A data stream module as the device makes it: named by its index.
class FakeStream : public LXGenTLModuleBase {
public:
    // The device is handed to the base class as the parent. The fixed name "Stream0" is the ID the
    // tests expect from GetDataStreamID and from register 0x70308.
    explicit FakeStream(LXGenTLModuleBase* device) : LXGenTLModuleBase("Stream0", device) {
        SetUpProducerModule(LXGevModuleKind::DataStream);
    }
    GC_ERROR ReadPort(uint64_t, void*, size_t*) override { return GC_ERR_NOT_IMPLEMENTED; }
    GC_ERROR WritePort(uint64_t, const void*, size_t*) override { return GC_ERR_NOT_IMPLEMENTED; }
    bool IsEventSupported(EVENT_TYPE) const override { return false; }
    // Static because OpenFakeStream sees only a base reference. The count runs on across tests, so
    // a test must set it to 0 before it compares.
    static inline int opened = 0;
};

std::unique_ptr<LXGenTLModuleBase> MakeFakeStream(LXGevStreamSource&, uint32_t, LXGenTLModuleBase* device) {
    return std::make_unique<FakeStream>(device);
}
// Stands in for a back end that fails while the device is already opening, which makes Open undo
// the steps it has taken.
std::unique_ptr<LXGenTLModuleBase> FailStream(LXGevStreamSource&, uint32_t, LXGenTLModuleBase*) {
    throw std::runtime_error("the back end cannot make the stream");
}
GC_ERROR OpenFakeStream(LXGenTLModuleBase&) {
    ++FakeStream::opened;
    return GC_ERR_SUCCESS;
}

// The first pointer makes the stream module and the second opens it. Tests swap either one to
// change how the device gets its stream.
constexpr LXGevStreamFactory kFakeStreams{&MakeFakeStream, &OpenFakeStream};

// Each test starts with an initialised controller, a closed in-memory camera and a filled device
// entry. The test changes camera or entry first, then calls Make() and Open(), because opening
// reads registers such as the heartbeat time-out.
class DeviceModule : public testing::Test {
protected:
    // Two tests also call this by hand inside a loop, so it has to rebuild everything a former
    // case may have changed, the camera above all.
    void SetUp() override {
        ASSERT_EQ(LXGevController::Instance().Init(), GC_ERR_SUCCESS);
        camera = std::make_shared<FakeCamera>("cam-1");
        camera->SetWord(0x0938, 500);  // heartbeat time-out
        // The top bit of the device mode marks a big-endian camera. The entry's own mode word is
        // not set here, so opening has to ask this register.
        camera->SetWord(0x0004, 0x80000000);
        // The terminator is added by hand, since the plain string would not carry it into the
        // register bytes. This text and the one at 0x0400 are the two port URLs that RegisterMap
        // counts.
        camera->SetBytes(0x0200, std::string("local:camera.xml;8000;1A0") + '\0');
        camera->SetBytes(0x0400, std::string("file:///opt/camera.xml") + '\0');
        entry.id = "cam-1";
        entry.vendor = "Acme";
        entry.model = "Line 4k";
        entry.displayName = "Acme Line 4k";
        entry.tlType = "GEV";
        entry.accessStatus = DEVICE_ACCESS_STATUS_READWRITE;
        entry.serialNumber = "SN1";
        entry.version = "1.2";
        // The two words join to one 48-bit number: 0x0011 above 0x22334455 reads back as
        // 0x001122334455.
        entry.gevWords[DeviceEntry::kMacHigh] = 0x0011;
        entry.gevWords[DeviceEntry::kMacLow] = 0x22334455;
        entry.gevWords[DeviceEntry::kCurrentIp] = 0x7F000002;
    }
    void TearDown() override {
        // The device goes first: its destructor closes it and takes its modules out of the
        // controller's registry, which must still be running at that point.
        device.reset();
        LXGevController::Instance().CloseLib();
    }
    // Builds the device but leaves it closed. A second call destroys the former device, so
    // references taken from it become invalid.
    LXGevDevice& Make(LXGevStreamFactory streams = kFakeStreams) {
        device = std::make_unique<LXGevDevice>(camera, entry, nullptr, streams);
        return *device;
    }
    // Call this only while the device is open, since RemoteDevice() is null after Close. The
    // reference ends with the close and must be fetched again after a new open.
    LXGevRemoteDevice& Remote() {
        LXGevRemoteDevice* r = device->RemoteDevice();
        EXPECT_NE(r, nullptr);
        return *r;
    }
    static bool PortFlag(LXGenTLModuleBase& port, PORT_INFO_CMD cmd) {
        bool8_t value = 0;
        // The size goes in as the room in the buffer and comes back as the bytes written, so it is
        // set anew for each query.
        size_t size = sizeof value;
        INFO_DATATYPE type;
        EXPECT_EQ(port.GetPortInfo(cmd, &type, &value, &size), GC_ERR_SUCCESS);
        return value != 0;
    }

    // Shared with the device, so a test can still ask the camera whether it was closed after the
    // device has been destroyed.
    std::shared_ptr<FakeCamera> camera;
    DeviceEntry entry;
    std::unique_ptr<LXGevDevice> device;
};

TEST_F(DeviceModule, InformationOfAnOpenDevice) {
    camera->SetBytes(0x00E8, "ABCDEFGHIJKLMNOPXXXXXXXX");  // 16 bytes without an end, then more
    // High and low word of the tick frequency: 0 and 0x07735940 give 125000000, the number
    // expected below as one 64-bit value.
    camera->SetWord(0x093C, 0x00000000);
    camera->SetWord(0x0940, 0x07735940);
    camera->SetWord(0x064C, 0xC0A80105);
    camera->SetWord(0x066C, 0xC0A80101);
    ASSERT_EQ(Make().Open(DEVICE_ACCESS_CONTROL), GC_ERR_SUCCESS);

    struct Case {
        // A plain integer rather than the GenTL enumeration, because the commands from 0xB000 on
        // lie outside the standard names and are cast at the call.
        uint32_t cmd;
        INFO_DATATYPE type;
        std::string text;
        uint64_t number;
    };
    const Case cases[] = {
        {DEVICE_INFO_ID, INFO_DATATYPE_STRING, "cam-1", 0},
        {DEVICE_INFO_VENDOR, INFO_DATATYPE_STRING, "Acme", 0},
        {DEVICE_INFO_MODEL, INFO_DATATYPE_STRING, "Line 4k", 0},
        {DEVICE_INFO_DISPLAYNAME, INFO_DATATYPE_STRING, "Acme Line 4k", 0},
        {DEVICE_INFO_SERIAL_NUMBER, INFO_DATATYPE_STRING, "SN1", 0},
        {DEVICE_INFO_VERSION, INFO_DATATYPE_STRING, "1.2", 0},
        {DEVICE_INFO_USER_DEFINED_NAME, INFO_DATATYPE_STRING, "ABCDEFGHIJKLMNOP", 0},
        {DEVICE_INFO_ACCESS_STATUS, INFO_DATATYPE_INT32, "", DEVICE_ACCESS_STATUS_READWRITE},
        {DEVICE_INFO_TIMESTAMP_FREQUENCY, INFO_DATATYPE_UINT64, "", 125000000},
        {0xB000, INFO_DATATYPE_UINT64, "", 0x001122334455ull},
        {0xB001, INFO_DATATYPE_UINT32, "", 0x7F000002},
        {0xB006, INFO_DATATYPE_UINT32, "", 0xC0A80105},
        {0xB007, INFO_DATATYPE_UINT32, "", 0},
        {0xB008, INFO_DATATYPE_UINT32, "", 0xC0A80101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        char buffer[600];
        // Filled with a non-zero byte so that a missing terminator shows up as a longer string
        // instead of being hidden by zeros.
        std::memset(buffer, 0x5A, sizeof buffer);
        size_t size = sizeof buffer;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        ASSERT_EQ(device->GetInfo(static_cast<DEVICE_INFO_CMD>(c.cmd), &type, buffer, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, c.type);
        if (c.type == INFO_DATATYPE_STRING) {
            EXPECT_EQ(std::string(buffer), c.text);
            // The reported size counts the terminator: "cam-1" has 5 characters and gives 6.
            EXPECT_EQ(size, c.text.size() + 1);
        } else {
            // Starts at zero and takes only the bytes reported, so 4-byte and 8-byte results share
            // one comparison. This relies on a little-endian host, where the low bytes come first.
            uint64_t value = 0;
            std::memcpy(&value, buffer, size);
            EXPECT_EQ(value, c.number);
        }
    }

    INFO_DATATYPE type;
    char buffer[16];
    size_t size = sizeof buffer;
    // One past the last extra command of the table, to show where the supported range ends.
    EXPECT_EQ(device->GetInfo(static_cast<DEVICE_INFO_CMD>(0xB009), &type, buffer, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(device->GetInfo(DEVICE_INFO_ID, nullptr, buffer, &size), GC_ERR_INVALID_PARAMETER);

    // A camera register that cannot be read passes its failure on.
    camera->Fail(0x0940);
    size = sizeof buffer;
    // Only the low word fails here, yet the whole query does: no value is made from the high word
    // alone.
    EXPECT_EQ(device->GetInfo(DEVICE_INFO_TIMESTAMP_FREQUENCY, &type, buffer, &size), GC_ERR_ERROR);
}

TEST_F(DeviceModule, AccessStatusFollowsTheControlPrivilege) {
    struct Case {
        int64_t privilege;  // negative: the read fails
        int32_t status;
    };
    // Privileges 2 and 1 give read-write (1), 0 and the unlisted 3 give unknown (0), and a failed
    // read gives no access (3). GetInfo itself succeeds even then; the failure shows only in the
    // status.
    const Case cases[] = {{2, 1}, {1, 1}, {0, 0}, {3, 0}, {-1, 3}};
    ASSERT_EQ(Make().Open(DEVICE_ACCESS_READONLY), GC_ERR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.privilege);
        // One scripted value has to serve both queries below, the information command and the
        // register, which must agree.
        camera->ScriptPrivilege({c.privilege});
        // No case expects -1, so a call that succeeds without writing the status is noticed.
        int32_t status = -1;
        size_t size = sizeof status;
        INFO_DATATYPE type;
        ASSERT_EQ(device->GetInfo(DEVICE_INFO_ACCESS_STATUS, &type, &status, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(status, c.status);
        status = -1;
        size = sizeof status;
        ASSERT_EQ(device->ReadPort(0x70300, &status, &size), GC_ERR_SUCCESS) << "DeviceAccessStatus_Reg";
        EXPECT_EQ(status, c.status);
    }
    ASSERT_EQ(device->Close(), GC_ERR_SUCCESS);
    // Built straight on the closed camera, without a device, because the device gives up its own
    // remote device on Close.
    LXGevRemoteDevice closed(camera, entry, nullptr);
    EXPECT_EQ(closed.GetAccessStatus(), 0) << "a camera that is not open";
}

TEST_F(DeviceModule, RegisterMap) {
    ASSERT_EQ(Make().Open(DEVICE_ACCESS_EXCLUSIVE), GC_ERR_SUCCESS);
    // Starts with all bits set so that an unwritten result cannot pass for 0 or 1. Callers that
    // expect an error ignore the returned value.
    auto read32 = [&](uint64_t address, GC_ERROR expected = GC_ERR_SUCCESS) {
        uint32_t value = 0xFFFFFFFF;
        size_t size = sizeof value;
        EXPECT_EQ(device->ReadPort(address, &value, &size), expected) << std::hex << address;
        return value;
    };
    auto readText = [&](uint64_t address, GC_ERROR expected = GC_ERR_SUCCESS) {
        // Zeroed and longer than the 511 characters the path register keeps, so the text is
        // terminated whatever the port writes.
        char text[600] = {};
        size_t size = sizeof text;
        EXPECT_EQ(device->ReadPort(address, text, &size), expected) << std::hex << address;
        return std::string(text);
    };
    auto write32 = [&](uint64_t address, uint32_t value) {
        size_t size = sizeof value;
        return device->WritePort(address, &value, &size);
    };

    EXPECT_EQ(readText(0x70000), "cam-1");
    EXPECT_EQ(readText(0x70100), "Acme");
    EXPECT_EQ(read32(0x70300), 1u);
    EXPECT_EQ(read32(0x70408), 1u) << "one stream while open";
    EXPECT_EQ(readText(0x70308), "Stream0");
    EXPECT_EQ(write32(0x70304, 1), GC_ERR_SUCCESS) << "the selector is stored unchecked";
    EXPECT_EQ(read32(0x70304), 1u);
    // The selector now holds 1 but the only stream has index 0, so the range check comes when the
    // selected ID is read, not when the selector is written.
    readText(0x70308, GC_ERR_INVALID_INDEX);
    EXPECT_EQ(read32(0x70410), 0x7F000002u);
    uint64_t mac = 0;
    size_t size = sizeof mac;
    // Registers are keyed by start address and do not overlay each other's bytes. This 8-byte read
    // would otherwise run into 0x70410, which holds a separate value.
    ASSERT_EQ(device->ReadPort(0x7040C, &mac, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(mac, 0x001122334455ull);

    // Only a camera of the kit has GVCP settings.
    read32(0x70601, GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(write32(0x70603, 1000), GC_ERR_NOT_IMPLEMENTED);
    read32(0x70500, GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(write32(0x70000, 1), GC_ERR_NOT_IMPLEMENTED) << "read-only register";
    EXPECT_EQ(device->ReadPort(0x70000, nullptr, &size), GC_ERR_INVALID_PARAMETER);

    // Description of the remote device from a file: path, then the trigger register.
    LXGevRemoteDevice& remote = Remote();
    uint32_t urls = 0;
    ASSERT_EQ(remote.GetNumPortURLs(&urls), GC_ERR_SUCCESS);
    EXPECT_EQ(urls, 2u) << "both URL registers of the camera";
    EXPECT_EQ(write32(0x7052C, 1), GC_ERR_SUCCESS) << "no path yet: nothing changes";
    ASSERT_EQ(remote.GetNumPortURLs(&urls), GC_ERR_SUCCESS);
    EXPECT_EQ(urls, 2u);
    const std::string path = "/tmp/my camera.xml";
    // The terminator is written along with the path here; the long path further down is written
    // without one and is accepted too.
    size = path.size() + 1;
    ASSERT_EQ(device->WritePort(0x7041C, path.c_str(), &size), GC_ERR_SUCCESS);
    EXPECT_EQ(readText(0x7041C), path);
    // The path alone has no effect. Writing the trigger replaces both camera URLs with a single
    // one built from the stored path.
    EXPECT_EQ(write32(0x7052C, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(remote.GetNumPortURLs(&urls), GC_ERR_SUCCESS);
    EXPECT_EQ(urls, 1u);
    char url[128] = {};
    size = sizeof url;
    INFO_DATATYPE type;
    ASSERT_EQ(remote.GetPortURLInfo(0, URL_INFO_URL, &type, url, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(url, "file:////tmp/my%20camera.xml");

    const std::string longPath(600, 'p');
    size = longPath.size();
    ASSERT_EQ(device->WritePort(0x7041C, longPath.c_str(), &size), GC_ERR_SUCCESS);
    EXPECT_EQ(readText(0x7041C).size(), 511u) << "at most 511 characters are kept";

    // The description itself, cut to the buffer.
    char head[8] = {};
    // Far smaller than the description, so the read must fill the 8 bytes and succeed rather than
    // report a buffer that is too small.
    size = sizeof head;
    ASSERT_EQ(device->ReadPort(0x10000, head, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(std::string(head, 5), "<?xml");
    EXPECT_EQ(size, sizeof head);
}

TEST_F(DeviceModule, StreamEnumeration) {
    Make();
    // Neither 0 nor 1, so a call that leaves the count untouched fails the comparison.
    uint32_t count = 9;
    ASSERT_EQ(device->GetNumDataStreams(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u) << "no stream while closed";
    ASSERT_EQ(device->Open(DEVICE_ACCESS_CONTROL), GC_ERR_SUCCESS);
    ASSERT_EQ(device->GetNumDataStreams(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);

    char id[32] = {};
    size_t size = sizeof id;
    ASSERT_EQ(device->GetDataStreamID(0, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "Stream0");
    size = sizeof id;
    EXPECT_EQ(device->GetDataStreamID(1, id, &size), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(device->GetDataStreamID(0, id, nullptr), GC_ERR_INVALID_PARAMETER);

    FakeStream::opened = 0;
    DS_HANDLE stream = nullptr;
    ASSERT_EQ(device->OpenDataStream("stream0", &stream), GC_ERR_SUCCESS) << "the ID in another letter case";
    // Shows that the device ran the factory's second function when the stream was opened, and ran
    // it once.
    EXPECT_EQ(FakeStream::opened, 1);
    EXPECT_NE(LXGevController::Instance().FindDataStream(stream), nullptr);
    EXPECT_EQ(device->OpenDataStream("Stream1", &stream), GC_ERR_INVALID_ID);
    EXPECT_EQ(device->OpenDataStream(nullptr, &stream), GC_ERR_INVALID_PARAMETER);

    PORT_HANDLE port = nullptr;
    ASSERT_EQ(device->GetPort(&port), GC_ERR_SUCCESS);
    // The port handle is the address of the remote device itself, so camera registers are reached
    // through it and not through the device module's own map.
    EXPECT_EQ(port, device->RemoteDevice());
}

// Opening adds three modules to the registry and closing removes them, whether by Close or by the
// destructor. The counts would reveal a handle that outlives its object.
TEST_F(DeviceModule, OpenAndCloseKeepTheRegistryInStep) {
    LXGenTLController& registry = LXGevController::Instance();
    EXPECT_EQ(Make().Close(), GC_ERR_ERROR) << "closing a closed device";
    ASSERT_EQ(device->Open(DEVICE_ACCESS_CONTROL), GC_ERR_SUCCESS);
    EXPECT_EQ(device->Open(DEVICE_ACCESS_CONTROL), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(registry.FindDevice(device.get()), device.get());
    EXPECT_EQ(registry.ModuleCount(), 3u) << "device, remote device and stream";
    // Still 1 after the second Open, so the refusal came before the camera was touched.
    EXPECT_EQ(camera->openCalls, 1);

    ASSERT_EQ(device->Close(), GC_ERR_SUCCESS);
    EXPECT_EQ(registry.ModuleCount(), 0u);
    EXPECT_EQ(device->RemoteDevice(), nullptr);
    EXPECT_FALSE(camera->isOpen()) << "closing the device closes the camera";

    ASSERT_EQ(device->Open(DEVICE_ACCESS_CONTROL), GC_ERR_SUCCESS) << "a closed device opens again";
    EXPECT_EQ(registry.ModuleCount(), 3u);
    device.reset();
    EXPECT_EQ(registry.ModuleCount(), 0u) << "destroying an open device closes it";
    EXPECT_FALSE(camera->isOpen());
}

TEST_F(DeviceModule, FailedOpensLeaveNothingBehind) {
    LXGenTLController& registry = LXGevController::Instance();
    struct Case {
        const char* what;
        // 0 lets the camera open. The third case therefore fails later, in the stream factory, and
        // the already opened camera has to be closed again.
        VYX::vyxErr cameraFailure;
        LXGevStreamFactory streams;
        GC_ERROR expected;
    };
    const Case cases[] = {
        {"camera cannot be opened", -106, kFakeStreams, GC_ERR_NOT_AVAILABLE},
        {"camera busy", -115, kFakeStreams, GC_ERR_ERROR},
        {"back end makes no stream", 0, {&FailStream, &OpenFakeStream}, GC_ERR_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run by hand so that every case gets a new camera and an empty registry. The framework's
        // own calls still surround the whole loop.
        TearDown();
        SetUp();
        // Has to follow SetUp, which replaces the camera object, and come before Open, which uses
        // the value.
        camera->openFailure = c.cameraFailure;
        EXPECT_EQ(Make(c.streams).Open(DEVICE_ACCESS_CONTROL), c.expected);
        EXPECT_FALSE(device->IsOpen());
        EXPECT_EQ(device->RemoteDevice(), nullptr);
        EXPECT_EQ(registry.ModuleCount(), 0u);
        EXPECT_FALSE(camera->isOpen()) << "the camera is closed again";
        // A failed open leaves the device in the closed state, so Close answers as it does for a
        // device that was never opened.
        EXPECT_EQ(device->Close(), GC_ERR_ERROR);
    }
}

TEST_F(DeviceModule, OpensWithTheLibrarysOwnStreamModule) {
    ASSERT_EQ(Make({&LXGevCreateDataStream, &LXGevOpenDataStream}).Open(DEVICE_ACCESS_CONTROL), GC_ERR_SUCCESS);
    uint32_t count = 9;
    ASSERT_EQ(device->GetNumDataStreams(&count), GC_ERR_SUCCESS);
    // The real module may offer one stream or none. The test only asks that the open succeeds and
    // that no second stream appears.
    EXPECT_LE(count, 1u);
}

// ---- remote device ----------------------------------------------------------------------

TEST_F(DeviceModule, RemotePortReachesTheCamera) {
    Make();
    {
        // Lives in its own block so that it is gone before the device opens the same camera and
        // makes its own remote device.
        LXGevRemoteDevice early(camera, entry, nullptr);
        uint32_t word = 0;
        size_t size = 4;
        EXPECT_EQ(early.ReadPort(0x0938, &word, &size), GC_ERR_NOT_INITIALIZED) << "before the camera is open";
    }
    ASSERT_EQ(device->Open(DEVICE_ACCESS_CONTROL), GC_ERR_SUCCESS);
    LXGevRemoteDevice& remote = Remote();

    const uint32_t out = 0xCAFEF00D;
    size_t size = sizeof out;
    ASSERT_EQ(remote.WritePort(0x1000, &out, &size), GC_ERR_SUCCESS);
    uint32_t in = 0;
    size = sizeof in;
    // 0x100001000 loses its upper half and becomes 0x1000, the address just written.
    ASSERT_EQ(remote.ReadPort(0x1'0000'1000ull, &in, &size), GC_ERR_SUCCESS) << "only the low 32 address bits count";
    EXPECT_EQ(in, out);
    EXPECT_EQ(size, sizeof in);
    EXPECT_EQ(remote.ReadPort(0x1000, nullptr, &size), GC_ERR_INVALID_PARAMETER);
    camera->Fail(0x2000);
    EXPECT_EQ(remote.ReadPort(0x2000, &in, &size), GC_ERR_ERROR) << "a camera failure, translated";
    // Set again because the failed read before may have changed it.
    size = sizeof in;
    EXPECT_EQ(remote.ReadPort(0xFFFFFFF0, &in, &size), GC_ERR_INVALID_PARAMETER);

    char url[64] = {};
    size = sizeof url;
    INFO_DATATYPE type;
    ASSERT_EQ(remote.GetPortURLInfo(0, URL_INFO_URL, &type, url, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(url, "local:camera.xml;8000;1A0");
    size = sizeof url;
    ASSERT_EQ(remote.GetPortInfo(PORT_INFO_MODULE, &type, url, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(url, "Device");
    EXPECT_TRUE(PortFlag(remote, PORT_INFO_ACCESS_WRITE));
    // SetUp put 500 in register 0x0938. Opening with control copies it into the remote device's
    // entry; a read-only open leaves it at 0.
    EXPECT_EQ(remote.Entry().heartbeatTimeout, 500u) << "the camera's heartbeat time-out";
}

TEST_F(DeviceModule, ReadOnlyOpenRefusesWrites) {
    ASSERT_EQ(Make().Open(DEVICE_ACCESS_READONLY), GC_ERR_SUCCESS);
    LXGevRemoteDevice& remote = Remote();
    EXPECT_FALSE(PortFlag(remote, PORT_INFO_ACCESS_WRITE));
    EXPECT_TRUE(PortFlag(remote, PORT_INFO_ACCESS_READ));

    const uint32_t value = 0x12345678;
    size_t size = sizeof value;
    EXPECT_EQ(remote.WritePort(0x1000, &value, &size), GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(camera->Word(0x1000), 0u) << "nothing reached the camera";
    uint32_t stackedValue = value;
    // The stacked write is a second way to the camera and must refuse as the single one does, or
    // read-only access could be bypassed through it.
    PORT_REGISTER_STACK_ENTRY stacked{0x1000, &stackedValue, sizeof stackedValue};
    const size_t count = 1;
    EXPECT_EQ(remote.WritePortStacked(&stacked, &count), GC_ERR_ACCESS_DENIED);
    uint32_t in = 1;
    size = sizeof in;
    EXPECT_EQ(remote.ReadPort(0x1000, &in, &size), GC_ERR_SUCCESS) << "reading stays allowed";

    // The log of addresses the camera was asked for. It proves that the register was not read at
    // all, which the entry's 0 alone would not.
    const auto reads = camera->Reads();
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 0x0938u), 0) << "the heartbeat time-out is not read";
    EXPECT_EQ(remote.Entry().heartbeatTimeout, 0u);
}

TEST_F(DeviceModule, PortByteOrderFromTheDeviceMode) {
    struct Case {
        const char* what;
        // Zero means not known, so the camera is asked. A non-zero word wins: in the last case the
        // camera holds 0, yet the port is big-endian.
        uint32_t entryMode;
        uint32_t cameraMode;
        bool cameraFails;
        bool bigEndian;
    };
    const Case cases[] = {
        {"camera says big-endian", 0, 0x80000000, false, true},
        {"camera says little-endian", 0, 0x00000001, false, false},
        {"camera does not answer", 0, 0, true, true},
        {"entry already knows", 0x80000000, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        camera->SetWord(0x0004, c.cameraMode);
        // Without an answer the port falls back to big-endian, as the third case shows.
        if (c.cameraFails) camera->Fail(0x0004);
        // Set before Make(), which hands the entry to the device.
        entry.gevWords[DeviceEntry::kDeviceMode] = c.entryMode;
        ASSERT_EQ(Make().Open(DEVICE_ACCESS_CONTROL), GC_ERR_SUCCESS);
        EXPECT_EQ(PortFlag(Remote(), PORT_INFO_BIG_ENDIAN), c.bigEndian);
        EXPECT_EQ(PortFlag(Remote(), PORT_INFO_LITTLE_ENDIAN), !c.bigEndian);
        device.reset();
    }
}

// ---- heartbeat ----------------------------------------------------------------------------

TEST(Heartbeat, TimeOutUsedForPolling) {
    struct Case {
        uint64_t camera;
        uint32_t used;
    };
    // 0 selects the default of 3000, 100 is raised to the minimum of 500, and 500 and 3000 pass
    // unchanged. In the last case only the low 32 bits count: 0x0BB8 is 3000.
    const Case cases[] = {{0, 3000}, {100, 500}, {500, 500}, {3000, 3000}, {0xFFFF'0000'0000'0BB8ull, 3000}};
    for (const Case& c : cases) EXPECT_EQ(LXGevThreadHeartbeat::EffectiveTimeout(c.camera), c.used) << c.camera;
}

TEST_F(DeviceModule, HeartbeatReportsTheConnectionAndEndsWhenTheCameraIsGone) {
    // Polled every 250 ms: read-write three times, then the camera has lost control.
    camera->ScriptPrivilege({2, 2, 2, 0});
    ASSERT_EQ(Make().Open(DEVICE_ACCESS_CONTROL), GC_ERR_SUCCESS);
    EVENT_HANDLE handle = nullptr;
    ASSERT_EQ(device->RegisterEvent(LXGevDevice::kConnectionEvent, &handle), GC_ERR_SUCCESS);
    LXGenTLEventRef event = device->FindEvent(handle);
    ASSERT_TRUE(event);

    const int32_t expected[] = {DEVICE_ACCESS_STATUS_READWRITE, DEVICE_ACCESS_STATUS_UNKNOWN};
    for (int32_t status : expected) {
        // The record is 260 bytes: a 4-byte status, then 256 bytes for the terminated device ID.
        uint8_t record[260] = {};
        size_t size = sizeof record;
        ASSERT_EQ(event->GetData(record, &size, 5000), GC_ERR_SUCCESS);
        ASSERT_EQ(size, 260u);
        int32_t reported = -1;
        std::memcpy(&reported, record, 4);
        EXPECT_EQ(reported, status);
        EXPECT_STREQ(reinterpret_cast<const char*>(record + 4), "cam-1");
    }
    LXGevRemoteDevice& remote = Remote();
    // The heartbeat ends on its own thread after it has raised the event, so its end must be
    // awaited before the dead port is checked.
    ASSERT_TRUE(gevtest::waitFor([&] { return !remote.HeartbeatRunning(); }, std::chrono::seconds(5)));
    uint32_t word = 0;
    size_t size = sizeof word;
    EXPECT_EQ(remote.ReadPort(0x0938, &word, &size), GC_ERR_IO) << "the port is dead after a disconnect";
    EXPECT_EQ(remote.WritePort(0x0938, &word, &size), GC_ERR_IO);
    EXPECT_EQ(event->NumInQueue(), 0u) << "no further event";
    // The test gives up its reference to the event before it closes the device that handed it out.
    event.reset();
    EXPECT_EQ(device->Close(), GC_ERR_SUCCESS);
}

TEST_F(DeviceModule, FailedPrivilegeReadEndsTheHeartbeat) {
    // Unknown at the start is no change and does not end the heartbeat, otherwise the failing
    // third read would never come. In the test before, the same 0 ends it because control had been
    // held.
    camera->ScriptPrivilege({0, 0, -1});
    ASSERT_EQ(Make().Open(DEVICE_ACCESS_CONTROL), GC_ERR_SUCCESS);
    EVENT_HANDLE handle = nullptr;
    ASSERT_EQ(device->RegisterEvent(LXGevDevice::kConnectionEvent, &handle), GC_ERR_SUCCESS);
    LXGenTLEventRef event = device->FindEvent(handle);
    uint8_t record[260] = {};
    size_t size = sizeof record;
    ASSERT_EQ(event->GetData(record, &size, 5000), GC_ERR_SUCCESS) << "status 0 at first raises nothing";
    int32_t reported = -1;
    std::memcpy(&reported, record, 4);
    EXPECT_EQ(reported, DEVICE_ACCESS_STATUS_NOACCESS);
    EXPECT_TRUE(gevtest::waitFor([&] { return !Remote().HeartbeatRunning(); }, std::chrono::seconds(5)));
    event.reset();
}

// ---- message receiver ---------------------------------------------------------------------

TEST_F(DeviceModule, MessageReceiverBindsTheFirstFreePortAndEnds) {
    // The ports from 3456 to 3460 are bound for real, so the test needs a network of its own to be
    // sure that they and 3461 are free.
    GEV_REQUIRE_PRIVATE_NETWORK();
    int taken[5];
    for (int i = 0; i < 5; ++i) {
        taken[i] = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        // Takes 3456 to 3460, so a search that goes upwards from 3456 finds its first free port at
        // 3461.
        address.sin_port = htons(static_cast<uint16_t>(3456 + i));
        ASSERT_EQ(::bind(taken[i], reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    // Declared before the channel, which is given a reference to it, and so destroyed after it.
    LXGevRemoteDevice remote(camera, entry, nullptr);
    {
        LXGevMessageChannel channel(0, nullptr, remote);
        // Waits up to 5 seconds for the receiver to end. The bound port can still be asked for
        // afterwards.
        ASSERT_TRUE(channel.Receiver().Wait(5000)) << "the receiver ends at once";
        EXPECT_EQ(channel.Receiver().BoundPort(), 3461);
    }
    // The sockets stay open until the channel is gone; closed earlier, they would free a lower
    // port during the search.
    for (int fd : taken) ::close(fd);
}

TEST(Translation, CameraModelCodesAsGenTLStatus) {
    // -104, -106 and -107 share one status. Codes without an entry of their own, such as -200 and
    // the positive 12, become the general error, so only 0 counts as success.
    const std::pair<int32_t, GC_ERROR> cases[] = {
        {0, GC_ERR_SUCCESS},          {-103, GC_ERR_NO_DATA},       {-104, GC_ERR_NOT_AVAILABLE},
        {-106, GC_ERR_NOT_AVAILABLE}, {-107, GC_ERR_NOT_AVAILABLE}, {-105, GC_ERR_INVALID_PARAMETER},
        {-108, GC_ERR_ERROR},         {-200, GC_ERR_ERROR},         {12, GC_ERR_ERROR},
    };
    for (const auto& [code, status] : cases) EXPECT_EQ(vyxErrorToGenTLError(code), status) << code;
}

}  // namespace
