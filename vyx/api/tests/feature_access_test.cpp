// Typed feature access against the test producer: node kind x accessor x
// access mode, string size queries and the module levels of a stream handle.
#include "FeatureLookup.h"
#include "feature_support.h"

using namespace vyx_test;

namespace {

// Exercises the typed feature functions against the camera that the test producer provides. A
// table of node, operation and expected code goes through one dispatcher, while the count of port
// writes tells whether a write really reached the camera. The remaining tests make their calls by
// hand and compare result, output and, where it matters, the log, which they clear first. They
// share the fixture's device handle, and a test that closes the camera sets that handle back to 0.
enum class Op {
    GetBool,
    SetBool,
    GetInt,
    SetInt,
    GetFloat,
    SetFloat,
    GetString,
    SetString,
    Execute,
    IsActive,
    GetReg,
    SetReg,
    AccessMode
};

struct AccessCase {
    const char* node;
    Op op;
    const char* text;  // SetString's value; "big" writes past the maximum for SetInt/SetFloat
    // Besides the result itself, this decides for writing operations whether the camera's port
    // must have been touched.
    vyxErr expected;
};

// Only the result code matters here; the values read go into locals that are dropped. The locals
// are also valid, large enough outputs, so a failure comes from the node and not from the
// arguments.
vyxErr run(vyxHandle h, const AccessCase& c) {
    const bool big = c.text != nullptr && std::strcmp(c.text, "big") == 0;
    bool b = false;
    std::int64_t i = 0;
    double f = 0;
    char buffer[64] = {};
    // The size goes in as the capacity, here 64 bytes.
    std::uint64_t size = sizeof buffer;
    std::uint8_t bytes[16] = {1, 2, 3};
    std::uint64_t length = sizeof bytes;
    std::uint32_t mode = 0;
    switch (c.op) {
        case Op::GetBool: return vyxGetFeatureBool(h, c.node, &b, 3);
        case Op::SetBool: return vyxSetFeatureBool(h, c.node, true, 3);
        case Op::GetInt: return vyxGetFeatureInt(h, c.node, &i, 3);
        // 42 is accepted by IntRW, while 1000 lies beyond its maximum and gives -200.
        case Op::SetInt: return vyxSetFeatureInt(h, c.node, big ? 1000 : 42, 3);
        case Op::GetFloat: return vyxGetFeatureFloat(h, c.node, &f, 3);
        case Op::SetFloat: return vyxSetFeatureFloat(h, c.node, big ? 5000.0 : 12.5, 3);
        case Op::GetString: return vyxGetFeatureString(h, c.node, buffer, &size, 3);
        // Without a text "hello" is written, which suits string nodes. Rows for an enumeration
        // have to name an entry, such as "B".
        case Op::SetString: return vyxSetFeatureString(h, c.node, c.text ? c.text : "hello", 3);
        case Op::Execute: return vyxExecuteCommand(h, c.node, 3);
        case Op::IsActive: return vyxIsCommandActive(h, c.node, &b, 3);
        case Op::GetReg: return vyxGetFeatureReg(h, c.node, bytes, &length, 3);
        case Op::SetReg: return vyxSetFeatureReg(h, c.node, bytes, length, 3);
        case Op::AccessMode: return vyxGetFeatureAccessMode(h, c.node, &mode, 3);
    }
    // Reached only if op is none of the enumerators. No row expects -1, so such a case would show
    // up as a failure.
    return -1;
}

bool isWrite(Op op) {
    // Executing a command counts as a write because it, too, goes out through the camera's port.
    // IsActive only asks and is left out.
    return op == Op::SetBool || op == Op::SetInt || op == Op::SetFloat || op == Op::SetString || op == Op::Execute ||
           op == Op::SetReg;
}

const char* opName(Op op) {
    // Indexed by the enumerator's value, so the names must stay in the order of Op, and a new
    // operation needs its name at the same position.
    static const char* const names[] = {"GetBool",  "SetBool",   "GetInt",    "SetInt",  "GetFloat",
                                        "SetFloat", "GetString", "SetString", "Execute", "IsActive",
                                        "GetReg",   "SetReg",    "AccessMode"};
    return names[static_cast<int>(op)];
}

// The same mistake does not give the same code everywhere. A wrong node kind is -104 for the value
// accessors and Execute, but -105 for IsActive and the register functions. Refused access is -112
// for bool, int, float and string nodes, but -200 for enumerations, commands and registers. A
// missing feature is -104, except for the access mode query, which returns -200.
const AccessCase kAccessCases[] = {
    // Readable nodes read, readable-or-writable by mode, wrong kinds -104.
    {"BoolRW", Op::GetBool, nullptr, 0},        {"BoolRO", Op::GetBool, nullptr, 0},
    {"BoolWO", Op::GetBool, nullptr, -112},     {"BoolNA", Op::GetBool, nullptr, -112},
    {"IntRW", Op::GetBool, nullptr, -104},      {"BoolRW", Op::SetBool, nullptr, 0},
    {"BoolRO", Op::SetBool, nullptr, -112},     {"BoolWO", Op::SetBool, nullptr, 0},
    {"BoolNA", Op::SetBool, nullptr, -112},     {"IntRW", Op::GetInt, nullptr, 0},
    {"IntRO", Op::GetInt, nullptr, 0},          {"IntWO", Op::GetInt, nullptr, -112},
    {"IntNA", Op::GetInt, nullptr, -112},       {"EnumRW", Op::GetInt, nullptr, 0},
    {"FloatRW", Op::GetInt, nullptr, -104},     {"NoSuchFeature", Op::GetInt, nullptr, -104},
    {"IntRW", Op::SetInt, nullptr, 0},          {"IntRO", Op::SetInt, nullptr, -112},
    {"IntWO", Op::SetInt, nullptr, 0},          {"IntNA", Op::SetInt, nullptr, -112},
    {"IntRW", Op::SetInt, "big", -200},         {"BoolRW", Op::SetInt, nullptr, -104},
    {"FloatRW", Op::GetFloat, nullptr, 0},      {"FloatRO", Op::GetFloat, nullptr, 0},
    {"FloatWO", Op::GetFloat, nullptr, -112},   {"FloatNA", Op::GetFloat, nullptr, -112},
    {"IntRW", Op::GetFloat, nullptr, -104},     {"FloatRW", Op::SetFloat, nullptr, 0},
    {"FloatRO", Op::SetFloat, nullptr, -112},   {"FloatWO", Op::SetFloat, nullptr, 0},
    {"FloatRW", Op::SetFloat, "big", -200},     {"StringRW", Op::GetString, nullptr, 0},
    {"StringRO", Op::GetString, nullptr, 0},    {"StringWO", Op::GetString, nullptr, -112},
    {"StringNA", Op::GetString, nullptr, -112}, {"EnumRO", Op::GetString, nullptr, 0},
    {"EnumNA", Op::GetString, nullptr, -200},   {"IntRW", Op::GetString, nullptr, -104},
    {"StringRW", Op::SetString, nullptr, 0},    {"StringRO", Op::SetString, nullptr, -112},
    {"StringWO", Op::SetString, nullptr, 0},    {"StringNA", Op::SetString, nullptr, -112},
    {"EnumRW", Op::SetString, "B", 0},          {"EnumRW", Op::SetString, "Nope", -104},
    {"EnumRO", Op::SetString, "B", -200},       {"IntRW", Op::SetString, nullptr, -104},
    {"CmdRW", Op::Execute, nullptr, 0},         {"CmdWO", Op::Execute, nullptr, 0},
    {"CmdRO", Op::Execute, nullptr, -200},      {"CmdNA", Op::Execute, nullptr, -200},
    {"IntRW", Op::Execute, nullptr, -104},      {"CmdRW", Op::IsActive, nullptr, 0},
    {"IntRW", Op::IsActive, nullptr, -105},     {"NoSuchFeature", Op::IsActive, nullptr, -104},
    {"RegRW", Op::GetReg, nullptr, 0},          {"RegRO", Op::GetReg, nullptr, 0},
    {"RegWO", Op::GetReg, nullptr, -200},       {"BoolRW", Op::GetReg, nullptr, -105},
    {"RegRW", Op::SetReg, nullptr, 0},          {"RegRO", Op::SetReg, nullptr, -200},
    {"RegWO", Op::SetReg, nullptr, 0},          {"BoolRW", Op::SetReg, nullptr, -105},
    {"RegNA", Op::AccessMode, nullptr, 0},      {"NoSuchFeature", Op::AccessMode, nullptr, -200},
};

class FeatureAccess : public CameraFixture {};

TEST_F(FeatureAccess, NodeKindAccessorAndAccessModeGiveTheirCodes) {
    openCamera();
    loadFeatures();
    // All rows run on one open camera, so a node keeps what an earlier row has written to it.
    for (const AccessCase& c : kAccessCases) {
        SCOPED_TRACE(std::string(c.node) + " " + opName(c.op) + (c.text ? std::string(" ") + c.text : ""));
        // The count keeps growing over the rows, so each row needs its own starting value.
        const std::uint64_t writesBefore = portWrites();
        EXPECT_EQ(run(device, c), c.expected);
        if (isWrite(c.op) && c.expected != 0) {
            EXPECT_EQ(portWrites(), writesBefore) << "a refused write reached the camera";
        }
        if (isWrite(c.op) && c.expected == 0) {
            // Only an increase is required, not exactly one, so an operation may use several port
            // writes.
            EXPECT_GT(portWrites(), writesBefore);
        }
    }
}

TEST_F(FeatureAccess, WrongKindIsLoggedWithTheNodeTypeAndWrittenValuesArriveOnce) {
    openCamera();
    loadFeatures();
    // Opening the camera and loading its features may log as well; the counts below must cover
    // only the calls that follow.
    log().clear();
    double f = 0;
    EXPECT_EQ(vyxGetFeatureFloat(device, "IntRW", &f, 3), -104);
    // One wrong-kind read leaves two records: this error, which names the node type and has no
    // serial number, and then the warning with it. The 2 is GenApi's interface type for an integer
    // node.
    EXPECT_EQ(log().count(kErrorLevel,
                          "Node for parameter was found but of different type than requested! "
                          "Parameter: IntRW - GenApi node type (int): 2"),
              1u);
    EXPECT_EQ(log().count(kWarningLevel,
                          "[41040001]: Failed to get parameter! Parameter: IntRW Error: "
                          "Feature node was not found!"),
              1u)
        << "the camera's records carry its serial number";

    ASSERT_EQ(vyxSetFeatureInt(device, "IntRW", 77, 3), 0);
    // Looks at the camera's register directly, so a value held only in the library would not pass.
    // The read through the library follows separately.
    EXPECT_EQ(reg(addressOf("IntRWReg")), 77u);
    std::int64_t i = 0;
    ASSERT_EQ(vyxGetFeatureInt(device, "IntRW", &i, 3), 0);
    EXPECT_EQ(i, 77);
    ASSERT_EQ(vyxSetFeatureString(device, "EnumRW", "B", 3), 0);
    EXPECT_EQ(vyxGetFeatureInt(device, "EnumRW", &i, 3), 0);
    EXPECT_EQ(i, 1) << "an enumeration reads as its current entry's value";
    std::uint32_t mode = 0;
    // These numbers are the interface's own and differ from GenApi's EAccessMode, where WO is 2,
    // RO is 3 and RW is 4. Only the first element names std::pair; the type of the others follows
    // from it.
    for (auto [name, expected] : {std::pair{"IntRW", 3u}, {"IntRO", 2u}, {"IntWO", 4u}, {"IntNA", 1u}}) {
        EXPECT_EQ(vyxGetFeatureAccessMode(device, name, &mode, 3), 0);
        EXPECT_EQ(mode, expected) << name;
    }
}

TEST_F(FeatureAccess, AMissingFeatureIsToldOnceAsInformationWhateverAsksForIt) {
    constexpr std::uint32_t kInfoLevel = 4;
    const std::string told = "[41040001]: The camera has no feature NoSuchFeature.";
    openCamera();
    loadFeatures();
    log().clear();
    // Three rounds of four different accessors make twelve failing calls, which together may leave
    // just one record.
    for (int round = 0; round < 3; ++round) {
        std::int64_t i = 0;
        double f = 0;
        std::uint32_t mode = 0;
        vyxFeatureParameter parameter{};
        EXPECT_EQ(vyxGetFeatureInt(device, "NoSuchFeature", &i, 3), -104);
        EXPECT_EQ(vyxGetFeatureFloat(device, "NoSuchFeature", &f, 3), -104);
        EXPECT_EQ(vyxGetFeatureParameter(device, "NoSuchFeature", &parameter, 3), -104);
        EXPECT_EQ(vyxGetFeatureAccessMode(device, "NoSuchFeature", &mode, 3), -200);
    }
    EXPECT_EQ(log().count(kInfoLevel, told), 1u);
    // The empty prefix matches every captured record, so this goes through the whole log. A
    // missing feature must stay below warning level, unlike a wrong kind, which logs an error and
    // a warning.
    for (const auto& [level, line] : log().startingWith("")) {
        EXPECT_TRUE(level != kErrorLevel && level != kWarningLevel) << level << " " << line;
    }
    // Another camera, or the same one opened again, is told afresh.
    vyxCloseDevice(device);
    // The closed handle is no longer valid, so it is dropped before the camera is opened again.
    device = 0;
    openCamera();
    loadFeatures();
    std::int64_t i = 0;
    EXPECT_EQ(vyxGetFeatureInt(device, "NoSuchFeature", &i, 3), -104);
    // The log was not cleared in between, so 2 means one record for each opening.
    EXPECT_EQ(log().count(kInfoLevel, told), 2u);
}

TEST_F(FeatureAccess, BeforeInitAndWithUnknownHandlesEveryReadIsNotFound) {
    openCamera();
    loadFeatures();
    // The 5 is a marker that has to survive all the failing reads below.
    std::int64_t i = 5;
    // An unknown handle gives the same -104 as a missing feature, not the -117 for an invalid
    // handle.
    EXPECT_EQ(vyxGetFeatureInt(device + 1000, "IntRW", &i, 3), -104);
    EXPECT_EQ(vyxGetFeatureInt(device, "IntRW", nullptr, 3), -105);
    vyxCloseDevice(device);
    vyxClose();
    // After vyxClose the result is still -104 and not -100 for a library that is not initialised,
    // so callers cannot tell the two cases apart by it.
    EXPECT_EQ(vyxGetFeatureInt(device, "IntRW", &i, 3), -104);
    EXPECT_EQ(vyxSetFeatureInt(device, "IntRW", 1, 3), -104);
    EXPECT_EQ(i, 5) << "a failed read leaves the output alone";
    // The library is initialised again and the handle cleared, so that whatever runs after this
    // body finds neither a closed library nor a dead handle.
    vyxInit(16, &LogCapture::callback, nullptr);
    device = 0;
}

TEST_F(FeatureAccess, StringSizeQueryThenCopy) {
    openCamera();
    loadFeatures();
    ASSERT_EQ(vyxSetFeatureString(device, "Text", "line-scan", 3), 0);
    // The size works both ways: capacity on the way in, needed bytes with the terminator on the
    // way out. "line-scan" has 9 characters, so 10 comes back. A size of 0 or a null buffer makes
    // the call a pure query.
    std::uint64_t size = 0;
    char buffer[32];
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_EQ(vyxGetFeatureString(device, "Text", buffer, &size, 3), 0);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(buffer[0], '#') << "the size query copies nothing";
    // Set back to 0 because the query before has already stored 10, which would hide whether this
    // call reports the size itself.
    size = 0;
    ASSERT_EQ(vyxGetFeatureString(device, "Text", nullptr, &size, 3), 0);
    EXPECT_EQ(size, 10u);
    // The size is still 10 from the query, so this also proves that an exact fit is enough.
    ASSERT_EQ(vyxGetFeatureString(device, "Text", buffer, &size, 3), 0);
    EXPECT_STREQ(buffer, "line-scan");
    EXPECT_EQ(size, 10u);

    std::memset(buffer, '#', sizeof buffer);
    size = 9;  // no room for the terminator
    // A short buffer is refused with nothing copied, whereas vyxGetErrorDescription cuts its text
    // and reports success. Index 9 is the first byte past the stated capacity.
    EXPECT_EQ(vyxGetFeatureString(device, "Text", buffer, &size, 3), -113);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(buffer[9], '#');

    size = sizeof buffer;
    ASSERT_EQ(vyxGetFeatureString(device, "EnumRW", buffer, &size, 3), 0);
    EXPECT_STREQ(buffer, "A") << "an enumeration reads as its entry name";
    EXPECT_EQ(vyxGetFeatureString(device, "Text", buffer, nullptr, 3), -105);
}

TEST_F(FeatureAccess, StreamHandleReachesItsDeviceModuleOnLevelFourButNotTheCamera) {
    openCamera();
    VYX::DevicePtr d;
    // The stream is opened on the device object and registered as its child by hand, which gives a
    // stream handle without starting an acquisition.
    ASSERT_EQ(VYX::ModuleRegistry::getInstance().getDevice(device, d), 0);
    auto stream = d->openDataStreamByIndex(0);
    ASSERT_TRUE(stream);
    vyxHandle streamHandle = 0;
    ASSERT_EQ(VYX::ModuleRegistry::getInstance().addChild(device, stream, VYX::DataStreamKind, &streamHandle), 0);

    char id[256] = {};
    std::uint64_t size = sizeof id;
    // The last argument chooses the module: 1 is the system, 2 the interface, 3 the camera, 4 the
    // device module and 5 the stream. A handle reaches its own level and the modules above it.
    ASSERT_EQ(vyxGetFeatureString(streamHandle, "DeviceID", id, &size, 4), 0);
    EXPECT_EQ(std::string(id), d->getId()) << "level 4 of a stream is its device module";
    // The previous call replaced the capacity with the length of the device id, so it has to be
    // restored.
    size = sizeof id;
    ASSERT_EQ(vyxGetFeatureString(streamHandle, "StreamID", id, &size, 5), 0);
    EXPECT_STREQ(id, "Stream0");
    std::int64_t width = 0;
    EXPECT_EQ(vyxGetFeatureInt(streamHandle, "Width", &width, 3), -104) << "a stream handle has no camera";
    EXPECT_EQ(vyxGetFeatureInt(device, "Width", &width, 3), 0);

    // A missing node: -104 on the camera, -200 from the lookup elsewhere.
    GenApi::INode* node = nullptr;
    EXPECT_EQ(VYX::getBaseNode(device, "Unknown", node, 3), -104);
    EXPECT_EQ(VYX::getBaseNode(streamHandle, "Unknown", node, 1), -200);
    // The registered parents are what make this work: from the stream the lookup climbs through
    // the device to the interface and the system.
    EXPECT_EQ(VYX::getBaseNode(streamHandle, "TLID", node, 1), 0);
    EXPECT_EQ(VYX::getBaseNode(streamHandle, "InterfaceID", node, 2), 0);
    EXPECT_EQ(VYX::getBaseNode(device, "StreamID", node, 5), -104) << "no stream above a device";
}

TEST_F(FeatureAccess, ProducerFailuresComeBackAsTheirMappedCodes) {
    openCamera();
    loadFeatures();
    // From here the library has to translate -1011 into -108 on each path that reads or writes a
    // value.
    ASSERT_EQ(control().unplug(0, -1011), 0);  // GC_ERR_TIMEOUT on every port call
    std::int64_t i = 3;
    log().clear();
    EXPECT_EQ(vyxGetFeatureInt(device, "IntRW", &i, 3), -108);
    EXPECT_EQ(i, 3);
    // Only the start of the record is compared, because the rest carries the error text of the
    // failure.
    EXPECT_EQ(log().startingWith("[41040001]: Failed to get parameter! Parameter: IntRW Error: ").size(), 1u);
    EXPECT_EQ(vyxSetFeatureInt(device, "IntRW", 4, 3), -108);
    EXPECT_EQ(vyxExecuteCommand(device, "CmdRW", 3), -108);
    bool active = false;
    EXPECT_EQ(vyxIsCommandActive(device, "CmdRW", &active, 3), -108);
    EXPECT_EQ(vyxSetFeatureString(device, "EnumRW", "B", 3), -108);
    vyxFeatureParameter p;
    EXPECT_EQ(vyxGetFeatureParameter(device, "IntRW", &p, 3), -200) << "the value read fails, nothing maps it";
    EXPECT_STREQ(p.name, "IntRW") << "what could be filled stays filled";
    ASSERT_EQ(control().unplug(0, 0), 0);
    // The same handle works again once the port answers, so an earlier failure does not stick to
    // the device or its nodes.
    EXPECT_EQ(vyxGetFeatureInt(device, "IntRW", &i, 3), 0);
}

}  // namespace
