// Feature presets from vyxconfig.json in the working directory, applied when
// a data stream is created.
#include <unistd.h>

#include <genapi/GenApi.h>

#include "ModuleRegistry.h"
#include "Presets.h"
#include "acq_support.h"

namespace {

using namespace vyx_test;

// The presets are looked up in the working directory, which belongs to the whole process. Each
// test therefore moves into a folder of its own and moves back at the end, so that no file reaches
// another test.
class Presets : public CameraFixture {
protected:
    void SetUp() override {
        CameraFixture::SetUp();
        // The old directory must be saved before the change, since TearDown has nothing else to
        // return to.
        m_previous = fs::current_path();
        fs::current_path(m_tree.mkdir("work"));
    }
    // Undoes SetUp in reverse order: the process leaves the temporary folder before the base
    // fixture tears down.
    void TearDown() override {
        fs::current_path(m_previous);
        CameraFixture::TearDown();
    }
    // Takes the complete object that belongs under "VYX", with its braces. Tests that need a
    // broken file or another top level write the file themselves.
    void writePresets(const std::string& vyxObject) {
        m_tree.write("work/vyxconfig.json", "{\"VYX\": " + vyxObject + "}");
    }
    // Creates a stream (which applies the presets) and closes it again.
    void createAndClose() {
        // Closing the stream matters as much as creating it, because the presets are applied at
        // creation and the next call has to create a new one.
        vyxHandle stream = createStream(1);
        EXPECT_EQ(vyxCloseDataStream(stream), 0);
    }
    // The "Succeeded/Failed to set" records in the order they were written.
    std::vector<std::string> setRecords() {
        std::vector<std::string> found;
        for (const auto& line : log().startingWith("")) {
            // A line counts only if it carries the camera suffix and also starts with one of the
            // two phrases; rfind with position 0 is a test for the start of the text. Other
            // records that mention the camera are left out.
            const bool preset = line.second.find(" for corvane vask camera") != std::string::npos;
            if (preset &&
                (line.second.rfind("Succeeded to set ", 0) == 0 || line.second.rfind("Failed to set ", 0) == 0)) {
                found.push_back(line.second);
            }
        }
        return found;
    }
    fs::path m_previous;
};

// A device type with a rule lets only some serial numbers through: "Corvane-Vask" accepts 4104 and
// 4115 but not 4106 or 4204. Names are compared with case, so "corvane-vask" has no rule, and a
// type without a rule holds nothing back: serial 4204 gets the presets there.
TEST_F(Presets, DeviceTypeRuleOnTheSerialNumber) {
    struct Case {
        const char* verify;  // "Verify" object, empty for none
        const char* serial;
        bool applied;
    } cases[] = {
        {R"({"DeviceType": "Corvane-Vask"})", "4104", true},  {R"({"DeviceType": "Corvane-Vask"})", "4115", true},
        {R"({"DeviceType": "Corvane-Vask"})", "4106", false}, {R"({"DeviceType": "Corvane-Vask"})", "4204", false},
        {R"({"DeviceType": "Corvane-Kirt"})", "4012", true},  {R"({"DeviceType": "Corvane-Kirt"})", "4112", false},
        {R"({"DeviceType": "corvane-vask"})", "4204", true},  // no rule of that name
        {R"({"DeviceType": "Other"})", "9999", true},         {"", "4204", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verify) + " " + c.serial);
        openCamera(std::string("width=64;serial=") + c.serial);
        // The text is left one brace short so that "Verify" can be added as a second member. With
        // a rule it grows to {"Device": {"Width": 128}, "Verify": {...}} once the last brace is
        // appended below.
        std::string object = R"({"Device": {"Width": 128})";
        if (c.verify[0] != '\0') object += std::string(R"(, "Verify": )") + c.verify;
        writePresets(object + "}");
        vyxHandle stream = createStream(1);
        // The camera starts with width 64, so 128 in the register can only come from the preset.
        EXPECT_EQ(reg(kWidthReg), c.applied ? 128u : 64u);
        // The presets were already applied when the stream was created, but that call does not
        // show their result. Applying them again directly does: 0 when they are used, -200 when
        // the rule turns the camera away.
        EXPECT_EQ(VYX::applyFeaturePresets(m_device, stream), c.applied ? 0 : -200);
        EXPECT_EQ(vyxCloseDataStream(stream), 0);
        EXPECT_EQ(vyxCloseDevice(m_device), 0);
    }
}

