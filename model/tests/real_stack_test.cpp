// The model over the real library and the test producer: feature trees read
// from a loaded camera description, and the acquisition hooks around the
// library's own start and stop.
#include <gtest/gtest.h>
#include <mockproducer/control.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/Camera.h"
#include "model/BaseFeature.h"
#include "model/Feature.h"
#include "model/FeatureManager.h"
#include "model/FeatureTreeNode.h"
#include "ProducerCamera.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "vyx/vyx.h"

namespace {

using modeltest::ProducerCamera;

// The body goes between the opening tag and a port named Device. The pPort of every intReg
// register refers to that port, so a body never declares it itself. The text is pasted in as it
// is, so it has to be well-formed XML.
std::string describe(const std::string& body) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Small" VendorName="Brindlemar" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0"
    ProductGuid="2b0f6d1e-7a3c-4e58-9c21-5d4e3f2a1b01" VersionGuid="2b0f6d1e-7a3c-4e58-9c21-5d4e3f2a1b02"
    xmlns="http://www.genicam.org/GenApi/Version_1_1">
)" + body + R"(
  <Port Name="Device" NameSpace="Standard"/>
</RegisterDescription>
)";
}

// Each register takes 4 bytes, so addresses have to lie at least 4 apart: kTree uses 0x0300,
// 0x0304, 0x0308 and 0x030C, and cameraWithModes adds 0x0310. Two registers sharing an address
// would overwrite each other's values.
std::string intReg(const char* name, const char* address) {
    return std::string("<IntReg Name=\"") + name + "\"><Address>" + address +
           "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
           "<Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>";
}

// Root
//   CatA: Shared, Mode (On, Secret invisible, Gone unavailable, Off)
//   CatB: Shared again, Other
//   CatOff (unavailable): Inside
const std::string kTree =
    describe(R"(
  <Category Name="Root"><pFeature>CatA</pFeature><pFeature>CatB</pFeature><pFeature>CatOff</pFeature></Category>
  <Category Name="CatA"><pFeature>Shared</pFeature><pFeature>Mode</pFeature></Category>
  <Category Name="CatB"><pFeature>Shared</pFeature><pFeature>Other</pFeature></Category>
  <Category Name="CatOff"><pIsAvailable>Zero</pIsAvailable><pFeature>Inside</pFeature></Category>
  <Integer Name="Zero"><Value>0</Value></Integer>
  <Integer Name="Shared"><pValue>SharedReg</pValue></Integer>
  <Integer Name="Other"><pValue>OtherReg</pValue></Integer>
  <Integer Name="Inside"><pValue>InsideReg</pValue></Integer>
  <Enumeration Name="Mode">
    <EnumEntry Name="On"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Secret"><Visibility>Invisible</Visibility><Value>2</Value></EnumEntry>
    <EnumEntry Name="Gone"><pIsAvailable>Zero</pIsAvailable><Value>3</Value></EnumEntry>
    <EnumEntry Name="Off"><Value>0</Value></EnumEntry>
    <pValue>ModeReg</pValue>
  </Enumeration>
)" + intReg("SharedReg", "0x0300") +
             intReg("OtherReg", "0x0304") + intReg("InsideReg", "0x0308") + intReg("ModeReg", "0x030C"));

// Keeps the order of the list, so a comparison with the result checks the reading order as well as
// the names.
std::vector<std::string> namesOf(const std::vector<std::shared_ptr<VYX::Feature>>& features) {
    std::vector<std::string> out;
    for (const auto& f : features) {
        std::string name;
        f->getName(name);
        out.push_back(name);
    }
    return out;
}

// Dereferences the node and its feature unchecked, so callers assert the number of children before
// they index into them.
std::string nameOf(const std::shared_ptr<VYX::FeatureTreeNode>& node) {
    std::string name;
    node->feature->getName(name);
    return name;
}

