// Each built-in register description, fetched through its module's port the way a
// consumer does (URL, then the description's address and size), parses as a node map,
// and every feature in it reads through the same port.
#include <gtest/gtest.h>

#include <genapi/GenApi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "LXResources.h"
#include "fake_modules.h"

using namespace GenTL;

namespace {

// The module's port as a node map sees it; a failed register access throws.
class ModulePort : public GenApi::IPort {
public:
    // Only a reference is kept, so the module must outlive the port and the node map that uses it.
    explicit ModulePort(LXGenTLModuleBase& module) : m_module(module) {}
    // The port itself restricts nothing; limits come from the description's nodes and from the
    // module's answer to each access.
    GenApi::EAccessMode GetAccessMode() const override { return GenApi::RW; }
    // The node map expects all bytes or an exception, while the module answers with a code. The
    // size written back is not compared with the length, since a text register may deliver less
    // than the node asks for: "nic0" takes 5 bytes.
    void Read(void* buffer, int64_t address, int64_t length) override {
        size_t size = static_cast<size_t>(length);
        const GC_ERROR r = m_module.ReadPort(static_cast<uint64_t>(address), buffer, &size);
        if (r != GC_ERR_SUCCESS)
            throw GenICam::RuntimeException("read of 0x" + hex(address) + " failed: " + std::to_string(r));
    }
    // A refused write surfaces as an exception out of the SetValue or Execute call that caused it,
    // so a test cannot overlook it.
    void Write(const void* buffer, int64_t address, int64_t length) override {
        size_t size = static_cast<size_t>(length);
        const GC_ERROR r = m_module.WritePort(static_cast<uint64_t>(address), buffer, &size);
        if (r != GC_ERR_SUCCESS)
            throw GenICam::RuntimeException("write of 0x" + hex(address) + " failed: " + std::to_string(r));
    }

private:
    // The cast gives %llx the exact type it requires; address 0x50510 becomes "50510", and the
    // caller adds the prefix.
    static std::string hex(int64_t v) {
        char text[32];
        std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
        return text;
    }
    LXGenTLModuleBase& m_module;
};

// The description behind the module's one "local:" URL.
std::string fetchDescription(LXGenTLModuleBase& module) {
    // The first call, without a buffer, only asks for the size. EXPECT is used throughout because
    // the ASSERT macros return without a value and so cannot stand in a function that returns a
    // string.
    size_t size = 0;
    EXPECT_EQ(module.GetPortURL(nullptr, &size), GC_ERR_SUCCESS);
    std::string url(size, '\0');
    EXPECT_EQ(module.GetPortURL(url.data(), &size), GC_ERR_SUCCESS);
    // The reported size counts the closing zero bytes as well, so the string is cut at the first
    // of them before it is split.
    url.resize(strlen(url.c_str()));
    // local:<file>;<address hex>;<size hex>
    const size_t first = url.find(';');
    const size_t second = url.find(';', first + 1);
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(url.rfind("local:", 0), 0u) << url;
    EXPECT_NE(second, std::string::npos) << url;
    // In "local:LXGenTLGev_TL.xml;10000;1A2B" the semicolons are at 23 and 29, so five characters
    // from 24 give 0x10000 and the rest gives 0x1A2B, or 6699 bytes. Both numbers are hexadecimal
    // without a prefix, hence the explicit base.
    const uint64_t address = std::strtoull(url.substr(first + 1, second - first - 1).c_str(), nullptr, 16);
    const size_t length = std::strtoull(url.substr(second + 1).c_str(), nullptr, 16);
    EXPECT_EQ(address, 0x10000u);
    std::string xml(length, '\0');
    size_t readSize = length;
    EXPECT_EQ(module.ReadPort(address, xml.data(), &readSize), GC_ERR_SUCCESS);
    return xml;
}

// What each feature reads: a number (integers, enumerations as their value, booleans,
// commands as done) or a text.
struct Expect {
    // Compared only while text is null; the rows with a text put an unused 0 here.
    int64_t number;
    const char* text = nullptr;
};
using Expected = std::map<std::string, Expect>;

// Numeric kinds store through the pointer and return an empty text, while a string leaves the
// number alone. A node of another kind is recorded as a failure, so a new kind of feature in a
// description needs a case here.
std::string readFeature(GenApi::INode* node, int64_t* number) {
    switch (node->GetPrincipalInterfaceType()) {
        case GenApi::intfIInteger: *number = GenApi::CIntegerPtr(node)->GetValue(); return {};
        // The numeric value is taken, not the symbolic name, so the tables list enumerations as
        // plain numbers.
        case GenApi::intfIEnumeration: *number = GenApi::CEnumerationPtr(node)->GetIntValue(); return {};
        case GenApi::intfIBoolean: *number = GenApi::CBooleanPtr(node)->GetValue() ? 1 : 0; return {};
        // Asking whether the command is done reads its register without executing it. The update
        // commands therefore expect 1: no update is pending.
        case GenApi::intfICommand: *number = GenApi::CCommandPtr(node)->IsDone() ? 1 : 0; return {};
        case GenApi::intfIString: return GenApi::CStringPtr(node)->GetValue();
        default: ADD_FAILURE() << node->GetName() << " has an unexpected type"; return {};
    }
}

// Compares in both directions: each feature found must have an expected value, and each expected
// name must turn up as a feature. Adding or removing a feature in a description therefore requires
// a change in the matching table.
void expectEveryFeature(LXGenTLModuleBase& module, const char* portName, const Expected& expected) {
    const std::string xml = fetchDescription(module);
    ASSERT_FALSE(xml.empty());
    GenApi::CNodeMapFactory factory(xml);
    std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap());
    ModulePort port(module);
    // The name has to be that of the port node in the description. Without this connection no
    // register could be read, so the function stops here.
    ASSERT_TRUE(map->Connect(&port, portName));