// The order matters because one preset can block another. Sorted by name, TLParamsLocked is set
// before Width, so Width is refused although it stands first in the file. The LocalDevice entries
// must still be set after that failure.
TEST_F(Presets, ValuesAreSetInNameOrderAndFailuresDoNotStopTheRest) {
    openCamera("width=64;height=4");
    // File order is not name order: TLParamsLocked comes before Width and locks it.
    writePresets(R"({
        "Device": {
            "Width": 128,
            "TLParamsLocked": 1,
            "ExposureTime": 100.0,
            "DeviceUserID": "line-1",
            "Height": 4000000000,
            "OffsetX": null,
            "Height": 2
        },
        "LocalDevice": {"GVCPAckTimeout": 20000, "HeartbeatTimeout": 1500}
    })");
    createAndClose();
    EXPECT_EQ(reg(kHeightReg), 2u);  // the later occurrence
    EXPECT_EQ(reg(kTLParamsLockedReg), 1u);
    EXPECT_EQ(reg(kWidthReg), 64u);  // refused: the lock came first
    auto records = setRecords();
    // Nine entries give seven records: Height appears twice but is set once, and the null OffsetX
    // is left out without a record of success or failure. Five records belong to Device and come
    // first, two belong to LocalDevice.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0], "Succeeded to set DeviceUserID to line-1 for corvane vask camera");
    // The file says 100.0, but the log writes the number without its decimal part.
    EXPECT_EQ(records[1], "Succeeded to set ExposureTime to 100 for corvane vask camera");
    EXPECT_EQ(records[2], "Succeeded to set Height to 2 for corvane vask camera");
    EXPECT_EQ(records[3], "Succeeded to set TLParamsLocked to 1 for corvane vask camera");
    // -112 is the error of the width write itself, passed on into the log line.
    EXPECT_EQ(records[4], "Failed to set Width to 128 for corvane vask camera. Error: -112");
    // Out of the feature's range: refused and logged; the next entry is still set.
    EXPECT_EQ(records[5].rfind("Failed to set GVCPAckTimeout to 20000", 0), 0u);
    EXPECT_EQ(records[6], "Succeeded to set HeartbeatTimeout to 1500 for corvane vask camera");
    // The value is read back from the module as well, so the success in the log is not the only
    // evidence.
    EXPECT_EQ(featureInt("HeartbeatTimeout", VYX::VYX_LOCAL_DEVICE_MODULE), 1500);
    // One stream was created from a file with two sections, and the line appears twice.
    EXPECT_EQ(logCount("JSON file for Corvane Vask found and loaded!"), 2u);
}

// Each section is checked at its own module: the stream and the transport layer through their node
// maps, the local device through the feature call, and the interface through the log line of a
// feature it does not have.
TEST_F(Presets, SectionsReachTheirModules) {
    openCamera("");
    writePresets(R"({
        "DataStream": {"EnableFilterDriver": true},
        "TL": {"EnableKitharaIncreasedInterruptInterval": true},
        "LocalDevice": {"GVCPAckTimeout": 1234},
        "Interface": {"NoSuchFeature": 1}
    })");
    vyxHandle stream = createStream(1);
    VYX::DataStreamPtr module;
    ASSERT_EQ(VYX::ModuleRegistry::getInstance().getDataStream(stream, module), 0);
    // A GenApi pointer made from a missing node, or from a node of another type, is not valid.
    // IsValid() must hold before GetValue() is called.
    GenApi::CBooleanPtr filter(module->getNodeMap()->GetNode("EnableFilterDriver"));
    ASSERT_TRUE(filter.IsValid());
    EXPECT_TRUE(filter->GetValue());
    vyxHandle interface = 0;
    vyxHandle transportLayer = 0;
    // There is no direct way from the camera to the transport layer here: the walk goes from the
    // device handle to its interface and from there to the transport layer.
    ASSERT_EQ(VYX::ModuleRegistry::getInstance().getParentInterfaceHandle(m_device, interface), 0);
    ASSERT_EQ(VYX::ModuleRegistry::getInstance().getParentTLHandle(interface, transportLayer), 0);
    VYX::ModulePtr tl;
    ASSERT_EQ(VYX::ModuleRegistry::getInstance().getModule(transportLayer, tl), 0);
    GenApi::CBooleanPtr interrupt(tl->getNodeMap()->GetNode("EnableKitharaIncreasedInterruptInterval"));
    ASSERT_TRUE(interrupt.IsValid());
    EXPECT_TRUE(interrupt->GetValue());
    EXPECT_EQ(featureInt("GVCPAckTimeout", VYX::VYX_LOCAL_DEVICE_MODULE), 1234);
    // A feature the module does not know is a failure in the log. It does not stop the stream from
    // being created.
    EXPECT_EQ(logCount("Failed to set NoSuchFeature to 1"), 1u);
    vyxHandle device = 0;
    // The same parent lookup from the stream must lead back to the handle the camera was opened
    // with.
    EXPECT_EQ(VYX::ModuleRegistry::getInstance().getParentDeviceHandle(stream, device), 0);
    EXPECT_EQ(device, m_device);
    EXPECT_EQ(vyxCloseDataStream(stream), 0);
}

