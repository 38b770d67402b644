// Access modes and what a node tells about itself: display texts, properties, children, categories
// and when reads reach the port.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kinds_map.h"
#include "support.h"

using namespace GenApi;
using genapi_test::KindsMap;
using genapi_test::MemoryPort;

namespace {

// Checks what a node reports about itself and what it then permits: the access mode must match
// whether a read or write succeeds, and it must follow locks, availability, imposed modes and port
// changes. Further tests compare names, properties and links between nodes with the fixture. The
// last one counts port reads to tell a cached answer from one fetched from the device. Most tests
// share the KindsMap fixture, while the availability test builds a small description of its own.
TEST_F(KindsMap, AccessModes) {
    struct Case {
        const char* name;
        EAccessMode mode;
    };
    const Case cases[] = {
        {"Width", RW},          {"ReadOnlyValue", RO},
        {"WriteOnlyValue", WO}, {"NotImplemented", NI},
        {"NotAvailable", NA},   {"PayloadSize", RO},
        {"Analog", RO},         {"Device", RW},
        {"PacketSize", RW},     {"EnumEntry_PixelFormat_Mono8", RO},
    };
    for (const Case& c : cases) EXPECT_EQ(node(c.name)->GetAccessMode(), c.mode) << c.name;

    // The refusal must hold with range checking on and off, because passing false as the second
    // argument drops only the range check.
    EXPECT_THROW(CIntegerPtr(map->GetNode("ReadOnlyValue"))->SetValue(1), GenICam::AccessException);
    EXPECT_THROW(CIntegerPtr(map->GetNode("ReadOnlyValue"))->SetValue(1, false), GenICam::AccessException)
        << "Verify off skips range checks, never the access check";
    // The register still holds zero after both refused writes.
    EXPECT_EQ(port.u32(0x708), 0u);
    EXPECT_THROW(CIntegerPtr(map->GetNode("WriteOnlyValue"))->GetValue(), GenICam::AccessException);
    EXPECT_THROW(CIntegerPtr(map->GetNode("NotAvailable"))->GetValue(), GenICam::AccessException);

    // Locking turns read-write into read-only.
    CIntegerPtr packet = map->GetNode("PacketSize");
    // Stored while the node is unlocked, so that the read after the refused 9000 can show the old
    // value survived.
    packet->SetValue(1500);
    CIntegerPtr(map->GetNode("TLParamsLocked"))->SetValue(1);
    EXPECT_EQ(packet->GetAccessMode(), RO);
    EXPECT_THROW(packet->SetValue(9000), GenICam::AccessException);
    EXPECT_EQ(packet->GetValue(), 1500);
    // Releasing the lock is enough to get RW back: the mode is derived from the current value of
    // the lock, not latched.
    CIntegerPtr(map->GetNode("TLParamsLocked"))->SetValue(0);
    EXPECT_EQ(packet->GetAccessMode(), RW);

    // An imposed RO narrows a node that reported RW above. It comes last because it stays in force
    // on this map; other tests get their own map from SetUp.
    node("Width")->ImposeAccessMode(RO);
    EXPECT_EQ(node("Width")->GetAccessMode(), RO);
}

// An access mode asked again follows whatever it depends on at once: a value
// written through the map, a register the camera changed behind its back
// (with and without the register cache), an imposed mode and a new port.
TEST(AccessModes, FollowTheirInputsAtOnce) {
    // Two pairs to compare: ByValue depends on Gate, a value the map itself holds, while
    // ByRegister depends on GateReg, which has to be read from address 0x40 of the port. Only the
    // first kind of change passes through the map.
    auto map = genapi_test::makeMap(genapi_test::wrapNodes(
        "<Integer Name=\"Gate\"><Value>1</Value></Integer>"
        "<IntReg Name=\"GateReg\"><Address>0x40</Address><Length>4</Length><AccessMode>RO</AccessMode>"
        "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>"
        "<Integer Name=\"ByValue\"><pIsAvailable>Gate</pIsAvailable><Value>5</Value></Integer>"
        "<Integer Name=\"ByRegister\"><pIsAvailable>GateReg</pIsAvailable><Value>6</Value></Integer>"));
    MemoryPort port;
    ASSERT_TRUE(map->Connect(&port));
    INode* byValue = map->GetNode("ByValue");
    INode* byRegister = map->GetNode("ByRegister");
    CIntegerPtr gate = map->GetNode("Gate");

    EXPECT_EQ(byValue->GetAccessMode(), RW);
    // Asked a second time so that, if the node remembers its answer, the change of Gate below has
    // to displace it.
    EXPECT_EQ(byValue->GetAccessMode(), RW);
    gate->SetValue(0);
    // No invalidation call is needed here, since the write to Gate went through the map.
    EXPECT_EQ(byValue->GetAccessMode(), NA);
    EXPECT_THROW(CIntegerPtr(byValue)->GetValue(), GenICam::AccessException);
    gate->SetValue(1);
    EXPECT_EQ(CIntegerPtr(byValue)->GetValue(), 5);

    // The same sequence runs in both cache settings, because an availability register must not be
    // answered from a stale cached value in either.
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "register cache on" : "register cache off");
        map->SetRegisterCacheEnabled(cached);
        port.setU32(0x40, 1);
        // The pass starts with nothing remembered, so the later change to 0 is the one thing the
        // map is not told about. Without it, the second pass could begin with the 0 left by the
        // first.
        map->InvalidateNodes();
        EXPECT_EQ(byRegister->GetAccessMode(), RW);
        EXPECT_EQ(CIntegerPtr(byRegister)->GetValue(), 6);
        port.setU32(0x40, 0);  // the camera's doing, unannounced
        // Nothing announced the 0, so NA can be right only if GateReg was read from the port
        // again.
        EXPECT_EQ(byRegister->GetAccessMode(), NA);
        EXPECT_THROW(CIntegerPtr(byRegister)->GetValue(), GenICam::AccessException);
    }

    // Gate is 1 at this point, which would give RW; the imposed mode wins.
    byValue->ImposeAccessMode(RO);
    EXPECT_EQ(byValue->GetAccessMode(), RO);
    MemoryPort other;
    // The first port still holds 0 at this address, so RW below shows that the map now reads from
    // the new port.
    other.setU32(0x40, 1);
    map->SetRegisterCacheEnabled(false);
    ASSERT_TRUE(map->Connect(&other));
    EXPECT_EQ(byRegister->GetAccessMode(), RW);
}