    GenApi::NodeList_t nodes;
    map->GetNodes(nodes);
    std::set<std::string> seen;
    for (GenApi::INode* node : nodes) {
        // Nodes that only support a feature, such as its registers, are not features themselves.
        // Categories are, but they have no value to read.
        if (!node->IsFeature() || node->GetPrincipalInterfaceType() == GenApi::intfICategory) continue;
        const std::string name = node->GetName();
        SCOPED_TRACE(name);
        seen.insert(name);
        const auto it = expected.find(name);
        if (it == expected.end()) {
            ADD_FAILURE() << "feature without an expected value";
            // Going on with the next node reports all the missing entries in one run.
            continue;
        }
        // Some features are available only while the module has an entry to select, so callers
        // give the fake an interface or a device first.
        EXPECT_TRUE(GenApi::IsReadable(node->GetAccessMode()));
        int64_t number = 0;
        std::string text;
        // A refused register arrives here as the exception thrown by ModulePort and fails only
        // this feature, not the whole walk.
        try {
            text = readFeature(node, &number);
        } catch (const GenICam::GenericException& e) {
            ADD_FAILURE() << "read failed: " << e.what();
            continue;
        }
        if (it->second.text != nullptr)
            EXPECT_EQ(text, it->second.text);
        else
            EXPECT_EQ(number, it->second.number);
    }
    // Catches names in the table that the description has lost or spells differently, which the
    // loop above cannot notice.
    for (const auto& [name, value] : expected)
        EXPECT_TRUE(seen.count(name)) << name << " is no feature of the description";
}

}  // namespace