// The same file with the "S2ITL" condition is used with two producers and takes effect with only
// one of them. Without a file, with a broken one or without the "VYX" object, the stream is still
// created and the width stays at 64.
TEST_F(Presets, ProducerConditionAndMissingOrBrokenFiles) {
    struct Case {
        const char* cti;
        const char* file;  // nullptr: no file
        bool applied;
        bool logged;
    } cases[] = {
        {MOCKPRODUCER_MOCKPRODUCER_CTI, nullptr, false, false},
        {MOCKPRODUCER_MOCKPRODUCER_CTI, "{\"VYX\": {\"Device\": {\"Width\": 128}", false, false},
        {MOCKPRODUCER_MOCKPRODUCER_CTI, R"({"VYX": {"Verify": {"TLName": "S2ITL"}, "Device": {"Width": 128}}})", false,
         false},
        {MOCKPRODUCER_GEVTLS2I_CTI, R"({"VYX": {"Verify": {"TLName": "S2ITL"}, "Device": {"Width": 128}}})", true,
         true},
        {MOCKPRODUCER_MOCKPRODUCER_CTI, R"({"Device": {"Width": 128}})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // Each round starts without the file of the round before. Removing a file that does not
        // exist is no error for fs::remove, so the first round needs no special case.
        fs::remove(m_tree.path("work/vyxconfig.json"));
        if (c.file) m_tree.write("work/vyxconfig.json", c.file);
        openCamera("width=64", c.cti);
        createAndClose();
        EXPECT_EQ(reg(kWidthReg), c.applied ? 128u : 64u);
        EXPECT_EQ(logCount("JSON file for Corvane Vask found and loaded!") != 0, c.logged);
        EXPECT_EQ(vyxCloseDevice(m_device), 0);
    }
}

// A preset file that cannot be used says why, once however many streams are
// made (before: 13 kinds were skipped silently); nesting however deep is
// parsed without recursion (200 000 nested arrays crashed stream creation).
TEST_F(Presets, UnusableFilesAndEntriesAreLoggedOnceWithTheReason) {
    // The arrays are closed properly, 200000 on each side, so the text is valid JSON. The expected
    // reason is therefore the wrong type of the section and not a parse error.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const struct Case {
        std::string file;
        const char* reason;
    } cases[] = {
        {R"({"VYX": {"Device": {"Width": 128})", "Missing a comma or '}' after an object member"},
        {"", "The document is empty"},
        {"[1, 2]", "the top level is not an object"},
        {R"({"Device": {"Width": 128}})", "no object \"VYX\""},
        {R"({"VYX": 5})", "\"VYX\" is not an object"},
        {R"({"VYX": {"Device": )" + deep + "}}", "section \"Device\" skipped: not an object"},
        {R"({"VYX": {"Device": {"Width": null}}})", "\"Device\" entry \"Width\" skipped: it is null"},
        {R"({"VYX": {"TL": {"A": [1]}}})", "\"TL\" entry \"A\" skipped: it is an array"},
        {R"({"VYX": {"Interface": {"A": {}}}})", "\"Interface\" entry \"A\" skipped: it is an object"},
        {R"({"VYX": {"Device": {"Height": 4000000000}}})", "entry \"Height\" skipped: it is an integer beyond 32"},
        {R"({"VYX": {"Verify": {"TLName": "S2ITL"}, "Device": {"Width": 128}}})", "asks for the S2ITL"},
        {R"({"VYX": {"Verify": {"DeviceType": "Corvane-Vask"}, "Device": {"Width": 128}}})",
         "\"Verify\" asks for device type Corvane-Vask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        m_tree.write("work/vyxconfig.json", c.file);
        // Serial 9999 does not meet the "Corvane-Vask" rule, which the last row depends on. The
        // other rows do not look at the serial number.
        openCamera("width=64;serial=9999");
        // Two streams are made from the same file. The count below must still be 1, so the reason
        // is not logged again for the second.
        createAndClose();
        createAndClose();
        EXPECT_EQ(logCount(c.reason), 1u);
        EXPECT_EQ(reg(kWidthReg), 64u);
        EXPECT_EQ(vyxCloseDevice(m_device), 0);
    }
}

// Tests the reading of a section without a camera. Of the eleven names in "Device" seven are kept;
// null, the array, the object and 4000000000, which exceeds the 32-bit limit of 2147483647, are
// dropped.
TEST(PresetSections, ValuesByTypeDuplicatesAndShapes) {
    rapidjson::Document document;
    document.Parse(R"({"VYX": {
        "Device": {"B": true, "I": -7, "F": 2.5, "E": 1e3, "S": "text", "N": null,
                   "A": [1], "O": {}, "Big": 4000000000, "Twice": 1, "Twice": "two",
                   "Kept": 3, "Kept": null},
        "TL": 5
    }})");
    ASSERT_FALSE(document.HasParseError());
    const VYX::PresetSection section = VYX::readPresetSection(document, "Device");
    // A later duplicate wins even with another type, so "Twice" becomes text. An unusable one is
    // dropped before it can replace anything, so "Kept" stays 3. 1e3 is a floating-point number
    // although its value is whole.
    const VYX::PresetSection expected = {
        {"B", true},
        {"I", std::int32_t{-7}},
        {"F", 2.5},
        {"E", 1000.0},
        {"S", std::string("text")},
        {"Twice", std::string("two")},
        {"Kept", std::int32_t{3}},
    };
    EXPECT_EQ(section, expected);
    // A section that is not an object and a section that is absent both read as empty, so a caller
    // needs no check of its own.
    EXPECT_TRUE(VYX::readPresetSection(document, "TL").empty());
    EXPECT_TRUE(VYX::readPresetSection(document, "Interface").empty());

    rapidjson::Document noRoot;
    noRoot.Parse(R"({"Device": {"Width": 1}})");
    EXPECT_TRUE(VYX::readPresetSection(noRoot, "Device").empty());

    TempTree tree;
    // The text ends two braces early. Loading it returns a document that carries the parse error,
    // and reading a section from such a document, or from that of a missing file, gives an empty
    // section.
    const std::string broken = tree.write("broken.json", "{\"VYX\": {\"Device\": {\"W\": 1}");
    EXPECT_TRUE(VYX::loadPresetDocument(broken).HasParseError());
    EXPECT_TRUE(VYX::readPresetSection(VYX::loadPresetDocument(broken), "Device").empty());
    EXPECT_TRUE(VYX::readPresetSection(VYX::loadPresetDocument(tree.path("none.json")), "Device").empty());
}

}  // namespace