// The description is loaded after the device is opened and before the manager reads, so the
// features come from kTree. The same tree then serves for reading order, availability, entry lists
// and writes to registers.
TEST_F(ProducerCamera, ReadsALoadedTreeOnceEachWithAvailabilityAndEntries) {
    vyxHandle handle = 0;
    ASSERT_EQ(vyxOpenDevice(device.deviceID, device.interfaceID, &handle, 500, 4), 0);
    loadDescription(handle, kTree);

    VYX::FeatureManager manager;
    manager.readAllFeatures(handle, VYX::VYX_DEVICE_MODULE);
    // The library walks every reading child, so registers, the availability
    // node and enumeration entries are part of the tree; the entry list holds
    // unavailable entries too. Shared is read once, under CatA.
    EXPECT_EQ(namesOf(manager.getFeatures()),
              (std::vector<std::string>{"Root", "CatA", "Shared", "SharedReg", "Mode", "ModeReg", "EnumEntry_Mode_On",
                                        "EnumEntry_Mode_Secret", "EnumEntry_Mode_Gone", "EnumEntry_Mode_Off", "CatB",
                                        "Other", "OtherReg", "CatOff", "Zero", "Inside", "InsideReg"}));

    auto root = manager.getFeatureTree();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->children.size(), 3u);
    // CatB lists Shared and Other, but Shared already has its node under CatA, so a single child
    // remains here. A second node for Shared would make the size 2.
    const auto& catB = root->children[1]->children;
    ASSERT_EQ(catB.size(), 1u);
    EXPECT_EQ(nameOf(catB[0]), "Other");
    // The link to the parent is weak and must be locked first. Comparing the pointers shows that
    // Shared points back to the very node of CatA, not to an equal copy.
    EXPECT_EQ(root->children[0]->children[0]->parent.lock(), root->children[0]);

    // Gives -1 when the name is not found or the feature is no BaseFeature, so the expectation
    // fails with a readable value instead of dereferencing null.
    auto stored = [&](const char* name) {
        auto base = std::dynamic_pointer_cast<VYX::BaseFeature>(manager.getFeature(name));
        return base ? static_cast<std::int64_t>(base->storedParameter().accessMode) : -1;
    };
    // Inside has no availability condition of its own. Its category CatOff has one, bound to Zero
    // with the value 0, and the expected mode shows that it carries over to the child.
    EXPECT_EQ(stored("Inside"), VYX_ACCESS_NOT_AVAILABLE);
    EXPECT_EQ(stored("Shared"), VYX_ACCESS_READ_WRITE);
    // Starts as true so that the false expected below can only come from the call.
    bool available = true;
    EXPECT_EQ(manager.getFeature("CatOff")->isAvailable(&available), 0);
    EXPECT_FALSE(available);

    // The flag decides about invisible entries: Secret is missing with false and present with
    // true. Gone is unavailable and missing from both lists. The order is that of the description,
    // not of the values, so On (1) comes before Off (0).
    auto mode = manager.getFeature("Mode");
    std::vector<std::string> shown, all;
    EXPECT_EQ(mode->getEnumEntrySymbolics(shown, false), 0);
    EXPECT_EQ(mode->getEnumEntrySymbolics(all, true), 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"On", "Off"}));
    // The library counts only available entries: an unavailable one is never listed.
    EXPECT_EQ(all, (std::vector<std::string>{"On", "Secret", "Off"}));
    // The one variable serves both calls: Gone has to turn it from true to false, and Secret back
    // to true, so a call that writes nothing fails in either place.
    bool entryAvailable = true;
    mode->isEnumEntryAvailable("Gone", &entryAvailable);
    EXPECT_FALSE(entryAvailable);
    mode->isEnumEntryAvailable("Secret", &entryAvailable);
    EXPECT_TRUE(entryAvailable);

    // Values go through to the camera's registers.
    EXPECT_EQ(mode->setString("On"), 0);
    // Written through the feature and read back by name through the manager, so both ways must end
    // at the same register. The variable starts at 0, so 77 cannot be left over from its initial
    // value.
    EXPECT_EQ(manager.getFeature("Shared")->setInt(std::int64_t{77}), 0);
    std::int64_t shared = 0;
    manager.getInt("Shared", &shared);
    EXPECT_EQ(shared, 77);
    std::string modeText;
    manager.getString("Mode", modeText);
    EXPECT_EQ(modeText, "On");
    EXPECT_EQ(vyxCloseDevice(handle), 0);
}

// Hooks and the library calls that matter, in one list.
std::vector<std::string>* g_calls = nullptr;
// Does nothing while g_calls is null, so the hooks and wrapped calls can run outside a recorded
// case.
void note(const std::string& call) {
    if (g_calls != nullptr) g_calls->push_back(call);
}