TEST(RegisterDescriptions, TransportLayerFeaturesReadThroughItsPort) {
    FakeSystemModule tl;
    InterfaceEntry nic = sampleInterface("nic0");
    // Each group is one byte even when written with a single digit, so this becomes
    // 0x000102030405.
    nic.macAddress = "0-1-2-3-4-5";
    nic.ipAddress = "192.168.1.2";
    nic.subnetMask = "255.255.255.0";
    nic.gateway = "192.168.1.1";
    // Filling the published list directly makes the interface visible without an update. The
    // selector stays at 0 and so picks this entry.
    tl.published = {nic};
    tl.interruptInterval = true;
    // The table keeps only a pointer to these characters, so the string must stay alive until the
    // comparison is finished.
    const std::string path = GetModuleFilePath();
    expectEveryFeature(tl, "TLPort",
                       {
                           {"TLID", {0, "NRVGenTLGevKithara"}},
                           {"TLVendorName", {0, "NRV Vision"}},
                           {"TLModelName", {0, "GEVTLKITH"}},
                           {"TLVersion", {0, "1.0.1.0"}},
                           {"TLPath", {0, path.c_str()}},
                           {"TLType", {0}},
                           {"GenTLVersionMajor", {1}},
                           {"GenTLVersionMinor", {5}},
                           {"GenTLSFNCVersionMajor", {1}},
                           {"GenTLSFNCVersionMinor", {1}},
                           {"InterfaceUpdateList", {1}},
                           {"InterfaceSelector", {0}},
                           {"InterfaceID", {0, "nic0"}},
                           {"EnableKitharaIncreasedInterruptInterval", {1}},
                           {"GevInterfaceMACAddress", {0x000102030405}},
                           {"GevInterfaceDefaultIPAddress", {0xC0A80102}},
                           {"GevInterfaceDefaultSubnetMask", {0xFFFFFF00}},
                           {"GevInterfaceDefaultGateway", {0xC0A80101}},
                       });
}

TEST(RegisterDescriptions, InterfaceFeaturesReadThroughItsPort) {
    // The semicolon belongs to the ID and must come back unchanged, not be taken as a separator.
    InterfaceEntry entry = sampleInterface("nic1;nic2");
    entry.macAddress = "aa-bb-cc-dd-ee-ff";
    FakeInterfaceModule iface(entry);
    // One device is enough for selector 0 to find it; without it the selected features would have
    // nothing to show.
    iface.devices = {sampleDevice("cam-a")};
    expectEveryFeature(iface, "InterfacePort",
                       {
                           {"InterfaceID", {0, "nic1;nic2"}},
                           {"InterfaceType", {0}},
                           {"InterfaceTLVersionMajor", {1}},
                           {"InterfaceTLVersionMinor", {3}},
                           {"GevInterfaceGatewaySelector", {0}},
                           {"GevInterfaceGateway", {0}},
                           {"GevInterfaceMACAddress", {0xAABBCCDDEEFF}},
                           {"GevInterfaceSubnetSelector", {0}},
                           {"GevInterfaceSubnetIPAddress", {0}},
                           {"GevInterfaceSubnetMask", {0}},
                           {"DeviceUpdateList", {1}},
                           {"DeviceSelector", {0}},
                           {"DeviceID", {0, "cam-a"}},
                           {"DeviceVendorName", {0, "Vendor"}},
                           {"DeviceModelName", {0, "Model"}},
                           {"DeviceAccessStatus", {1}},
                           {"DeviceTLVersionMajor", {1}},
                           {"DeviceTLVersionMinor", {3}},
                           {"GevDeviceIPAddress", {0xC0A80114}},
                           {"GevDeviceSubnetMask", {0xFFFFFF00}},
                           {"GevDeviceMACAddress", {0x001122334455}},
                       });
}

TEST(RegisterDescriptions, DeviceFeaturesReadThroughItsPort) {
    // Nothing is set beyond the sample entry, so the timeouts 500 and 3000 and the retry count 3
    // are the values the fake starts with.
    FakeDeviceModule dev(sampleDevice("cam-a"));
    expectEveryFeature(dev, "DevicePort",
                       {
                           {"DeviceID", {0, "cam-a"}},
                           {"DeviceVendorName", {0, "Vendor"}},
                           {"DeviceModelName", {0, "Model"}},
                           {"DeviceType", {0}},
                           {"DeviceAccessStatus", {1}},
                           {"GevDeviceMACAddress", {0x001122334455}},
                           {"GevDeviceIPAddress", {0xC0A80114}},
                           {"GevDeviceSubnetMask", {0xFFFFFF00}},
                           {"GevDeviceGateway", {0xC0A80101}},
                           {"StreamSelector", {0}},
                           {"StreamID", {0, "Stream0"}},
                           {"GVCPAckTimeout", {500}},
                           {"GVCPAckRetryCount", {3}},
                           {"GEVHeartbeatTimeout", {3000}},
                       });
}

