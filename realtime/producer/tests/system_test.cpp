// The system and interface modules over a scripted back end: the adapter list, the
// interface and device lists, opening and closing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <backend/NetworkAdapterKithara.h>

#include "LXGenTLController.h"
#include "LXGevDevice.h"
#include "LXGevInterface.h"
#include "LXGevKitBackend.h"
#include "LXGevSystem.h"
#include "fake_camera.h"

using namespace GenTL;

namespace {

// What the scripted back end reports and what it was asked; reset by each test.
struct Script {
    // The adapters that exist as far as the system can tell. A line of the adapter list file
    // becomes an interface only if its parts are found here.
    std::vector<LXString> adapters;
    std::map<LXString, std::vector<LXKitCameraInfo>> cameras;  // by adapter name
    // Makes ScriptedBackend::Open throw, which the system turns into GC_ERR_NOT_INITIALIZED.
    bool failOpen = false;
    bool failAdapterDiscovery = false;
    bool failCameraDiscovery = false;
    // One entry for each adapter object requested, holding the names passed in. A dual link shows
    // up as a single entry with two names.
    std::vector<std::vector<LXString>> created;
    int backendsMade = 0;
    bool interval = false;
    // Set by ScriptedAdapter::Close and never cleared there, so a wrong closing order stays
    // visible until the test ends.
    bool adapterClosedWithOpenCamera = false;
};
// Global because the system receives the back end through a plain function and creates the objects
// itself, so the tests have no other way to reach them.
Script g_script;

// Stands for one interface's adapter, which may cover several names. It serves the cameras the
// script holds for those names at the last update, so a test must update again after changing the
// script.
class ScriptedAdapter : public LXKitNetworkAdapter {
public:
    explicit ScriptedAdapter(std::vector<LXString> names) : m_names(std::move(names)) {}
    void Open() override { m_open = true; }
    void Close() override {
        // Looks only at the cameras of the last update, and skips entries that carry no camera
        // object.
        for (const LXKitCameraInfo& c : m_cameras) {
            if (c.camera && c.camera->isOpen()) g_script.adapterClosedWithOpenCamera = true;
        }
        m_open = false;
    }
    bool IsOpen() override { return m_open; }
    void UpdateCameraList(uint64_t) override {
        // Throws before the old list is cleared, so this adapter keeps its cameras. An empty
        // device list after a failure is therefore the work of the interface module.
        if (g_script.failCameraDiscovery) throw LXKitError(GC_ERR_IO, "camera discovery failed");
        m_cameras.clear();
        // Cameras are appended name by name, which fixes the device order. Looking up a name
        // without cameras adds an empty entry to the script and contributes nothing.
        for (const LXString& n : m_names)
            for (const LXKitCameraInfo& c : g_script.cameras[n]) m_cameras.push_back(c);
    }
    std::vector<LXKitCameraInfo> Cameras() override { return m_cameras; }

private:
    std::vector<LXString> m_names;
    std::vector<LXKitCameraInfo> m_cameras;
    bool m_open = false;
};

// Holds no state of its own: everything it answers or records lives in g_script, so values such as
// the interrupt interval can be inspected without access to the object.
class ScriptedBackend : public LXKitBackend {
public:
    void Open() override {
        if (g_script.failOpen) throw LXKitError(GC_ERR_IO, "kit driver missing");
    }
    void DiscoverAdapters() override {
        if (g_script.failAdapterDiscovery) throw LXKitError(GC_ERR_IO, "adapter discovery failed");
    }
    std::vector<LXString> AdapterNames() override { return g_script.adapters; }
    std::shared_ptr<LXKitNetworkAdapter> CreateNetworkInterfaces(const std::vector<LXString>& names) override {
        g_script.created.push_back(names);
        return std::make_shared<ScriptedAdapter>(names);
    }
    bool IncreasedInterruptInterval() override { return g_script.interval; }
    void SetIncreasedInterruptInterval(bool on) override { g_script.interval = on; }
};

// Counts each creation, which lets OpenAndCloseStates show that reopening makes a new back end and
// does not reuse the closed one.
std::unique_ptr<LXKitBackend> MakeScripted(const LXString&) {
    ++g_script.backendsMade;
    return std::make_unique<ScriptedBackend>();
}

// Builds a complete discovery record around a FakeCamera. The serial number follows from the ID,
// "cam-a" giving "SN-cam-a", and the two MAC parts join to 0x001122334455, the number
// DeviceInfoOfUnopenedDevices expects.
LXKitCameraInfo Camera(const LXString& id, const LXString& model) {
    LXKitCameraInfo c;
    c.id = id;
    c.vendor = "Acme";
    c.displayName = model;
    c.serialNumber = "SN-" + id;
    c.macHigh = 0x0011;
    c.macLow = 0x22334455;
    c.ip = 0x7F000002;
    c.subnetMask = 0xFF000000;
    c.camera = std::make_shared<FakeCamera>(id);
    return c;
}

// Reads the list the way a client does, by count and index, so it also checks that every index
// below the count is valid.
std::vector<LXString> Ids(LXGevSystem& system) {
    uint32_t count = 0;
    EXPECT_EQ(system.GetNumInterfaces(&count), GC_ERR_SUCCESS);
    std::vector<LXString> ids;
    for (uint32_t i = 0; i < count; ++i) {
        char id[256] = {};
        // Restored for each ID because the call gets it by pointer and may replace the capacity
        // with the length used.
        size_t size = sizeof id;
        EXPECT_EQ(system.GetInterfaceID(i, id, &size), GC_ERR_SUCCESS);
        ids.emplace_back(id);
    }
    return ids;
}

// Gives each test a fresh script, a list file of its own, an initialized controller and a system
// that is not yet open. Tests write the file and set the adapters themselves, then call Open and
// Update, since no interface exists before the first update.
class SystemModule : public testing::Test {
protected:
    void SetUp() override {
        g_script = Script{};
        // The process number keeps test processes that run at the same time from overwriting each
        // other's list.
        m_list = std::filesystem::temp_directory_path() / ("rookwell_list_" + std::to_string(getpid()) + ".txt");
        setenv("BRINDLE_ADAPTER_LIST_FILE", m_list.c_str(), 1);
        ASSERT_EQ(LXGevController::Instance().Init(), GC_ERR_SUCCESS);
        system = std::make_unique<LXGevSystem>(&MakeScripted);
    }
    void TearDown() override {
        // The system goes first, while the controller it registers with is still initialized.
        system.reset();
        LXGevController::Instance().CloseLib();
        std::filesystem::remove(m_list);
        unsetenv("BRINDLE_ADAPTER_LIST_FILE");
    }
    // Replaces the whole file. Binary mode keeps line ends as written, which the CR LF case
    // depends on, and the temporary stream closes at the end of the statement, so the text is on
    // disk before the next update.
    void WriteList(const std::string& text) { std::ofstream(m_list, std::ios::binary) << text; }
    // Expects success even when a discovery is scripted to fail: such a failure shows in the list
    // and in the returned change flag, not in the error code.
    bool8_t Update() {
        bool8_t changed = 0;
        EXPECT_EQ(system->UpdateInterfaceList(&changed, 5000), GC_ERR_SUCCESS);
        return changed;
    }

