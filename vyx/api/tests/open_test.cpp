// Opening and closing devices and interfaces; closing and resetting the library.
#include "vyx_support.h"

namespace {

using namespace vyx_test;
using VYX::ModuleRegistry;

// Fixture for tests that work on their own copy of the mock producer in a temporary folder.
// Members are destroyed in reverse order, so the environment guard goes before the folder tree
// that holds the copy.
class Opening : public VyxFixture {
protected:
    // Steps in the order they depend on each other: the configuration, then the copy under "p",
    // then the discovery of that folder. The guard is a member, so it outlives this call, and
    // m_producer keeps the path that Knobs and isLoaded() need later.
    std::vector<vyxDeviceInfo> setUpProducer(const std::string& config) {
        m_config = std::make_unique<ScopedEnv>("MOCKPRODUCER_CONFIG", config);
        m_producer = m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
        return discover(m_tree.path("p"));
    }
    TempTree m_tree;
    std::unique_ptr<ScopedEnv> m_config;
    std::string m_producer;
};

// The mapping is read back from the producer's own counters, so it shows even when the open fails:
// mode 7 arrives as flag 1 and the call returns -105, while mode 2 arrives as 4 and succeeds.
TEST_F(Opening, AccessModesMapOntoGenTLFlags) {
    auto devices = setUpProducer("devices=1");
    ASSERT_EQ(devices.size(), 1u);
    // The test producer takes read-only, control and exclusive access only.
    struct Case {
        std::int32_t mode;
        std::uint64_t flags;
        vyxErr result;
    } cases[] = {
        {2, 4, 0}, {3, 2, 0}, {4, 3, 0}, {0, 0, -105}, {1, 1, -105}, {7, 1, -105}, {-2, 1, -105},
    };
    for (const Case& c : cases) {
        vyxHandle handle = 0;
        vyxErr result = vyxOpenDevice(devices[0].deviceID, devices[0].interfaceID, &handle, 500, c.mode);
        EXPECT_EQ(result, c.result) << "mode " << c.mode;
        Knobs knobs(m_producer);
        ASSERT_TRUE(knobs.ok());
        MockCounters counters{};
        ASSERT_EQ(knobs.control.counters(0, &counters), 0);
        EXPECT_EQ(counters.lastOpenFlags, c.flags) << "mode " << c.mode;
        // A successful open is closed within its round, otherwise the exclusive open of mode 4
        // would meet a camera that is still open. A refused open must leave the handle at 0.
        if (result == 0) {
            EXPECT_EQ(vyxCloseDevice(handle), 0);
        } else {
            EXPECT_EQ(handle, 0u);
        }
    }
}

// Mode 2 is an accepted mode, so the -115 of the second open comes from the camera being in use
// and not from its arguments.
TEST_F(Opening, SecondExclusiveOpenIsRefusedAndTheFirstKeepsWorking) {
    auto devices = setUpProducer("devices=1");
    vyxHandle first = open(devices[0], 2);
    // Drops the records of the first open, so the count of one below belongs to the refused open
    // alone.
    log().clear();
    vyxHandle second = 0;
    EXPECT_EQ(vyxOpenDevice(devices[0].deviceID, devices[0].interfaceID, &second, 500, 2), -115);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(log().startingWith("Failed to open device with ID: [" + std::string(devices[0].deviceID) + "]").size(),
              1u);

    // The module is fetched through the first handle to look behind it: the failed open must not
    // have closed the interface that both opens share. This pointer is still held when the camera
    // is closed, and the close must succeed all the same.
    VYX::DevicePtr module;
    ASSERT_EQ(ModuleRegistry::getInstance().getDevice(first, module), 0);
    EXPECT_TRUE(module->getParent()->isOpen());  // the shared interface was not closed
    EXPECT_EQ(module->getId(), std::string(devices[0].deviceID));
    EXPECT_EQ(vyxCloseDevice(first), 0);
}

TEST_F(Opening, SecondCameraOpensOnTheInterfaceOfTheFirst) {
    auto devices = setUpProducer("devices=2");
    ASSERT_EQ(devices.size(), 2u);
    vyxHandle first = open(devices[0]);
    vyxHandle second = open(devices[1]);
    ASSERT_NE(second, 0u);
    VYX::DevicePtr a;
    VYX::DevicePtr b;
    ASSERT_EQ(ModuleRegistry::getInstance().getDevice(first, a), 0);
    ASSERT_EQ(ModuleRegistry::getInstance().getDevice(second, b), 0);
    // The pointers themselves are compared: both cameras must hang on one interface object, not on
    // two objects for the same interface.
    EXPECT_EQ(a->getParent(), b->getParent());

    // Closing one camera leaves the shared interface to the other.
    EXPECT_EQ(vyxCloseDevice(first), 0);
    EXPECT_TRUE(b->getParent()->isOpen());
    EXPECT_EQ(b->getId(), std::string(devices[1].deviceID));
}

// Two kinds of refusal are kept apart. A lookup that finds nothing gives -104, and that includes a
// null interface name. A null device ID or a null handle pointer is a bad argument and gives -105
// before any handle is written.
TEST_F(Opening, UnknownCamerasAndBadArgumentsAreRefused) {
    auto devices = setUpProducer("devices=1");
    vyxHandle handle = 0;
    struct Case {
        const char* deviceId;
        const char* interfaceId;
        vyxHandle* handle;
        vyxErr result;
    } cases[] = {
        {"MockDev_nothing", "mockif0", &handle, -104},
        {devices[0].deviceID, "mockif9", &handle, -104},  // right camera, other interface
        {devices[0].deviceID, nullptr, &handle, -104},
        {"", "mockif0", &handle, -105},
        {nullptr, "mockif0", &handle, -105},
        {devices[0].deviceID, "mockif0", nullptr, -105},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vyxOpenDevice(c.deviceId, c.interfaceId, c.handle, 500, 4), c.result)
            << (c.deviceId ? c.deviceId : "(null)") << " / " << (c.interfaceId ? c.interfaceId : "(null)");
    }
    // The rows share this variable, so one check after the loop shows that no refused open wrote
    // to it.
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(vyxOpenTLInterface(nullptr, &handle, 500), -105);
    // A zeroed record names no interface, and it is refused as a bad argument just like a null
    // pointer, not as an interface that was not found.
    vyxInterfaceInfo nameless{};
    EXPECT_EQ(vyxOpenTLInterface(&nameless, &handle, 500), -105);
}