TEST(RegisterDescriptions, DataStreamFeaturesReadThroughItsPort) {
    FakeStreamModule ds;
    ds.announced = 6;
    // Four different values reveal two counters being swapped: frame loss, frames received, packet
    // loss and packets received, in this order.
    ds.counters = {1, 2, 3, 4};
    expectEveryFeature(ds, "StreamPort",
                       {
                           {"StreamID", {0, "Stream0"}},
                           {"StreamType", {0}},
                           {"StreamAnnouncedBufferCount", {6}},
                           {"StreamBufferHandlingMode", {0}},
                           {"StreamAnnounceBufferMinimum", {4}},
                           {"FrameLoss", {1}},
                           {"FramesReceived", {2}},
                           {"PaketLoss", {3}},
                           {"PaketsReceived", {4}},
                       });
}

TEST(RegisterDescriptions, SelectorsAndCommandsWriteThroughThePort) {
    FakeSystemModule tl;
    // Discovered interfaces become visible only after an update, which is why the first check
    // below still finds nothing to select.
    tl.discovered = {sampleInterface("nic0"), sampleInterface("nic1")};
    GenApi::CNodeMapFactory factory(fetchDescription(tl));
    std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap());
    ModulePort port(tl);
    ASSERT_TRUE(map->Connect(&port, "TLPort"));

    // No interface yet: the selector and the selected features are not available.
    EXPECT_FALSE(GenApi::IsAvailable(map->GetNode("InterfaceID")));
    GenApi::CCommandPtr(map->GetNode("InterfaceUpdateList"))->Execute();
    EXPECT_EQ(tl.updates, 1) << "the command reaches the update register";
    GenApi::CIntegerPtr selector(map->GetNode("InterfaceSelector"));
    // With two interfaces the last valid index is 2 - 1 = 1.
    EXPECT_EQ(selector->GetMax(), 1);
    selector->SetValue(1);
    // The ID must be fetched again after the selector write; a value remembered for index 0 would
    // still say "nic0".
    EXPECT_EQ(GenApi::CStringPtr(map->GetNode("InterfaceID"))->GetValue(), "nic1");

    GenApi::CBooleanPtr interval(map->GetNode("EnableKitharaIncreasedInterruptInterval"));
    interval->SetValue(true);
    EXPECT_TRUE(tl.interruptInterval);
}

TEST(RegisterDescriptions, DeviceCommunicationSettingsWriteThroughThePort) {
    FakeDeviceModule dev(sampleDevice("cam-a"));
    GenApi::CNodeMapFactory factory(fetchDescription(dev));
    std::unique_ptr<GenApi::INodeMap> map(factory.CreateNodeMap());
    ModulePort port(dev);
    ASSERT_TRUE(map->Connect(&port, "DevicePort"));

    GenApi::CIntegerPtr ack(map->GetNode("GVCPAckTimeout"));
    // The full range of an unsigned 32-bit register, written as a 64-bit constant to match the
    // signed 64-bit value GetMax returns.
    EXPECT_EQ(ack->GetMax(), 0xFFFFFFFFLL);
    // Steps of 50 go with the starting value of 500.
    EXPECT_EQ(ack->GetInc(), 50);
    EXPECT_EQ(ack->GetUnit(), "ms");
    GenApi::CIntegerPtr retries(map->GetNode("GVCPAckRetryCount"));
    EXPECT_EQ(retries->GetMax(), 100);
    retries->SetValue(7);
    // The retry count is the second of the GVCP settings. Index 0 holds the acknowledge timeout,
    // which must keep its 500.
    EXPECT_EQ(dev.gvcp[1], 7u);
    EXPECT_EQ(dev.gvcp[0], 500u) << "the other settings stay";
    // 101 is above the maximum of 100 checked before, so the node itself rejects it with an
    // exception.
    EXPECT_THROW(retries->SetValue(101), GenICam::GenericException);
    EXPECT_EQ(map->GetNode("CommunicationControl")->GetNameSpace(), GenApi::Custom);
    EXPECT_EQ(map->GetNode("DeviceID")->GetVisibility(), GenApi::Expert);
}
