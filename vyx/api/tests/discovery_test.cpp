// Device and interface discovery: records, progress, vendor filter, access
// status, interfaces opened before the discovery, many cameras.
#include <atomic>
#include <thread>

#include "DeviceLog.h"
#include "vyx_support.h"

namespace {

using namespace vyx_test;

// One callback's values, copied so that a whole run can be compared as a vector. The percentages
// are compared exactly, without a tolerance.
struct Progress {
    double percent;
    std::uint32_t devices;
    std::uint8_t inProgress;
    bool operator==(const Progress& o) const {
        return percent == o.percent && devices == o.devices && inProgress == o.inProgress;
    }
};
// Lets a failed comparison print readable values. The cast is needed because a std::uint8_t would
// be printed as a character.
std::ostream& operator<<(std::ostream& os, const Progress& p) {
    return os << "{" << p.percent << "%, " << p.devices << ", " << int(p.inProgress) << "}";
}

// The callbacks are plain functions that receive only the info pointer, so they record into
// globals. The fixture clears these before each test.
std::vector<Progress> g_progress;
std::vector<std::string> g_progressFirstDevice;

// The values are copied during the call because the same info goes on changing as the discovery
// proceeds. An empty ID is recorded while there are no devices, which keeps both vectors the same
// length.
void onDeviceProgress(vyxDiscoveryInfo* info) {
    g_progress.push_back({info->progress, info->numDevices, info->inProgress});
    g_progressFirstDevice.push_back(info->numDevices > 0 ? info->devices[0].deviceID : "");
}

// The number of interfaces goes into the devices field, so both kinds of discovery share one
// record type.
void onInterfaceProgress(vyxInterfaceDiscoveryInfo* info) {
    g_progress.push_back({info->progress, info->numInterfaces, info->inProgress});
}

class Discovery : public VyxFixture {
protected:
    void SetUp() override {
        VyxFixture::SetUp();
        g_progress.clear();
        g_progressFirstDevice.clear();
    }
    TempTree m_tree;
};

TEST_F(Discovery, RecordsCarryTheCameraInterfaceAndProducerTexts) {
    // The mock producer takes its setup from this variable, so it must be set before the
    // discovery. The configured serial is a prefix to which the camera's four-digit number is
    // added: 7000 gives 70000001 for the first camera.
    ScopedEnv config("MOCKPRODUCER_CONFIG", "serial=7000;tsfreq=125000000;model=LS-2k");
    const std::string producer = m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    auto devices = discover(m_tree.path("p"));
    ASSERT_EQ(devices.size(), 1u);
    const vyxDeviceInfo& d = devices[0];
    EXPECT_EQ(std::string(d.deviceID), "MockDev_70000001");
    EXPECT_EQ(std::string(d.serialNumber), "70000001");
    EXPECT_EQ(std::string(d.interfaceID), "mockif0");
    EXPECT_EQ(std::string(d.interfaceDisplayName), "Mock interface 0");
    EXPECT_EQ(std::string(d.vendor), "Brindlemar");
    EXPECT_EQ(std::string(d.model), "LS-2k");
    EXPECT_EQ(std::string(d.displayName), "LS-2k (70000001)");
    EXPECT_EQ(std::string(d.userDefinedName), "cam0");
    EXPECT_EQ(std::string(d.version), "1.0.0");
    // tlName follows the name of the copied file, while tlID below stays mockproducer.cti whatever
    // the copy is called.
    EXPECT_EQ(std::string(d.tlName), "mock.cti");
    EXPECT_EQ(std::string(d.tlType), "GEV");
    EXPECT_EQ(std::string(d.tlPathName), producer);
    EXPECT_EQ(std::string(d.tlID), "mockproducer.cti");
    EXPECT_NE(d.tlDisplayName[0], '\0');
    EXPECT_EQ(d.accessStatus, 1u);
    EXPECT_EQ(d.timestampFrequency, 125000000u);
    EXPECT_EQ(d.softwarePackageConsistent, 0);
    EXPECT_EQ(d.tlPathSize, 0u);

    vyxDeviceInfo stored;
    ASSERT_EQ(vyxGetDeviceInfo(0, &stored), 0);
    // The comparison covers the whole record, including the bytes behind each text's end, so the
    // stored record must be an exact copy of the one delivered.
    EXPECT_EQ(std::memcmp(&stored, &d, sizeof(stored)), 0);
}

TEST_F(Discovery, OverlongTextsAreCutToTheirField) {
    // The vendor has 11 + 600 = 611 characters, so 511 of them and the terminator remain. It
    // begins with a supported vendor's name because the camera would otherwise be filtered out.
    const std::string vendor = "Brindlemar " + std::string(600, 'v');
    ScopedEnv config("MOCKPRODUCER_CONFIG", "vendor=" + vendor + ";model=LS");
    m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    auto devices = discover(m_tree.path("p"));
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(std::string(devices[0].vendor), vendor.substr(0, 511));
    EXPECT_EQ(std::string(devices[0].serialNumber), "41040001");  // the next field is intact
}

TEST_F(Discovery, ProgressRunsThroughTheStagesInOrder) {
    ScopedEnv config("MOCKPRODUCER_CONFIG", "devices=2");
    m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    auto info = std::make_unique<vyxDiscoveryInfo>();
    const std::string paths = m_tree.path("p");
    ASSERT_EQ(vyxDiscoverDevices(info.get(), 500, &onDeviceProgress, paths.c_str(), 1), 0);
    // Loading takes the first 10 percent and the cameras share the other 90, so two cameras
    // advance by 45 each: 10, 55, 100. The count lags by one because the report comes before the
    // camera is added; only the final call, with inProgress 0, shows both.
    std::vector<Progress> expected = {
        {0, 0, 1},   {5, 0, 1},   {10, 0, 1},  // producers loaded
        {55, 0, 1},  {100, 1, 1},              // per camera, before it is added
        {100, 2, 0},                           // the end
    };
    EXPECT_EQ(g_progress, expected);
    EXPECT_EQ(g_progressFirstDevice.back(), std::string(info->devices[0].deviceID));
    EXPECT_EQ(info->numDevices, 2u);
    // The callback last saw 100 percent, but the returned info has its progress set back to 0.
    EXPECT_EQ(info->progress, 0.0);
    EXPECT_EQ(info->inProgress, 0);

    // The callback is removed after the call.
    g_progress.clear();
    // This run passes no callback; a record appearing now would mean that the one from the first
    // run was still registered.
    ASSERT_EQ(vyxDiscoverDevices(info.get(), 500, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(g_progress.empty());
}

TEST_F(Discovery, InterfaceDiscoveryListsInterfacesAndReportsOnlyLoading) {
    ScopedEnv config("MOCKPRODUCER_CONFIG", "interfaces=3");
    const std::string producer = m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    auto info = std::make_unique<vyxInterfaceDiscoveryInfo>();
    const std::string paths = m_tree.path("p");
    ASSERT_EQ(vyxDiscoverTLInterfaces(info.get(), 500, &onInterfaceProgress, paths.c_str(), 1), 0);
    // Only the loading stages are reported, so the sequence stops at 10 and has no closing call
    // with inProgress 0.
    EXPECT_EQ(g_progress, (std::vector<Progress>{{0, 0, 1}, {5, 0, 1}, {10, 0, 1}}));
    ASSERT_EQ(info->numInterfaces, 3u);
    const vyxInterfaceInfo& second = info->interfaces[1];
    EXPECT_EQ(std::string(second.interfaceID), "mockif1");
    EXPECT_EQ(std::string(second.displayName), "Mock interface 1");
    EXPECT_EQ(std::string(second.tlName), "mock.cti");
    EXPECT_EQ(std::string(second.tlType), "GEV");
    EXPECT_EQ(std::string(second.tlPathName), producer);
    EXPECT_EQ(std::string(second.tlID), "mockproducer.cti");
    EXPECT_EQ(second.reserved, 0u);
}

TEST_F(Discovery, TwentyCamerasAreStoredAndSixteenCarried) {
    ScopedEnv config("MOCKPRODUCER_CONFIG", "devices=20");
    m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    auto devices = discover(m_tree.path("p"));
    EXPECT_EQ(devices.size(), 16u);
    // The info structure carries at most 16 records. The remaining four, with indices 16 to 19,
    // can be reached only through vyxGetDeviceInfo().
    for (std::uint32_t index = 16; index < 20; ++index) {
        vyxDeviceInfo record;
        ASSERT_EQ(vyxGetDeviceInfo(index, &record), 0) << index;
        // Serial numbers count from 1 while indices count from 0, so index 16 has the serial
        // number 41040017.
        EXPECT_EQ(std::string(record.serialNumber),
                  "4104" + std::string(index + 1 < 10 ? "000" : "00") + std::to_string(index + 1));
    }
    vyxDeviceInfo untouched;
    // The pattern shows that a lookup past the last index does not write to the caller's record.
    std::memset(&untouched, 0x5A, sizeof(untouched));
    EXPECT_EQ(vyxGetDeviceInfo(20, &untouched), -104);
    EXPECT_EQ(untouched.deviceID[0], 0x5A);
    EXPECT_EQ(vyxGetDeviceInfo(0, nullptr), -105);
}

TEST_F(Discovery, OnlyCamerasOfSupportedVendorsWithAModelAreKept) {
    m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    // Vendor and model are set per case. "Brindlemar GmbH" shows that a supported name may be
    // followed by more text.
    struct Case {
        const char* vendor;
        const char* model;
        bool kept;
        const char* reason;  // of a camera not kept
    } cases[] = {
        {"Brindlemar", "LS-4k", true, ""},
        {"Brindlemar GmbH", "LS-4k", true, ""},
        {"QAR Imaging", "Q1", true, ""},
        // the match is case-sensitive
        {"brindlemar", "LS-4k", false, "Unsupported vendor \"brindlemar\""},
        {"Brindlemar", "", false, "No model name reported"},  // no model, no camera
        {"Acme", "A1", false, "Unsupported vendor \"Acme\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " / " + c.model);
        ScopedEnv config("MOCKPRODUCER_CONFIG", std::string("serial=6000;vendor=") + c.vendor + ";model=" + c.model);
        // The log is cleared in each round; otherwise the message of an earlier refused camera
        // would satisfy or break the check below.
        log().clear();
        auto devices = discover(m_tree.path("p"));
        EXPECT_EQ(devices.size(), c.kept ? 1u : 0u);
        EXPECT_EQ(log().contains("Found a device that is currently not supported by this consumer!"), !c.kept);
        // A camera not kept is listed apart, with its reason, and never by vyxGetDeviceInfo.
        vyxDeviceInfo other{};
        char reason[128];
        std::memset(reason, 'x', sizeof(reason));
        const vyxErr first = vyxGetUnsupportedDeviceInfo(0, &other, reason, sizeof(reason));
        if (c.kept) {
            EXPECT_EQ(first, -104);
            // A kept camera has no entry in the list of unsupported ones, so the remaining checks
            // do not apply to it.
            continue;
        }
        ASSERT_EQ(first, 0);
        EXPECT_STREQ(reason, c.reason);
        EXPECT_EQ(std::string(other.vendor), c.vendor);
        EXPECT_EQ(std::string(other.model), c.model);
        EXPECT_EQ(std::string(other.deviceID), "MockDev_60000001");
        EXPECT_EQ(std::string(other.serialNumber), "60000001");
        // There is one camera per round, so the list of unsupported devices ends after index 0 and
        // the regular list is empty.
        EXPECT_EQ(vyxGetUnsupportedDeviceInfo(1, &other, reason, sizeof(reason)), -104);
        vyxDeviceInfo none{};
        EXPECT_EQ(vyxGetDeviceInfo(0, &none), -104);
        // A short buffer gets the reason cut, still ended.
        char cut[8];
        // Eight bytes hold seven characters and the terminator: "Unsupported vendor ..." becomes
        // "Unsuppo" and "No model name reported" becomes "No mode". The call still returns 0 when
        // it cuts.
        ASSERT_EQ(vyxGetUnsupportedDeviceInfo(0, &other, cut, sizeof(cut)), 0);
        EXPECT_EQ(std::string(cut), std::string(c.reason).substr(0, 7));
        EXPECT_EQ(vyxGetUnsupportedDeviceInfo(0, nullptr, reason, sizeof(reason)), -105);
        EXPECT_EQ(vyxGetUnsupportedDeviceInfo(0, &other, nullptr, sizeof(reason)), -105);
    }
}

TEST_F(Discovery, AccessStatusPassesOneToSixOnly) {
    m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    struct Case {
        const char* setting;
        std::uint32_t stored;
    } cases[] = {{"access=1", 1}, {"access=4", 4}, {"access=6", 6}, {"access=7", 0}, {"access=0", 0}, {"access=9", 0}};
    // Values outside 1 to 6 are stored as 0, and the camera is still listed: 7 and 9 become 0,
    // while 6 passes unchanged.
    for (const Case& c : cases) {
        ScopedEnv config("MOCKPRODUCER_CONFIG", c.setting);
        auto devices = discover(m_tree.path("p"));
        ASSERT_EQ(devices.size(), 1u) << c.setting;
        EXPECT_EQ(devices[0].accessStatus, c.stored) << c.setting;
    }
}

TEST_F(Discovery, InterfaceOpenedBeforeIsScannedAndLeftOpen) {
    ScopedEnv config("MOCKPRODUCER_CONFIG", "interfaces=2;devices=1");
    m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    auto interfaces = discoverInterfaces(m_tree.path("p"));
    ASSERT_EQ(interfaces.size(), 2u);
    vyxHandle first = 0;
    // Only the first interface is opened by the caller. The discovery has to scan both but may
    // close only the one it opened itself.
    ASSERT_EQ(vyxOpenTLInterface(&interfaces[0], &first, 500), 0);

    // Messages from before this point are dropped so that the two checked below can only come from
    // the discovery.
    log().clear();
    auto devices = discover(m_tree.path("p"));
    ASSERT_EQ(devices.size(), 2u);
    // The interfaces the discovery opened come first, the pre-open one after them.
    EXPECT_EQ(std::string(devices[0].interfaceID), "mockif1");
    EXPECT_EQ(std::string(devices[1].interfaceID), "mockif0");
    EXPECT_TRUE(log().contains("mockif0is not closed, cause it was already open."));
    EXPECT_TRUE(log().contains("mockif1will be closed."));

    VYX::InterfacePtr module;
    // The registry yields the module behind the caller's handle, so the check looks at the very
    // interface that was opened before the discovery.
    ASSERT_EQ(VYX::ModuleRegistry::getInstance().getInterface(first, module), 0);
    EXPECT_TRUE(module->isOpen());
    // The discovery's own interface was closed again, so it can be opened.
    vyxHandle second = 0;
    EXPECT_EQ(vyxOpenTLInterface(&interfaces[1], &second, 500), 0);
    // A camera on the pre-open interface opens on it.
    vyxHandle device = open(devices[1]);
    VYX::DevicePtr deviceModule;
    ASSERT_EQ(VYX::ModuleRegistry::getInstance().getDevice(device, deviceModule), 0);
    // Compares the module itself and not just its ID: the camera must hang under the already open
    // interface, not under a second one with the same ID.
    EXPECT_EQ(deviceModule->getParent(), module);
}

TEST_F(Discovery, PreOpenInterfaceIsScannedWithItsOwnProducer) {
    // Two producers with interfaces of the same ID; the second one's is open.
    ScopedEnv serials("MOCKPRODUCER_CONFIG_S2I", "serial=5000");
    const std::string first = m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "a/mock.cti");
    const std::string second = m_tree.copy(MOCKPRODUCER_GEVTLS2I_CTI, "b/gevtls2i.cti");
    const std::string both = m_tree.path("a") + ";" + m_tree.path("b");
    auto interfaces = discoverInterfaces(both);
    ASSERT_EQ(interfaces.size(), 2u);
    // The test relies on the interfaces coming in the order of the search path. If that changed,
    // the wrong interface would be opened, so it stops here.
    ASSERT_EQ(std::string(interfaces[1].tlPathName), second);
    vyxHandle open = 0;
    ASSERT_EQ(vyxOpenTLInterface(&interfaces[1], &open, 500), 0);

    auto devices = discover(both);
    ASSERT_EQ(devices.size(), 2u);
    for (const vyxDeviceInfo& d : devices) {
        const bool onSecond = std::string(d.serialNumber) == "50000001";
        // If the open interface were matched by ID alone, a camera could be recorded with the
        // other producer's path. Each one must name the producer it was found through.
        EXPECT_EQ(std::string(d.tlPathName), onSecond ? second : first) << d.serialNumber;
        EXPECT_EQ(std::string(d.tlID), onSecond ? "gevtls2i.cti" : "mockproducer.cti");
    }
    // The first producer's interface of the same ID was closed after its scan.
    vyxHandle reopened = 0;
    // Opening succeeds only if the discovery released the interface it had opened for itself.
    EXPECT_EQ(vyxOpenTLInterface(&interfaces[0], &reopened, 500), 0);
}

TEST_F(Discovery, DiscoveryWithoutProducersFindsNothing) {
    auto devices = discover(m_tree.root());
    EXPECT_TRUE(devices.empty());
    vyxDeviceInfo record;
    EXPECT_EQ(vyxGetDeviceInfo(0, &record), -104);
}

// A producer that throws anything while it starts fails alone: the others are searched, the
// log names the file and the reason, and its info cannot be read.
TEST_F(Discovery, ProducerThatThrowsWhileStartingFailsAlone) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;  // built producer, copy
        std::size_t devices;
    };
    // The thrower's name sorts before the mock's, and it is also the first file in each case,
    // which the loop below relies on to find its path.
    const Case cases[] = {
        {"thrower alone", {{MOCKPRODUCER_MOCK_THROWING_CTI, "p/a_throws.cti"}}, 0},
        {"thrower first",
         {{MOCKPRODUCER_MOCK_THROWING_CTI, "p/a_throws.cti"}, {MOCKPRODUCER_MOCKPRODUCER_CTI, "p/b_mock.cti"}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own tree, so the copies of one case are not found by the next.
        TempTree tree;
        std::string thrower;
        for (const auto& [built, copy] : c.files) {
            const std::string path = tree.copy(built, copy);
            if (thrower.empty()) thrower = path;
        }
        log().clear();
        EXPECT_EQ(discover(tree.path("p")).size(), c.devices);
        EXPECT_TRUE(log().contains("Failed to load and initialize producer from " + thrower +
                                   ". Error: mock producer refused to start"));
        vyxTLProducerInfos info{};
        // Asking for the file directly fails as well and logs a different message, but with the
        // same reason from the producer.
        EXPECT_NE(vyxGetTLProducerInfobyFilePath(&info, thrower.c_str()), 0);
        EXPECT_TRUE(log().contains("Failed to load transport layer TL [" + thrower +
                                   "]. Error: mock producer refused to start"));
        // Runs at the end of each round, while the tree with the loaded files still exists, so
        // that the next case starts from a reset library.
        vyxReset();
    }
}

TEST_F(Discovery, ArgumentsAndInitialisationAreChecked) {
    // With the library initialised, the missing info is reported as an invalid parameter and
    // logged once.
    EXPECT_EQ(vyxDiscoverDevices(nullptr, 500, nullptr, nullptr, 0), -105);
    EXPECT_EQ(log().count(kWarningLevel, " discovery invalid parameter"), 1u);
    EXPECT_EQ(vyxDiscoverTLInterfaces(nullptr, 500, nullptr, nullptr, 0), -105);

    ASSERT_EQ(vyxClose(), 0);
    log().clear();
    auto info = std::make_unique<vyxDiscoveryInfo>();
    // After vyxClose() the state is checked before the arguments: the same null pointer that gave
    // -105 above now gives -100, and nothing about the discovery is logged.
    EXPECT_EQ(vyxDiscoverDevices(nullptr, 500, nullptr, nullptr, 0), -100);
    EXPECT_EQ(vyxDiscoverDevices(info.get(), 500, nullptr, nullptr, 0), -100);
    EXPECT_EQ(vyxGetDeviceInfo(0, nullptr), -100);
    std::uint32_t count;
    EXPECT_EQ(vyxGetNumberOfTLProducers(&count), -100);
    EXPECT_FALSE(log().contains("discovery"));
    // The library is initialised again so that the test ends in the state it began in.
    ASSERT_EQ(vyxInit(16, &LogCapture::callback, nullptr), 0);
}

TEST_F(Discovery, DeviceLogRecordsCarryTheSerialNumber) {
    ScopedEnv config("MOCKPRODUCER_CONFIG", "serial=9100");
    m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    auto devices = discover(m_tree.path("p"));
    ASSERT_EQ(devices.size(), 1u);
    vyxHandle device = open(devices[0]);
    VYX::Logger::printDeviceLog(device, "exposure clipped", brindle::log::Severity::warning);
    // count() matches the whole message, so this also shows that the prefix is exactly the serial
    // number in brackets followed by a colon.
    EXPECT_EQ(log().count(kWarningLevel, "[91000001]: exposure clipped"), 1u);
    // The transport-layer handle under the device is no device.
    VYX::Logger::printDeviceLog(device + 1, "plain", brindle::log::Severity::warning);
    VYX::Logger::printDeviceLog(987654321, "unknown", brindle::log::Severity::warning);
    EXPECT_EQ(log().count(kWarningLevel, "plain"), 1u);
    EXPECT_EQ(log().count(kWarningLevel, "unknown"), 1u);
}

TEST_F(Discovery, DeviceLogReadsSerialNumbersWhileADiscoveryRuns) {
    ScopedEnv config("MOCKPRODUCER_CONFIG", "serial=9200;devices=3");
    m_tree.copy(MOCKPRODUCER_MOCKPRODUCER_CTI, "p/mock.cti");
    auto devices = discover(m_tree.path("p"));
    ASSERT_EQ(devices.size(), 3u);
    vyxHandle device = open(devices[0]);
    log().clear();

    // Written before the thread starts, while the device list is complete, so at least one record
    // is certain to carry the serial number.
    VYX::Logger::printDeviceLog(device, "tick", brindle::log::Severity::warning);
    int written = 1;
    // Written by the discovering thread and read by the loop below, hence atomic.
    std::atomic<bool> done{false};
    std::thread discovering([&] {
        // Repeated discoveries rebuild the device list again and again, which gives the logging
        // loop many chances to read it in the middle of a change.
        for (int i = 0; i < 5; ++i) discover(m_tree.path("p"));
        done = true;
    });
    // The limit bounds the size of the captured log if the discoveries take long.
    while (!done && written < 100000) {
        VYX::Logger::printDeviceLog(device, "tick", brindle::log::Severity::warning);
        ++written;
    }
    // Joined before counting, so that neither thread is still logging when the totals are taken.
    discovering.join();
    // Each record carries the serial number, or none while the list is being rebuilt.
    std::size_t tagged = log().count(kWarningLevel, "[92000001]: tick");
    std::size_t plain = log().count(kWarningLevel, "tick");
    // Both counts match whole messages, so no record is counted twice. A lost or garbled one would
    // leave the sum below the number written.
    EXPECT_EQ(tagged + plain, static_cast<std::size_t>(written));
    EXPECT_GT(tagged, 0u);
}

}  // namespace