// Starts with the library's own table and replaces four entries, leaving the rest untouched. Each
// wrapper notes its call before forwarding it, so the list shows the order in which calls begin,
// even if one of them fails. Forwarding goes to libraryVyxCalls() and not to the table in use,
// where a wrapper would call itself again.
VYX::VyxCalls recordingCalls() {
    VYX::VyxCalls c = VYX::libraryVyxCalls();
    c.setFeatureString = [](vyxHandle h, const char* name, const char* value, vyxModuleLevel level) {
        note(std::string("setString ") + name + " " + value);
        return VYX::libraryVyxCalls().setFeatureString(h, name, value, level);
    };
    c.checkAndReallocBuffers = [](vyxHandle h) {
        note("realloc");
        return VYX::libraryVyxCalls().checkAndReallocBuffers(h);
    };
    c.startAcquisition = [](vyxHandle h, std::uint32_t frames) {
        // The count is unsigned. The cast shows 0xFFFFFFFF, the count of a start without a frame
        // limit, as "start -1", while a single frame gives "start 1".
        note("start " + std::to_string(static_cast<std::int32_t>(frames)));
        return VYX::libraryVyxCalls().startAcquisition(h, frames);
    };
    c.stopAcquisition = [](vyxHandle h) {
        note("stop");
        return VYX::libraryVyxCalls().stopAcquisition(h);
    };
    return c;
}

// Notes each hook in the same list as the library calls, which makes their order relative to each
// other testable. The using declarations at the end let the test call the start with its snap flag
// and ask whether a snap is running.
class HookCamera : public VYX::Camera {
public:
    using VYX::Camera::Camera;
    // Returns no stream object, which is why the test creates its stream directly through the
    // library.
    std::shared_ptr<VYX::DataStreamInterface> createDataStream(std::uint32_t) override { return {}; }
    void prepareAcquisition() override {
        note("prepare");
        VYX::Camera::prepareAcquisition();
    }
    // The text differs by the flag, so the list also proves which kind of acquisition the camera
    // believes it is stopping.
    void beforeStop(bool wasSnap) override { note(wasSnap ? "beforeStop snap" : "beforeStop"); }
    void onAcquisitionStopping() override { note("stopping"); }
    void onAcquisitionStopped() override { note("stopped"); }
    void onAcquisitionStarted() override { note("started"); }
    using VYX::Camera::internalStartAcquisition;
    using VYX::Camera::isSnapRunning;
};

// The producer's own camera with an AcquisitionMode added to its acquisition controls.
std::string cameraWithModes(bool singleFrame) {
    // When the file cannot be read, the text stays empty, the anchor below is not found, and
    // insert throws std::out_of_range instead of giving a description without the mode.
    std::ifstream in(MODEL_PRODUCER_CAMERA_XML);
    std::stringstream text;
    text << in.rdbuf();
    std::string xml = text.str();
    // The producer fills these in when it starts; the file buffer is 256 bytes by default.
    for (auto [token, value] : {std::pair<std::string, std::string>{"@ENDIAN@", "LittleEndian"},
                                {"@FILEBUF_LENGTH@", "256"},
                                {"@FILE_ENTRIES@\n", ""}}) {
        // Searches from the start after each replacement and ends because no value contains its
        // own token. The token for the file entries includes its line break, so that line vanishes
        // completely.
        for (auto at = xml.find(token); at != std::string::npos; at = xml.find(token)) {
            xml.replace(at, token.size(), value);
        }
    }
    const std::string anchor = "<pFeature>AcquisitionStart</pFeature>";
    // Places the reference directly before AcquisitionStart, in the same category, so reading that
    // category also reaches the added mode.
    xml.insert(xml.find(anchor), "<pFeature>AcquisitionMode</pFeature>\n    ");
    std::string mode = R"(
  <Enumeration Name="AcquisitionMode" NameSpace="Standard">
    <EnumEntry Name="Continuous" NameSpace="Standard"><Value>0</Value></EnumEntry>)";
    // Without this entry the mode feature still exists but offers just Continuous, which is the
    // camera on which a snap has to be done without SingleFrame.
    if (singleFrame) mode += R"(<EnumEntry Name="SingleFrame" NameSpace="Standard"><Value>1</Value></EnumEntry>)";
    mode += "<pValue>AcquisitionModeReg</pValue></Enumeration>\n  " + intReg("AcquisitionModeReg", "0x0310") + "\n";
    // Inserts before the last closing tag, so the new nodes stay inside the root element.
    xml.insert(xml.rfind("</RegisterDescription>"), mode);
    return xml;
}