namespace {

using namespace vyx_test;

class DeviceHooks : public CameraFixture {};

// Each round sets the flag on the transport layer before the open and looks at it afterwards. The
// flag is cleared only for the vendor of the first row, and the acknowledge timeout becomes 2000
// only with the second producer.
TEST_F(DeviceHooks, OpeningAdjustsTheProducerByKindAndVendor) {
    struct Case {
        const char* cti;
        const char* vendor;
        bool interruptIntervalOff;  // transport layer flag cleared before the open
        std::int64_t ackTimeout;    // GVCPAckTimeout of the local device after the open
    } cases[] = {
        {MOCKPRODUCER_MOCKPRODUCER_CTI, "QAR Imaging", true, 500},
        {MOCKPRODUCER_MOCKPRODUCER_CTI, "Brindlemar", false, 500},
        {MOCKPRODUCER_GEVTLS2I_CTI, "Brindlemar", false, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cti) + " " + c.vendor);
        // The old guard has to go first. In a plain assignment the new guard would be constructed
        // before the old one is destroyed, and the old destructor would then run after the new
        // value was set.
        m_config.reset();
        m_config = std::make_unique<ScopedEnv>("MOCKPRODUCER_CONFIG", std::string("vendor=") + c.vendor);
        // A new folder for each round keeps the copies apart, so the discovery sees the one camera
        // of this round's producer.
        const std::string folder = "h" + std::to_string(m_copies++);
        m_producer = m_tree.copy(c.cti, folder + "/producer.cti");
        auto devices = discover(m_tree.path(folder));
        ASSERT_EQ(devices.size(), 1u);
        VYX::TransportLayerPtr tl;
        ASSERT_EQ(VYX::TLDiscovery::getInstance().getTransportLayerById(devices[0].tlID, tl), 0);
        GenApi::CBooleanPtr flag(tl->getNodeMap()->GetNode("EnableKitharaIncreasedInterruptInterval"));
        ASSERT_TRUE(flag.IsValid());
        // The flag is set by hand so that a cleared flag after the open is the work of the open
        // and not its default value.
        flag->SetValue(true);
        m_device = open(devices[0]);
        ASSERT_NE(m_device, 0u);
        // The second argument makes GenApi ignore its cache and read the value from the module
        // again.
        EXPECT_EQ(flag->GetValue(false, true), !c.interruptIntervalOff);
        std::int64_t ack = 0;
        ASSERT_EQ(vyxGetFeatureInt(m_device, "GVCPAckTimeout", &ack, VYX::VYX_LOCAL_DEVICE_MODULE), 0);
        EXPECT_EQ(ack, c.ackTimeout);
        EXPECT_EQ(vyxCloseDevice(m_device), 0);
    }
}

}  // namespace
