/*
 * Exercises what a module inherits from its base class, through a small subclass that supplies the
 * register access. The port tests follow a consumer's path: ask for the port information, take the
 * description's address and size from the URL, then read that many bytes with ReadPort. The
 * remaining tests cover stacked access, event registration, the module list and the XML resources
 * behind the descriptions. Modules are created afresh inside the tests, so no test depends on
 * another having run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LXGenTLModuleBase.h"
#include "LXInfo.h"
#include "LXResources.h"

using namespace GenTL;

namespace {

// A producer module of the given kind with one 4-byte register at 0x80000 besides its
// description.
class ProducerModule : public LXGenTLModuleBase {
public:
    // SetUpProducerModule has to run before port information or URLs are asked for, since the kind
    // reaches the module only through it. Every module here is named "m", which the name lookup in
    // the list test relies on.
    explicit ProducerModule(LXGevModuleKind kind) : LXGenTLModuleBase("m", nullptr) { SetUpProducerModule(kind); }
    // Unknown addresses must fail here, because the stacked read test uses 0x12345 to stop in the
    // middle of its entries.
    GC_ERROR ReadPort(uint64_t address, void* buffer, size_t* size) override {
        if (address == kLXDescriptionAddress) return ReadDescription(buffer, size);
        if (address == 0x80000) return LXInfo::UInt32(0xCAFE, nullptr, buffer, size);
        return GC_ERR_NOT_IMPLEMENTED;
    }
    // Refusing every write lets WritePortStacked be seen handing on the result of its first entry.
    GC_ERROR WritePort(uint64_t, const void*, size_t*) override { return GC_ERR_NOT_IMPLEMENTED; }
    // Two supported types are needed so that two events can be registered at the same time; 4000
    // serves as the second one.
    bool IsEventSupported(EVENT_TYPE type) const override { return type == EVENT_MODULE || type == 4000; }
};

// The zeroed buffer ends the returned text at its first zero byte, and a call that writes nothing
// gives an empty string. EXPECT lets the remaining commands be checked after a failure.
std::string portText(LXGenTLModuleBase& m, PORT_INFO_CMD cmd) {
    INFO_DATATYPE type = 0;
    char out[128] = {};
    size_t size = sizeof out;
    EXPECT_EQ(m.GetPortInfo(cmd, &type, out, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    return out;
}

bool portFlag(LXGenTLModuleBase& m, PORT_INFO_CMD cmd) {
    INFO_DATATYPE type = 0;
    // Starting at 7 makes an untouched flag read as true, so the checks that expect false notice a
    // call that wrote nothing.
    bool8_t flag = 7;
    size_t size = sizeof flag;
    EXPECT_EQ(m.GetPortInfo(cmd, &type, &flag, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(type, INFO_DATATYPE_BOOL8);
    return flag != 0;
}

}  // namespace

TEST(ModuleBase, PortInformationOfEachProducerModule) {
    // Holds only the texts that differ by kind; the ID, vendor, model, type and version are
    // expected to be the same in each pass.
    struct Case {
        LXGevModuleKind kind;
        const char* moduleKind;
        const char* portName;
        const char* file;
    };
    const Case cases[] = {
        {LXGevModuleKind::System, "TLSystem", "TLPort", "LXGenTLGev_TL.xml"},
        {LXGevModuleKind::Interface, "TLInterface", "InterfacePort", "LXGenTLGev_IF.xml"},
        {LXGevModuleKind::Device, "TLDevice", "DevicePort", "LXGenTLGev_DEV.xml"},
        {LXGevModuleKind::DataStream, "TLDataStream", "StreamPort", "LXGenTLGev_DS.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moduleKind);
        ProducerModule m(c.kind);
        EXPECT_EQ(portText(m, PORT_INFO_ID), "NRVGenTLGevKithara");
        EXPECT_EQ(portText(m, PORT_INFO_VENDOR), "NRV Vision");
        EXPECT_EQ(portText(m, PORT_INFO_MODEL), "GEVTLKITH");
        EXPECT_EQ(portText(m, PORT_INFO_TLTYPE), "GEV");
        EXPECT_EQ(portText(m, PORT_INFO_MODULE), c.moduleKind);
        EXPECT_EQ(portText(m, PORT_INFO_VERSION), "1.0.1.0");
        EXPECT_EQ(portText(m, PORT_INFO_PORTNAME), c.portName);
        EXPECT_TRUE(portFlag(m, PORT_INFO_LITTLE_ENDIAN));
        EXPECT_FALSE(portFlag(m, PORT_INFO_BIG_ENDIAN));
        EXPECT_TRUE(portFlag(m, PORT_INFO_ACCESS_READ));
        // Write access is reported although this subclass refuses every write, so the flag
        // describes the port and not a single register.
        EXPECT_TRUE(portFlag(m, PORT_INFO_ACCESS_WRITE));
        EXPECT_FALSE(portFlag(m, PORT_INFO_ACCESS_NA));
        EXPECT_FALSE(portFlag(m, PORT_INFO_ACCESS_NI));
        EXPECT_EQ(m.GetModuleKind(), c.moduleKind);

        // The one URL announces the description at 0x10000 with its size.
        const std::string description = m.DescriptionText();
        // The steps below need a real text to compare with, so an empty description ends the test
        // here.
        ASSERT_FALSE(description.empty());
        char size[32];
        // The size is printed in upper-case hexadecimal without prefix or padding: 6699 bytes
        // would appear as 1A2B. The comparison below is exact, so lower-case digits would fail it.
        std::snprintf(size, sizeof size, "%zX", description.size());
        INFO_DATATYPE type = 0;
        char url[128] = {};
        size_t urlSize = sizeof url;
        ASSERT_EQ(m.GetPortURLInfo(0, URL_INFO_URL, &type, url, &urlSize), GC_ERR_SUCCESS);
        EXPECT_EQ(std::string(url), std::string("local:") + c.file + ";10000;" + size);

        // Reading the URL's size at 0x10000 gives the whole description; 100 bytes the start.
        std::string read(description.size(), '\0');
        size_t readSize = read.size();
        // The size goes in as the buffer's capacity and comes back as the bytes delivered. The
        // buffer has no room for a terminator, so the description must be copied as plain bytes.
        ASSERT_EQ(m.ReadPort(0x10000, read.data(), &readSize), GC_ERR_SUCCESS);
        EXPECT_EQ(read, description);
        EXPECT_EQ(readSize, description.size());
        char first[100];
        readSize = sizeof first;
        // A buffer shorter than the description is filled and reported as success, which lets a
        // consumer fetch it in pieces or only its start.
        ASSERT_EQ(m.ReadPort(0x10000, first, &readSize), GC_ERR_SUCCESS);
        // The length is passed explicitly because these 100 bytes carry no terminating zero.
        EXPECT_EQ(std::string(first, sizeof first), description.substr(0, 100));
        EXPECT_EQ(readSize, 100u);
    }
    INFO_DATATYPE type = 0;
    size_t size = 8;
    char out[8];
    ProducerModule m(LXGevModuleKind::System);
    EXPECT_EQ(m.GetPortInfo(13, &type, out, &size), GC_ERR_NOT_IMPLEMENTED);
    // The command is valid, so it is the missing type pointer alone that gets refused.
    EXPECT_EQ(m.GetPortInfo(PORT_INFO_ID, nullptr, out, &size), GC_ERR_INVALID_PARAMETER);
}

TEST(ModuleBase, DataStreamUrlAndVersions) {
    ProducerModule ds(LXGevModuleKind::DataStream);
    // The stream's description is between 0x1000 and 0xFFFF bytes: four hexadecimal digits.
    size_t size = 0;
    ASSERT_EQ(ds.GetPortURL(nullptr, &size), GC_ERR_SUCCESS);
    // Made up of "local:" (6), the file name (17), ";10000;" (7) and four size digits, which is
    // 34. A description that needed three or five digits would change this number.
    EXPECT_EQ(size, 36u) << "34 characters and two zero bytes";
    char url[36];
    // 35 bytes would hold the text and one zero, but the second zero counts too. The failed call
    // must still report the 36 bytes needed.
    size_t small = 35;
    EXPECT_EQ(ds.GetPortURL(url, &small), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(small, 36u);

    uint32_t count = 0;
    ASSERT_EQ(ds.GetNumPortURLs(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);

    struct Case {
        uint32_t index;
        URL_INFO_CMD cmd;
        GC_ERROR result;
        int32_t value;
    };
    // Only the URL command rejects index 1; the schema version is answered for it as well. Rows
    // with an error carry 0 as value, which is not compared.
    const Case cases[] = {
        {1, URL_INFO_URL, GC_ERR_INVALID_INDEX, 0},
        {1, URL_INFO_SCHEMA_VER_MAJOR, GC_ERR_SUCCESS, 1},
        {0, URL_INFO_SCHEMA_VER_MINOR, GC_ERR_SUCCESS, 1},
        {0, URL_INFO_FILE_VER_MAJOR, GC_ERR_SUCCESS, 1},
        {0, URL_INFO_FILE_VER_MINOR, GC_ERR_SUCCESS, 0},
        {0, URL_INFO_FILE_VER_SUBMINOR, GC_ERR_SUCCESS, 0},
        {0, URL_INFO_FILE_REGISTER_ADDRESS, GC_ERR_NOT_IMPLEMENTED, 0},
        {0, 11, GC_ERR_NOT_IMPLEMENTED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " cmd " << c.cmd);
        INFO_DATATYPE type = 0;
        char out[64] = {};
        size_t outSize = sizeof out;
        ASSERT_EQ(ds.GetPortURLInfo(c.index, c.cmd, &type, out, &outSize), c.result);
        if (c.result == GC_ERR_SUCCESS) {
            int32_t v;
            // Copying the bytes avoids reading an int32_t through a char array that may not be
            // aligned for it.
            std::memcpy(&v, out, 4);
            EXPECT_EQ(type, INFO_DATATYPE_INT32);
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(ModuleBase, ModuleWithoutUrlsAndReplacedUrls) {
    ProducerModule m(LXGevModuleKind::Device);
    // An empty list replaces the URL installed by the constructor's setup, leaving the module with
    // none.
    m.SetPortURLs({});
    // The 9 shows that the call really stores a zero.
    uint32_t count = 9;
    ASSERT_EQ(m.GetNumPortURLs(&count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);
    size_t size = 0;
    // With no URL at index 0, even the size query fails instead of reporting a length of zero.
    EXPECT_EQ(m.GetPortURL(nullptr, &size), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(m.GetNumPortURLs(nullptr), GC_ERR_INVALID_PARAMETER);
}

TEST(ModuleBase, StackedReadStopsAtFirstFailure) {
    ProducerModule m(LXGevModuleKind::DataStream);
    uint32_t a = 0, b = 0, c = 0;
    PORT_REGISTER_STACK_ENTRY entries[3] = {{0x80000, &a, 4}, {0x12345, &b, 4}, {0x80000, &c, 4}};
    size_t count = 3;
    // The first entry stores 0xCAFE in a, the second address is unknown and ends the loop with its
    // error, and c keeps its initial 0.
    EXPECT_EQ(m.ReadPortStacked(entries, &count), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(a, 0xCAFEu);
    EXPECT_EQ(c, 0u) << "stopped before the third entry";
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(entries[0].Size, 4u);
    // A count of zero is a valid request that does nothing, unlike a null entry array, which is
    // refused.
    size_t none = 0;
    EXPECT_EQ(m.ReadPortStacked(entries, &none), GC_ERR_SUCCESS);
    EXPECT_EQ(m.ReadPortStacked(nullptr, &count), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(m.WritePortStacked(entries, &count), GC_ERR_NOT_IMPLEMENTED);
}

TEST(ModuleBase, EventRegistrationRules) {
    ProducerModule m(LXGevModuleKind::Device);
    EVENT_HANDLE first = nullptr;
    EVENT_HANDLE second = nullptr;
    ASSERT_EQ(m.RegisterEvent(EVENT_MODULE, &first), GC_ERR_SUCCESS);
    // A type can be registered once at a time; the type decides this, not the handle variable
    // passed in.
    EXPECT_EQ(m.RegisterEvent(EVENT_MODULE, &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(m.RegisterEvent(EVENT_FEATURE_INVALIDATE, &second), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(m.RegisterEvent(EVENT_NEW_BUFFER, &second), GC_ERR_NOT_IMPLEMENTED) << "not supported here";
    ASSERT_EQ(m.RegisterEvent(4000, &second), GC_ERR_SUCCESS);

    // The handle given to the consumer is the event object's own address, so both lookups can be
    // compared with it directly.
    EXPECT_EQ(m.FindEvent(first).get(), first);
    EXPECT_EQ(m.FindEventByType(4000).get(), second);
    // A pointer that is no registered event gives an empty result, here the address of the module
    // itself.
    EXPECT_FALSE(m.FindEvent(&m));

    EXPECT_EQ(m.UnregisterEvent(EVENT_MODULE), GC_ERR_SUCCESS);
    // A supported type without a registration and an unsupported type give different errors, as
    // the next check shows.
    EXPECT_EQ(m.UnregisterEvent(EVENT_MODULE), GC_ERR_NOT_INITIALIZED) << "never registered again";
    EXPECT_EQ(m.UnregisterEvent(EVENT_FEATURE_INVALIDATE), GC_ERR_NOT_IMPLEMENTED);
    // The old handle value no longer leads to an event once its type is unregistered.
    EXPECT_FALSE(m.FindEvent(first));
}

TEST(ModuleList, LookupsByAddressKindAndName) {
    // The modules are declared before the list that holds their addresses, so they are destroyed
    // after it.
    ProducerModule sys(LXGevModuleKind::System);
    ProducerModule ds(LXGevModuleKind::DataStream);
    LXGenTLModuleList list;
    EXPECT_FALSE(list.Add(nullptr));
    list.Add(&sys);
    list.Add(&ds);
    EXPECT_EQ(list.FindOfKind(&ds, "tldatastream", false), &ds) << "kind compared ignoring case";
    // Address and kind must both match: ds is in the list and so is a TLSystem module, but they
    // are not the same entry.
    EXPECT_EQ(list.FindOfKind(&ds, "TLSystem", false), nullptr);
    // Both modules are named "m", so the order of adding decides and sys wins.
    EXPECT_EQ(list.FindByName("M", false), &sys) << "first match, name ignoring case";
    EXPECT_EQ(list.At(2, false), nullptr);
    // Passing true takes the found entry out of the list, so ds moves from index 1 to index 0 and
    // the count drops to 1.
    EXPECT_EQ(list.Find(&sys, true), &sys);
    EXPECT_EQ(list.At(0, false), &ds);
    EXPECT_EQ(list.Count(), 1u);
    list.Clear(false);
    EXPECT_EQ(list.Count(), 0u);
}

TEST(Resources, DescriptionsAreBuiltIn) {
    for (int32_t id : {111, 112, 113, 114}) {
        size_t size = 0;
        ASSERT_TRUE(LoadXmlResource(id, nullptr, &size)) << id;
        std::string text(size, '\0');
        // One byte too few is refused and nothing is cut short. The separate variable keeps size
        // intact for the successful load that follows.
        size_t small = size - 1;
        EXPECT_FALSE(LoadXmlResource(id, text.data(), &small)) << "too small a buffer";
        ASSERT_TRUE(LoadXmlResource(id, text.data(), &size));
        EXPECT_NE(text.find("SchemaMajorVersion=\"1\""), std::string::npos);
    }
    size_t size = 0;
    EXPECT_FALSE(LoadXmlResource(115, nullptr, &size));
    // 0x1000 and 0xFFFF bound the sizes with four hexadecimal digits, on which the URL length of
    // 36 in DataStreamUrlAndVersions depends.
    const size_t dsSize = LoadXmlResourceText(LX_XML_DS).size();
    EXPECT_GE(dsSize, 0x1000u);
    EXPECT_LE(dsSize, 0xFFFFu);
}