// Each case opens the camera afresh, with the mode register preset. A start writes the mode only
// if it differs from the one wanted: a snap with the register at 0 sets SingleFrame first, while
// one with the register already at 1 goes straight to prepare.
TEST_F(ProducerCamera, StartAndStopHooksAroundTheLibraryWithAndWithoutSingleFrame) {
    const struct {
        bool singleFrame;
        bool snap;
        std::uint32_t modeBefore;  // 1: the camera was left in SingleFrame
        std::vector<std::string> startCalls;
        std::uint32_t modeRegister;
        // True just for a snap on a camera without SingleFrame: it starts with -1 like a
        // continuous acquisition, and isSnapRunning reports it. With SingleFrame the camera is
        // started for 1 frame and isSnapRunning stays false.
        bool softwareSnap;
    } cases[] = {
        {true, false, 0, {"prepare", "realloc", "start -1", "started"}, 0, false},
        {true,
         false,
         1,
         {"setString AcquisitionMode Continuous", "prepare", "realloc", "start -1", "started"},
         0,
         false},
        {true,
         true,
         0,
         {"setString AcquisitionMode SingleFrame", "prepare", "realloc", "start 1", "started"},
         1,
         false},
        {true, true, 1, {"prepare", "realloc", "start 1", "started"}, 1, false},
        {false, false, 0, {"prepare", "realloc", "start -1", "started"}, 0, false},
        {false, true, 0, {"prepare", "realloc", "start -1", "started"}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "singleFrame " << c.singleFrame << " snap " << c.snap << " mode before "
                                        << c.modeBefore);
        std::vector<std::string> calls;
        g_calls = &calls;
        // Declared after the list and before the camera, so the camera is destroyed first, while
        // the recording table is still in place, and the list goes last.
        VYX::ScopedVyxCalls recording(recordingCalls());
        HookCamera camera(device);
        ASSERT_NO_THROW(camera.open(4, 500));
        // The producer keeps its registers across cases.
        setCameraRegister(0x0310, c.modeBefore);
        loadDescription(camera.nativeHandle(), cameraWithModes(c.singleFrame));
        auto manager = std::dynamic_pointer_cast<VYX::FeatureManager>(camera.getFeatureManager());
        ASSERT_TRUE(manager);
        // The description was replaced after opening, so the features are read again; the
        // assertion below makes sure that the added mode is among them.
        manager->readAllFeatures(camera.nativeHandle(), VYX::VYX_DEVICE_MODULE);
        ASSERT_TRUE(manager->getFeature("AcquisitionMode"));

        vyxHandle stream = 0;
        ASSERT_EQ(vyxCreateDataStream(camera.nativeHandle(), 0, &stream, 4, 0), 0);

        // Drops what opening and reading have noted, so the comparison covers the start alone.
        calls.clear();
        ASSERT_NO_THROW(camera.internalStartAcquisition(c.snap));
        EXPECT_EQ(calls, c.startCalls);
        EXPECT_TRUE(camera.isAcquisitionRunning());
        EXPECT_EQ(camera.isSnapRunning(), c.softwareSnap);
        EXPECT_EQ(cameraRegister(0x0310), c.modeRegister);
        std::int64_t locked = 0;
        // Asks the library directly rather than the manager, so the lock is seen as the camera
        // holds it. It must be 1 while images are acquired and 0 again after the stop.
        EXPECT_EQ(vyxGetFeatureInt(camera.nativeHandle(), "TLParamsLocked", &locked, VYX::VYX_DEVICE_MODULE), 0);
        EXPECT_EQ(locked, 1);

        calls.clear();
        camera.stopAcquisition();
        // beforeStop has to come while the library is still acquiring, and the other two hooks
        // after its stop has been called.
        EXPECT_EQ(calls, (std::vector<std::string>{c.softwareSnap ? "beforeStop snap" : "beforeStop", "stop",
                                                   "stopping", "stopped"}));
        EXPECT_FALSE(camera.isAcquisitionRunning());
        EXPECT_EQ(vyxGetFeatureInt(camera.nativeHandle(), "TLParamsLocked", &locked, VYX::VYX_DEVICE_MODULE), 0);
        EXPECT_EQ(locked, 0);
        EXPECT_EQ(vyxCloseDataStream(stream), 0);
        EXPECT_NO_THROW(camera.close());
        // Reset while the list still exists, so nothing noted by the destructors at the end of the
        // round, or by later tests, is written to it.
        g_calls = nullptr;
    }
}

}  // namespace