    std::unique_ptr<LXGevSystem> system;
    std::filesystem::path m_list;
};

TEST_F(SystemModule, AdapterListLinesBecomeInterfaces) {
    struct Case {
        const char* what;
        const char* file;  // null: no file
        std::vector<LXString> adapters;
        std::vector<LXString> ids;
    };
    // A line is matched against whole adapter names without regard to case, and its own spelling
    // becomes the ID: "NIC0" finds nic0 and is listed as "NIC0". A dual link needs both parts, so
    // "nic0;nic9" yields nothing when only nic0 exists.
    const Case cases[] = {
        {"single and dual link", "nic0\nnic1;nic2\n\n", {"nic0", "nic1", "nic2"}, {"nic0", "nic1;nic2"}},
        {"a part inside two adapter names", "nic1\n", {"nic1", "nic10"}, {}},
        {"letter case of the file is kept", "NIC0\n", {"nic0"}, {"NIC0"}},
        {"equal lines give one interface", "nic0\nnic0\n", {"nic0"}, {"nic0"}},
        {"trailing empty line with one adapter", "eth0\n\n", {"eth0"}, {"eth0"}},
        {"only empty lines", "\n\n", {"eth0"}, {}},
        {"CR LF line ends", "nic0\r\n", {"nic0"}, {"nic0"}},
        {"adapter the back end does not have", "nic3\n", {"nic0"}, {}},
        {"dual link with one adapter missing", "nic0;nic9\n", {"nic0"}, {}},
        {"no adapter list", nullptr, {"nic0"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilds everything between cases. It also deletes the list of the previous case,
        // without which the case with no file would still find one.
        TearDown();
        SetUp();
        if (c.file != nullptr) WriteList(c.file);
        g_script.adapters = c.adapters;
        ASSERT_EQ(system->Open(), GC_ERR_SUCCESS);
        EXPECT_TRUE(Ids(*system).empty()) << "no interfaces before the first update";
        Update();
        EXPECT_EQ(Ids(*system), c.ids);
        ASSERT_EQ(system->Close(), GC_ERR_SUCCESS);
    }
}

TEST_F(SystemModule, UpdatesFollowTheFileAndReportChanges) {
    g_script.adapters = {"nic0", "nic1"};
    WriteList("nic0\nnic1\n");
    ASSERT_EQ(system->Open(), GC_ERR_SUCCESS);
    EXPECT_TRUE(Update());
    EXPECT_FALSE(Update()) << "nothing changed";

    IF_HANDLE iface = nullptr;
    ASSERT_EQ(system->OpenInterface("nic1", &iface), GC_ERR_SUCCESS);
    // Removes an interface that is open. The list shrinks at the next update, but the open module
    // must remain registered because a client still holds its handle.
    WriteList("nic0\n");
    EXPECT_TRUE(Update());
    EXPECT_EQ(Ids(*system), std::vector<LXString>{"nic0"});
    EXPECT_NE(LXGevController::Instance().FindInterface(iface), nullptr) << "an open interface stays open";

    g_script.failAdapterDiscovery = true;
    EXPECT_TRUE(Update());
    EXPECT_TRUE(Ids(*system).empty()) << "a failed adapter discovery empties the list";
}

TEST_F(SystemModule, OpenAndCloseStates) {
    // A system that was never opened has nothing to close and must say so.
    EXPECT_EQ(system->Close(), GC_ERR_ERROR);
    g_script.failOpen = true;
    EXPECT_EQ(system->Open(), GC_ERR_NOT_INITIALIZED);
    // A failed open must not leave the system registered, or its handle would be accepted although
    // no back end is running.
    EXPECT_EQ(LXGevController::Instance().FindSystem(system.get()), nullptr);
    g_script.failOpen = false;
    ASSERT_EQ(system->Open(), GC_ERR_SUCCESS) << "a failed open can be retried";
    EXPECT_EQ(system->Open(), GC_ERR_RESOURCE_IN_USE);
    EXPECT_NE(LXGevController::Instance().FindSystem(system.get()), nullptr);
    ASSERT_EQ(system->Close(), GC_ERR_SUCCESS);
    EXPECT_EQ(LXGevController::Instance().FindSystem(system.get()), nullptr);

    // Reopened: a new back end and a discovery thread that works again.
    g_script.adapters = {"nic0"};
    WriteList("nic0\n");
    // Remembered as a difference because the failed and the successful open above have already
    // added to the counter.
    const int made = g_script.backendsMade;
    ASSERT_EQ(system->Open(), GC_ERR_SUCCESS);
    EXPECT_EQ(g_script.backendsMade, made + 1);
    EXPECT_TRUE(Update());
}

TEST_F(SystemModule, InterfaceInfoAndOpening) {
    g_script.adapters = {"nic0", "nic1", "nic2"};
    WriteList("nic0\nnic1;nic2\n\n");
    ASSERT_EQ(system->Open(), GC_ERR_SUCCESS);
    Update();

    char text[64];
    size_t size = sizeof text;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    // The ID is found despite its different case, and the answer carries the spelling from the
    // file.
    EXPECT_EQ(system->GetInterfaceInfo("NIC1;nic2", INTERFACE_INFO_ID, &type, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "nic1;nic2");
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    size = sizeof text;
    EXPECT_EQ(system->GetInterfaceInfo("nic0", static_cast<INTERFACE_INFO_CMD>(0xA001), &type, text, &size),
              GC_ERR_SUCCESS);
    EXPECT_EQ(size, 1u);
    size = sizeof text;
    EXPECT_EQ(system->GetInterfaceInfo("nic7", INTERFACE_INFO_ID, &type, text, &size), GC_ERR_INVALID_ID);
    size = sizeof text;
    // For an interface that is not open the system answers an unknown command with
    // GC_ERR_NOT_AVAILABLE. The open interface below answers the same command with
    // GC_ERR_NOT_IMPLEMENTED, so the two paths must be kept apart.
    EXPECT_EQ(system->GetInterfaceInfo("nic0", static_cast<INTERFACE_INFO_CMD>(77), &type, text, &size),
              GC_ERR_NOT_AVAILABLE);
    size = sizeof text;
    // The file has three lines, but the empty one makes no interface, so the valid indexes are 0
    // and 1.
    EXPECT_EQ(system->GetInterfaceID(2, text, &size), GC_ERR_INVALID_INDEX);

    IF_HANDLE dual = nullptr;
    ASSERT_EQ(system->OpenInterface("nic1;nic2", &dual), GC_ERR_SUCCESS);
    ASSERT_EQ(g_script.created.size(), 1u);
    // The line is split at the semicolon and both names go into one request, in file order.
    EXPECT_EQ(g_script.created[0], (std::vector<LXString>{"nic1", "nic2"}));
    IF_HANDLE again = nullptr;
    // The check for an open interface ignores case as well; otherwise the same adapters could be
    // opened twice under two spellings.
    EXPECT_EQ(system->OpenInterface("NIC1;NIC2", &again), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(system->OpenInterface("nic9", &again), GC_ERR_INVALID_ID);

    auto* iface = static_cast<LXGevInterface*>(dual);
    EXPECT_EQ(LXGevController::Instance().FindInterface(dual), iface);
    EXPECT_EQ(iface->GetParent(), system.get());
    size = sizeof text;
    EXPECT_EQ(iface->GetInfo(INTERFACE_INFO_DISPLAYNAME, &type, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "NRV Vision GEV TL");
    size = sizeof text;
    EXPECT_EQ(iface->GetInfo(static_cast<INTERFACE_INFO_CMD>(77), &type, text, &size), GC_ERR_NOT_IMPLEMENTED);

    EXPECT_EQ(system->CloseInterface(dual), GC_ERR_SUCCESS);
    EXPECT_EQ(LXGevController::Instance().FindInterface(dual), nullptr);
    // The handle is used here only as a value to look up. Nothing may be read through it, or
    // through iface, after the close.
    EXPECT_EQ(system->CloseInterface(dual), GC_ERR_INVALID_HANDLE);
}

TEST_F(SystemModule, InterruptIntervalRegisterNeedsTheBackEnd) {
    uint32_t value = 5;
    size_t size = 4;
    // The register is backed by the back end, which exists only while the system is open.
    EXPECT_EQ(system->WritePort(0x5062C, &value, &size), GC_ERR_INVALID_HANDLE);
    ASSERT_EQ(system->Open(), GC_ERR_SUCCESS);
    size = 4;
    EXPECT_EQ(system->WritePort(0x5062C, &value, &size), GC_ERR_SUCCESS);
    EXPECT_TRUE(g_script.interval);
    // Cleared so the 1 read back must come from the register. Writing 5 and reading 1 shows that
    // any value other than 0 is kept merely as "on".
    value = 0;
    size = 4;
    EXPECT_EQ(system->ReadPort(0x5062C, &value, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(value, 1u);
}

// Starts where the system tests leave off: the system is open with the single adapter nic0 and its
// interface is open too, with no cameras yet. Tests fill g_script.cameras and call UpdateDevices
// to see them.
class InterfaceModule : public SystemModule {
protected:
    void SetUp() override {
        SystemModule::SetUp();
        g_script.adapters = {"nic0"};
        WriteList("nic0\n");
        ASSERT_EQ(system->Open(), GC_ERR_SUCCESS);
        Update();
        IF_HANDLE handle = nullptr;
        ASSERT_EQ(system->OpenInterface("nic0", &handle), GC_ERR_SUCCESS);
        iface = static_cast<LXGevInterface*>(handle);
    }
    bool8_t UpdateDevices() {
        bool8_t changed = 0;
        EXPECT_EQ(iface->UpdateDeviceList(&changed, 5000), GC_ERR_SUCCESS);
        return changed;
    }
    // Not owned by the fixture; it becomes invalid as soon as the interface or the system is
    // closed.
    LXGevInterface* iface = nullptr;
};

TEST_F(InterfaceModule, DeviceListFollowsTheCameras) {
    // Starts at a wrong value so that the 0 below proves the call wrote its output.
    uint32_t count = 99;
    EXPECT_EQ(iface->GetNumDevices(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);

    g_script.cameras["nic0"] = {Camera("cam-a", "Line 4k"), Camera("cam-b", "Line 8k")};
    EXPECT_TRUE(UpdateDevices());
    EXPECT_FALSE(UpdateDevices());
    EXPECT_EQ(iface->GetNumDevices(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 2u);
    char id[64];
    size_t size = sizeof id;
    EXPECT_EQ(iface->GetDeviceID(1, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "cam-b");
    size = sizeof id;
    EXPECT_EQ(iface->GetDeviceID(2, id, &size), GC_ERR_INVALID_INDEX);

    g_script.cameras["nic0"] = {Camera("cam-b", "Line 8k")};
    EXPECT_TRUE(UpdateDevices()) << "a camera gone is a change";
    EXPECT_EQ(iface->GetNumDevices(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);

    // The script still holds cam-b, so the list becomes empty because of the failure alone, and
    // going from one device to none counts as a change.
    g_script.failCameraDiscovery = true;
    EXPECT_TRUE(UpdateDevices());
    EXPECT_EQ(iface->GetNumDevices(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u) << "a failed camera discovery empties the list";
}

TEST_F(InterfaceModule, DeviceInfoOfUnopenedDevices) {
    g_script.cameras["nic0"] = {Camera("cam-a", "Line 4k")};
    UpdateDevices();

    // Text answers are compared through text and numeric ones through number, chosen by type; the
    // field not used stays empty or 0.
    struct Case {
        uint32_t cmd;
        INFO_DATATYPE type;
        std::string text;
        uint64_t number;
    };
    const Case cases[] = {
        {DEVICE_INFO_ID, INFO_DATATYPE_STRING, "cam-a", 0},
        {DEVICE_INFO_VENDOR, INFO_DATATYPE_STRING, "Acme", 0},
        {DEVICE_INFO_MODEL, INFO_DATATYPE_STRING, "Line 4k", 0},
        {DEVICE_INFO_TLTYPE, INFO_DATATYPE_STRING, "GEV", 0},
        {DEVICE_INFO_SERIAL_NUMBER, INFO_DATATYPE_STRING, "SN-cam-a", 0},
        {DEVICE_INFO_ACCESS_STATUS, INFO_DATATYPE_INT32, "", DEVICE_ACCESS_STATUS_READWRITE},
        {0xB000, INFO_DATATYPE_UINT64, "", 0x001122334455ull},
        {0xB001, INFO_DATATYPE_UINT32, "", 0x7F000002},
        {0xB002, INFO_DATATYPE_UINT32, "", 0xFF000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        char buffer[64] = {};
        size_t size = sizeof buffer;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        // Asked in capitals on purpose: the device lookup ignores case, while the ID returned is
        // still "cam-a".
        ASSERT_EQ(iface->GetDeviceInfo("CAM-A", static_cast<DEVICE_INFO_CMD>(c.cmd), &type, buffer, &size),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(type, c.type);
        if (c.type == INFO_DATATYPE_STRING) {
            EXPECT_EQ(std::string(buffer), c.text);
        } else {
            uint64_t value = 0;
            // Copies just the bytes the call reported. On a little-endian machine a 4-byte answer
            // fills the low half, and the zeroed upper half lets one comparison serve both widths.
            std::memcpy(&value, buffer, size);
            EXPECT_EQ(value, c.number);
        }
    }
    char buffer[16];
    size_t size = sizeof buffer;
    INFO_DATATYPE type;
    EXPECT_EQ(iface->GetDeviceInfo("cam-z", DEVICE_INFO_ID, &type, buffer, &size), GC_ERR_INVALID_ID);
    EXPECT_EQ(iface->GetDeviceInfo("cam-a", static_cast<DEVICE_INFO_CMD>(0xB00F), &type, buffer, &size),
              GC_ERR_NOT_IMPLEMENTED);
}

TEST_F(InterfaceModule, ClosingTheSystemClosesItsInterfaces) {
    EXPECT_NE(LXGevController::Instance().FindInterface(iface), nullptr);
    ASSERT_EQ(system->Close(), GC_ERR_SUCCESS);
    EXPECT_EQ(LXGevController::Instance().FindInterface(iface), nullptr);
    // Closing the system has to remove the interface and the system itself from the controller, so
    // no module is left.
    EXPECT_EQ(LXGevController::Instance().ModuleCount(), 0u);
}

TEST_F(SystemModule, RegistersServeTheInterfaceList) {
    g_script.adapters = {"nic0", "nic1"};
    WriteList("nic0\nnic1\n\n");
    ASSERT_EQ(system->Open(), GC_ERR_SUCCESS);
    auto read32 = [&](uint64_t address) {
        // Preset to a value no check expects, so a read that succeeds without writing anything is
        // noticed.
        uint32_t value = 0xFFFFFFFF;
        size_t size = 4;
        EXPECT_EQ(system->ReadPort(address, &value, &size), GC_ERR_SUCCESS);
        return value;
    };
    // The file already names two interfaces, but the count stays 0 until an update has been run.
    EXPECT_EQ(read32(0x50614), 0u);
    // InterfaceUpdateList_Reg runs the discovery and publishes its result.
    uint32_t one = 1;
    size_t size = 4;
    ASSERT_EQ(system->WritePort(0x5050C, &one, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(read32(0x50614), 2u);
    EXPECT_EQ(read32(0x5050C), 0u) << "no update waiting any more";
    size = 4;
    // Selects the entry that the following read describes. Index 1 is the second line of the file,
    // hence "nic1".
    ASSERT_EQ(system->WritePort(0x50510, &one, &size), GC_ERR_SUCCESS);
    char id[256] = {};
    size = sizeof id;
    ASSERT_EQ(system->ReadPort(0x50514, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "nic1");
    EXPECT_EQ(read32(0x50620), 0u) << "the entries carry no address";
}

TEST_F(InterfaceModule, OpeningAndClosingDevices) {
    g_script.cameras["nic0"] = {Camera("cam-a", "Line 4k"), Camera("cam-b", "Line 8k")};
    UpdateDevices();
    LXGenTLController& registry = LXGevController::Instance();

    struct Case {
        const char* id;
        DEVICE_ACCESS_FLAGS flags;
        GC_ERROR expected;
    };
    // Access flags that do not allow opening fail before a device exists. Each successful case
    // closes its device again, so the next one starts with cam-a free.
    const Case cases[] = {
        {"cam-a", DEVICE_ACCESS_NONE, GC_ERR_INVALID_PARAMETER},
        {"cam-a", DEVICE_ACCESS_UNKNOWN, GC_ERR_INVALID_PARAMETER},
        {"cam-a", 7, GC_ERR_INVALID_PARAMETER},
        {"cam-z", DEVICE_ACCESS_CONTROL, GC_ERR_INVALID_ID},
        {"CAM-A", DEVICE_ACCESS_CONTROL, GC_ERR_INVALID_ID},  // listed, but the camera's ID differs
        {"cam-a", DEVICE_ACCESS_READONLY, GC_ERR_SUCCESS},
        {"cam-a", DEVICE_ACCESS_CONTROL, GC_ERR_SUCCESS},
        {"cam-a", DEVICE_ACCESS_EXCLUSIVE, GC_ERR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.flags));
        DEV_HANDLE device = nullptr;
        ASSERT_EQ(iface->OpenDevice(c.id, c.flags, &device), c.expected);
        if (c.expected != GC_ERR_SUCCESS) {
            EXPECT_EQ(device, nullptr);
            continue;
        }
        EXPECT_EQ(registry.FindDevice(device), device);
        EXPECT_EQ(static_cast<LXGevDevice*>(device)->GetParent(), iface);
        DEV_HANDLE again = nullptr;
        // The table expects GC_ERR_INVALID_ID for "CAM-A" while the device is closed. Here the
        // answer is GC_ERR_RESOURCE_IN_USE, so the search for an open device comes before the
        // camera's own ID is compared.
        EXPECT_EQ(iface->OpenDevice("CAM-A", c.flags, &again), GC_ERR_RESOURCE_IN_USE);
        ASSERT_EQ(iface->CloseDevice(device), GC_ERR_SUCCESS);
        EXPECT_EQ(registry.FindDevice(device), nullptr);
        EXPECT_EQ(iface->CloseDevice(device), GC_ERR_INVALID_HANDLE);
    }

    // The information of an open device comes from the device: the camera's own answers.
    DEV_HANDLE device = nullptr;
    ASSERT_EQ(iface->OpenDevice("cam-b", DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    int32_t status = -1;
    size_t size = sizeof status;
    INFO_DATATYPE type;
    ASSERT_EQ(iface->GetDeviceInfo("cam-b", DEVICE_INFO_ACCESS_STATUS, &type, &status, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(status, DEVICE_ACCESS_STATUS_READWRITE);
    // Starts at 1 because the expected answer is 0, which an untouched variable could otherwise
    // fake.
    uint64_t frequency = 1;
    size = sizeof frequency;
    ASSERT_EQ(iface->GetDeviceInfo("cam-b", DEVICE_INFO_TIMESTAMP_FREQUENCY, &type, &frequency, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(frequency, 0u) << "read from the camera's zeroed registers";

    // Closing the interface closes its devices and their cameras.
    auto camera = std::static_pointer_cast<FakeCamera>(g_script.cameras["nic0"][1].camera);
    EXPECT_TRUE(camera->isOpen());
    ASSERT_EQ(system->CloseInterface(iface), GC_ERR_SUCCESS);
    // The interface no longer exists, so the pointer is cleared before anything can use it.
    iface = nullptr;
    EXPECT_EQ(registry.FindDevice(device), nullptr);
    EXPECT_FALSE(camera->isOpen());
    EXPECT_FALSE(g_script.adapterClosedWithOpenCamera) << "cameras close before their adapter";
    EXPECT_EQ(registry.ModuleCount(), 1u) << "only the system is left";
}

TEST_F(InterfaceModule, CameraThatCannotBeOpenedLeavesNoDevice) {
    // The record is copied into the script, but both copies share one FakeCamera. Resetting
    // openFailure through this copy later therefore repairs the camera the interface already
    // knows, without another update.
    LXKitCameraInfo broken = Camera("cam-a", "Line 4k");
    std::static_pointer_cast<FakeCamera>(broken.camera)->openFailure = -112;
    g_script.cameras["nic0"] = {broken};
    UpdateDevices();
    DEV_HANDLE device = nullptr;
    EXPECT_EQ(iface->OpenDevice("cam-a", DEVICE_ACCESS_CONTROL, &device), GC_ERR_ERROR);
    EXPECT_EQ(device, nullptr);
    // The device that failed to open must not stay registered, or the second attempt would find it
    // in use.
    EXPECT_EQ(LXGevController::Instance().ModuleCount(), 2u) << "system and interface";
    std::static_pointer_cast<FakeCamera>(broken.camera)->openFailure = 0;
    EXPECT_EQ(iface->OpenDevice("cam-a", DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS) << "and can be retried";
}

TEST(KitBackend, HelperRules) {
    // Pairs of timeout in milliseconds and discovery time in seconds. The results stay one second
    // below the timeout, 5000 giving 4 and 25000 giving 24, but never under 1 or over 25, even for
    // the largest 64-bit value.
    const std::pair<uint64_t, uint32_t> seconds[] = {{0, 1},      {100, 1},    {2500, 1},         {5000, 4},
                                                     {25000, 24}, {60000, 25}, {~uint64_t{0}, 25}};
    for (const auto& [timeout, expected] : seconds) EXPECT_EQ(LXKitDiscoverySeconds(timeout), expected) << timeout;

    struct Mac {
        const char* text;
        bool ok;
        uint32_t high;
        uint32_t low;
    };
    // Both colons and dashes separate the bytes, and exactly six are needed. The first two form
    // the high part and the other four the low part, so a0-b1-c2-d3-e4-f5 gives 0xA0B1 and
    // 0xC2D3E4F5.
    const Mac macs[] = {
        {"00:11:22:33:44:55", true, 0x0011, 0x22334455},
        {"a0-b1-c2-d3-e4-f5", true, 0xA0B1, 0xC2D3E4F5},
        {"127.0.0.9", false, 0, 0},
        {"00:11:22:33:44", false, 0, 0},
        {"00:11:22:33:44:55:66", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Mac& m : macs) {
        // Starting from 0 lets the rejected texts show that a failed parse leaves no partial
        // address behind.
        uint32_t high = 0;
        uint32_t low = 0;
        EXPECT_EQ(LXParseKitMac(m.text, &high, &low), m.ok) << m.text;
        EXPECT_EQ(high, m.high) << m.text;
        EXPECT_EQ(low, m.low) << m.text;
    }

    auto record = [](const char* name) {
        VYX::AdapterInfo a;
        a.deviceName = name;
        return a;
    };
    // A name with a colon is dropped only if the part before it is listed: "lo:9" goes because of
    // "lo", while "veth:x" stays since there is no "veth". The order of first appearance is kept.
    EXPECT_EQ(AdapterNamesOf({record("lo"), record("eth0"), record("lo:9"), record("eth0"), record("veth:x")}),
              (std::vector<LXString>{"lo", "eth0", "veth:x"}))
        << "aliases of a listed adapter and repeats are dropped";
}

}  // namespace