TEST_F(KindsMap, NodeDescriptionAndProperties) {
    INode* width = node("Width");
    EXPECT_EQ(width->GetName(), "Width");
    // Passing true puts the name space in front of the name; Width is in Std and WidthReg in Cust.
    EXPECT_EQ(width->GetName(true), "Std::Width");
    EXPECT_EQ(node("WidthReg")->GetName(true), "Cust::WidthReg");
    EXPECT_EQ(width->GetDisplayName(), "Image Width");
    // WidthReg answers with its plain node name, where Width has a separate display text.
    EXPECT_EQ(node("WidthReg")->GetDisplayName(), "WidthReg");
    EXPECT_EQ(width->GetToolTip(), "Width of the image");
    EXPECT_EQ(width->GetDescription(), "Width of the image in pixels.");
    EXPECT_EQ(width->GetVisibility(), Beginner);
    EXPECT_EQ(node("Height")->GetVisibility(), Expert);
    EXPECT_EQ(node("WidthReg")->GetVisibility(), Invisible);
    EXPECT_EQ(width->GetDeviceName(), "Device");

    gcstring value, attribute;
    EXPECT_TRUE(width->GetProperty("Unit", value, attribute));
    EXPECT_EQ(value, "px");
    EXPECT_TRUE(width->GetProperty("Representation", value, attribute));
    EXPECT_EQ(value, "Linear");
    // A property the node does not state gives false rather than a default value, so a caller can
    // tell the two apart.
    EXPECT_FALSE(width->GetProperty("DisplayNotation", value, attribute)) << "absent stays absent";
    EXPECT_FALSE(width->GetProperty("DisplayPrecision", value, attribute));
    gcstring_vector props;
    // The list of names must agree with GetProperty: Unit is found in both, DisplayNotation in
    // neither.
    width->GetPropertyNames(props);
    EXPECT_NE(std::find(props.begin(), props.end(), "Unit"), props.end());
    EXPECT_EQ(std::find(props.begin(), props.end(), "DisplayNotation"), props.end());

    EXPECT_TRUE(width->IsFeature());
    EXPECT_TRUE(node("Root")->IsFeature());
    // Being in the map does not make a node a feature: the register behind Width and the lock are
    // reachable by name, yet answer false.
    EXPECT_FALSE(node("WidthReg")->IsFeature());
    EXPECT_FALSE(node("TLParamsLocked")->IsFeature());
}

TEST_F(KindsMap, ChildrenAndCategoryFeatures) {
    // One list serves several calls and is compared whole each time, so GetChildren and GetParents
    // must replace its contents rather than append.
    NodeList_t children;
    node("Width")->GetChildren(children, ctReadingChildren);
    EXPECT_EQ(names(children), std::vector<std::string>{"WidthReg"});
    node("PixelFormat")->GetChildren(children, ctReadingChildren);
    EXPECT_EQ(names(children), std::vector<std::string>{"PixelFormatReg"}) << "entries are not reading children";
    // For a category the reading children are its listed features, and their order matters in this
    // comparison.
    node("Analog")->GetChildren(children, ctReadingChildren);
    EXPECT_EQ(names(children),
              (std::vector<std::string>{"GainSelector", "Gain", "ExposureTime", "FrameRate", "Temperature"}));
    FeatureList_t features;
    CCategoryPtr(map->GetNode("Root"))->GetFeatures(features);
    EXPECT_EQ(names(features), (std::vector<std::string>{"ImageFormat", "Analog", "Acquisition", "Transport"}));
    // The link seen from the other end: Width reads WidthReg, so WidthReg has Width as its parent.
    node("WidthReg")->GetParents(children);
    EXPECT_EQ(names(children), std::vector<std::string>{"Width"});
}

TEST_F(KindsMap, ReadsReachThePortUnlessTheCacheIsAskedFor) {
    CIntegerPtr width = map->GetNode("Width");
    // Read once before counting, so the two counted reads cannot include work done only on a first
    // access.
    width->GetValue();
    int before = port.reads;
    width->GetValue();
    width->GetValue();
    // Each GetValue costs exactly one port read while the cache is off.
    EXPECT_EQ(port.reads, before + 2) << "register cache off by default";

    map->SetRegisterCacheEnabled(true);
    // Fills the cache; the count is taken afterwards, so the next read must add nothing to it.
    width->GetValue();
    before = port.reads;
    EXPECT_EQ(width->GetValue(), 640);
    EXPECT_EQ(port.reads, before) << "answered from the cache";
    port.setU32(0x100, 800);  // changed behind the map's back
    // The first argument leaves Verify off and the second asks to ignore the cache, so the answer
    // is the port's 800 and not the remembered 640.
    EXPECT_EQ(width->GetValue(false, true), 800) << "IgnoreCache reaches the device";
    EXPECT_EQ(port.reads, before + 1);
}

}  // namespace
