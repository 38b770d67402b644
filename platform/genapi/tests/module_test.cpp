// A GenTL module's own description: constants, imposed access modes, a
// selector whose range and availability follow a register, a port named
// "DevicePort".
#include "support.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace GenApi;

namespace {

// Runs the module.xml description against an in-memory port whose port node is called DevicePort,
// so the fixture has to connect by that name. SetUp fills the vendor text, the address and two
// stream names but leaves the stream count at 0x1200 alone. The tests then raise that count
// themselves and watch the selector, its range and the selected text follow it.
class ModuleMap : public ::testing::Test {
protected:
    void SetUp() override {
        map = genapi_test::makeMap(genapi_test::readFixture("module.xml"));
        ASSERT_FALSE(map->Connect(&port)) << "there is no port named Device";
        ASSERT_TRUE(map->Connect(&port, "DevicePort"));
        const char vendor[] = "QAR_MONDEL";
        port.Write(vendor, 0x1000, sizeof vendor);
        port.setU32(0x1100, 0x0A00A8C0);  // 192.168.0.10 as stored little-endian
        // Nine bytes are the eight characters of the text and its terminating zero.
        port.Write("stream-0", 0x2000, 9);
        port.Write("stream-1", 0x2100, 9);
    }
    genapi_test::MemoryPort port{0x3000};
    std::unique_ptr<INodeMap> map;
};

TEST_F(ModuleMap, ConstantsAndImposedAccess) {
    EXPECT_EQ(CStringPtr(map->GetNode("DeviceVendorName"))->GetValue(), "QAR_MONDEL");
    CEnumerationPtr type = map->GetNode("DeviceType");
    EXPECT_EQ(type->GetAccessMode(), RO);
    EXPECT_EQ(type->ToString(), "GigEVision");
    // Refused for the access mode: the enumeration is read-only, so the text never gets to select
    // an entry.
    EXPECT_THROW(type->FromString("CameraLink"), GenICam::AccessException);
    EXPECT_EQ(map->GetNode("Root")->GetAccessMode(), RO);
    EXPECT_EQ(map->GetNode("DevicePort")->GetAccessMode(), RW);
    CIntegerPtr ip = map->GetNode("GevDeviceIPAddress");
    EXPECT_EQ(ip->GetValue(), 0x0A00A8C0);
    EXPECT_EQ(ip->GetRepresentation(), IPV4Address);
    CIntegerPtr timeout = map->GetNode("Timeout");
    EXPECT_EQ(timeout->GetMax(), 0xFFFFFFFF);
    EXPECT_EQ(timeout->GetInc(), 50);
    timeout->SetValue(1000);
    // With an increment of 50 and 1000 accepted, 1020 lies between the allowed steps 1000 and
    // 1050. The value must stay at 1000 afterwards.
    EXPECT_THROW(timeout->SetValue(1020), GenICam::OutOfRangeException);
    EXPECT_EQ(timeout->GetValue(), 1000);
}

TEST_F(ModuleMap, SelectorRangeAndAvailabilityFollowTheRegister) {
    CIntegerPtr selector = map->GetNode("StreamSelector");
    CStringPtr id = map->GetNode("StreamID");
    // SetUp writes no stream count, so both the selector and the text it selects start out
    // unavailable, and reading the text throws.
    EXPECT_EQ(selector->GetAccessMode(), NA) << "no streams yet";
    EXPECT_EQ(id->GetAccessMode(), NA);
    EXPECT_THROW(id->GetValue(), GenICam::AccessException);

    port.setU32(0x1200, 2);
    // setU32 goes past the map, so the test announces the new count by invalidating the register
    // node.
    map->GetNode("NrStreamsReg")->InvalidateNode();
    EXPECT_EQ(selector->GetAccessMode(), RW);
    // The highest index is the count less one: two streams give 0 and 1, so 2 is refused below.
    EXPECT_EQ(selector->GetMax(), 1);
    EXPECT_EQ(id->GetValue(), "stream-0");
    selector->SetValue(1);
    // The same node now reads the text stored at 0x2100 instead of 0x2000.
    EXPECT_EQ(id->GetValue(), "stream-1");
    EXPECT_THROW(selector->SetValue(2), GenICam::OutOfRangeException);
    EXPECT_EQ(id->GetMaxLength(), 256);
}

TEST_F(ModuleMap, EveryFeatureReadsThroughThePort) {
    // A count of zero would leave the selector and StreamID unavailable, and the loop would skip
    // them as unreadable.
    port.setU32(0x1200, 1);
    NodeList_t nodes;
    map->GetNodes(nodes);
    for (INode* n : nodes) {
        if (!n->IsFeature() || !IsReadable(n)) continue;
        SCOPED_TRACE(n->GetName());
        CValuePtr v = n;
        // The pointer is empty for a node without a value interface, so it is tested before use;
        // categories are left out of the text check.
        if (v && n->GetPrincipalInterfaceType() != intfICategory) {
            EXPECT_NO_THROW(v->ToString());
        }
    }
}

}  // namespace