// Discovery recorded two cameras, then the producer is told to list fewer. The record of the
// second camera is still known, so the open gets as far as opening the interface and fails only
// when it asks for the device info. That late failure must undo the interface open.
TEST_F(Opening, CameraGoneSinceDiscoveryIsNotFoundAndItsInterfaceReleased) {
    auto devices = setUpProducer("devices=2");
    {
        // The inner scope ends the Knobs object before the open under test.
        Knobs knobs(m_producer);
        ASSERT_TRUE(knobs.ok());
        ASSERT_EQ(knobs.control.set_listed_devices(0, 1), 0);
    }
    log().clear();
    vyxHandle handle = 0;
    EXPECT_EQ(vyxOpenDevice(devices[1].deviceID, "mockif0", &handle, 500, 4), -104);
    EXPECT_EQ(log().startingWith("Could not get device info. Interface: mockif0").size(), 1u);
    // The interface opened for it was released: the other camera opens normally.
    EXPECT_NE(open(devices[0]), 0u);
}

// An interface already open is refused with -104, the same code as an unknown producer, so the log
// line is what tells the two apart. Closing the first handle must make the record usable again.
TEST_F(Opening, InterfaceOpenTwiceIsRefusedAndClosesByItsHandle) {
    auto devices = setUpProducer("interfaces=2");
    auto interfaces = discoverInterfaces(m_tree.path("p"));
    ASSERT_EQ(interfaces.size(), 2u);
    vyxHandle interface = 0;
    ASSERT_EQ(vyxOpenTLInterface(&interfaces[1], &interface, 500), 0);
    log().clear();
    vyxHandle again = 0;
    EXPECT_EQ(vyxOpenTLInterface(&interfaces[1], &again, 500), -104);
    EXPECT_EQ(log().startingWith("Could not open interface for device: mockif1").size(), 1u);

    // Only the producer ID of a good record is changed, so the refusal can come from nothing but
    // that lookup.
    vyxInterfaceInfo unknown = interfaces[1];
    std::strcpy(unknown.tlID, "no-such-producer");
    EXPECT_EQ(vyxOpenTLInterface(&unknown, &again, 500), -104);
    EXPECT_EQ(again, 0u);

    // An interface handle is not accepted as a device handle. The refused call must leave the
    // interface open, because the next line still closes it with 0.
    EXPECT_EQ(vyxCloseDevice(interface), -104);
    EXPECT_EQ(vyxCloseTLInterface(interface), 0);
    EXPECT_EQ(vyxOpenTLInterface(&interfaces[1], &again, 500), 0);
}

// Reading an interface feature through the camera gives the interface a feature
// tree that refers back to it; closing the camera still closes the interface, so
// the same record opens again without a new discovery.
TEST_F(Opening, ClosedCameraReopensFromItsRecord) {
    auto devices = setUpProducer("devices=1");
    ASSERT_EQ(devices.size(), 1u);
    struct Case {
        const char* name;
        const char* interfaceFeature;  // read at the interface level before closing
    } cases[] = {
        {"no interface read", nullptr},
        {"interface feature that does not exist", "NoSuchInterfaceFeature"},
        {"interface feature that exists", "InterfaceType"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An interface left open by a close does no harm until the next open, so a single round
        // would prove nothing. The second and third rounds are the ones that would fail.
        for (int round = 0; round < 3; ++round) {
            log().clear();
            vyxHandle handle = 0;
            ASSERT_EQ(vyxOpenDevice(devices[0].deviceID, devices[0].interfaceID, &handle, 500, 4), 0)
                << "round " << round;
            if (c.interfaceFeature != nullptr) {
                // The result is ignored because one of the names does not exist. What counts is
                // that the read goes through the interface's feature tree, whether it finds the
                // feature or not.
                std::int64_t value = 0;
                (void)vyxGetFeatureInt(handle, c.interfaceFeature, &value, VYX::VYX_INTERFACE_MODULE);
            }
            EXPECT_EQ(vyxCloseDevice(handle), 0);
            EXPECT_TRUE(log().startingWith("Could not open interface").empty());
        }
    }
}

// An interface the caller opened itself stays open when a camera on it closes.
TEST_F(Opening, ClosingACameraKeepsAnInterfaceOpenedByItsOwnHandle) {
    // The interface is opened by its own handle first and the camera is opened on it afterwards,
    // so closing the camera must not take the interface along.
    auto devices = setUpProducer("devices=1");
    auto interfaces = discoverInterfaces(m_tree.path("p"));
    ASSERT_EQ(interfaces.size(), 1u);
    vyxHandle interface = 0;
    ASSERT_EQ(vyxOpenTLInterface(&interfaces[0], &interface, 500), 0);
    vyxHandle camera = open(devices[0]);
    ASSERT_NE(camera, 0u);
    std::int64_t value = 0;
    (void)vyxGetFeatureInt(camera, "NoSuchInterfaceFeature", &value, VYX::VYX_INTERFACE_MODULE);
    EXPECT_EQ(vyxCloseDevice(camera), 0);

    VYX::InterfacePtr module;
    ASSERT_EQ(ModuleRegistry::getInstance().getInterface(interface, module), 0);
    EXPECT_TRUE(module->isOpen());
    // The camera opens once more on the interface that stayed open. It is still open when the
    // interface is closed on the next line, and that close must return 0 even so.
    EXPECT_NE(open(devices[0]), 0u);
    EXPECT_EQ(vyxCloseTLInterface(interface), 0);
}

// A producer that refuses to close a module keeps it open: the handle stays valid
// and a later close, once the producer agrees, succeeds.
TEST_F(Opening, RefusedCloseKeepsTheHandle) {
    auto devices = setUpProducer("interfaces=2");
    auto interfaces = discoverInterfaces(m_tree.path("p"));
    ASSERT_EQ(interfaces.size(), 2u);
    vyxHandle device = open(devices[0]);
    vyxHandle interface = 0;
    ASSERT_EQ(vyxOpenTLInterface(&interfaces[1], &interface, 500), 0);
    Knobs knobs(m_producer);
    ASSERT_TRUE(knobs.ok());
    // The close function is part of the row, so devices and interfaces run through exactly the
    // same steps and differ only in function, module kind and log text.
    struct Case {
        const char* what;
        std::int32_t module;
        vyxHandle handle;
        vyxErr (*close)(vyxHandle);
        std::string logLine;
    } cases[] = {
        {"device", MOCKCTL_MODULE_DEVICE, device, &vyxCloseDevice, "Failed to close Device!"},
        {"interface", MOCKCTL_MODULE_INTERFACE, interface, &vyxCloseTLInterface, "Failed to close Interface!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The refusal holds for one close. The three closes below therefore give Busy, then 0,
        // then -104, because the handle is gone after the second.
        ASSERT_EQ(knobs.control.refuse_close(c.module, 1, GenTL::GC_ERR_BUSY), 0);
        log().clear();
        EXPECT_EQ(c.close(c.handle), VYX::Busy);
        EXPECT_EQ(log().startingWith(c.logLine).size(), 1u);
        // This pointer stays alive across the successful close, so closing must not wait for the
        // last reference to the module to go.
        VYX::ModulePtr module;
        EXPECT_EQ(ModuleRegistry::getInstance().getModule(c.handle, module), VYX::Success) << "handle kept";
        EXPECT_EQ(c.close(c.handle), 0);
        EXPECT_EQ(c.close(c.handle), -104);
    }
    // The camera, closed at last, opens again.
    EXPECT_NE(open(devices[0]), 0u);
}

// After a reset an old handle is unknown and gives -104. A library that is not initialised answers
// -100 instead, as the test of close and init below shows for vyxGetDeviceInfo.
TEST_F(Opening, ResetDropsEveryHandleAndKeepsTheLibraryInitialised) {
    auto devices = setUpProducer("devices=1");
    vyxHandle device = open(devices[0]);
    ASSERT_EQ(vyxReset(), 0);
    EXPECT_EQ(vyxCloseDevice(device), -104);
    EXPECT_FALSE(isLoaded(m_producer));
    // The records of the last discovery are still there; opening reloads nothing.
    EXPECT_EQ(vyxOpenDevice(devices[0].deviceID, devices[0].interfaceID, &device, 500, 4), -104);
    // The copy is still on disk, so a new discovery of the same folder is enough to make the
    // records usable again.
    discover(m_tree.path("p"));
    EXPECT_NE(open(devices[0]), 0u);
}

// A camera whose description was read holds its port and the port holds the
// camera; dropping every handle at once must still let the producer go.
TEST_F(Opening, ResetAndCloseUnloadTheProducerOfACameraThatWasRead) {
    // Both ways of dropping all handles at once are tried, with the camera left open on purpose so
    // that the library has to release it.
    for (const bool closeLibrary : {false, true}) {
        SCOPED_TRACE(closeLibrary ? "vyxClose" : "vyxReset");
        auto devices = setUpProducer("devices=1");
        vyxHandle device = open(devices[0]);
        ASSERT_NE(device, 0u);
        // Reading a feature of the device is what creates the mutual hold between camera and port.
        // Without this read the test would pass even if that hold were never broken.
        std::int64_t width = 0;
        ASSERT_EQ(vyxGetFeatureInt(device, "Width", &width, VYX::VYX_DEVICE_MODULE), 0);
        ASSERT_EQ(closeLibrary ? vyxClose() : vyxReset(), 0);
        EXPECT_FALSE(isLoaded(m_producer));
        if (closeLibrary) {
            // Closing is the last round, so this leaves the library initialised at the end of the
            // test, the state in which the reset round leaves it too.
            ASSERT_EQ(vyxInit(16, &LogCapture::callback, nullptr), 0);
        }
    }
}

// Records and handles live differently long: the record list survives close and init, though it
// cannot be read in between (-100), while the device handle from before is unknown afterwards
// (-104).
TEST_F(Opening, RecordsOutliveCloseAndInit) {
    auto devices = setUpProducer("devices=2");
    vyxHandle device = open(devices[0]);
    ASSERT_EQ(vyxClose(), 0);
    EXPECT_FALSE(isLoaded(m_producer));
    vyxDeviceInfo record;
    EXPECT_EQ(vyxGetDeviceInfo(1, &record), -100);
    ASSERT_EQ(vyxInit(16, &LogCapture::callback, nullptr), 0);
    ASSERT_EQ(vyxGetDeviceInfo(1, &record), 0);
    // The whole record is compared as raw bytes, any padding included, so it must come back
    // exactly as the discovery filled it.
    EXPECT_EQ(std::memcmp(&record, &devices[1], sizeof(record)), 0);
    // Reading a stored record must not load the producer again.
    EXPECT_FALSE(isLoaded(m_producer));
    EXPECT_EQ(vyxCloseDevice(device), -104);
}

}  // namespace
