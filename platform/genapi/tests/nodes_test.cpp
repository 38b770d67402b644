// Node kinds, values, access, selectors, invalidation and polling on a
// hand-written description over an in-memory port.
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>

using namespace GenApi;
using genapi_test::CallbackLog;
using genapi_test::MemoryPort;
using genapi_test::PortFailure;

namespace {

// Exercises the whole node map against an in-memory port: typed pointers, values and ranges,
// enumerations, commands, selectors, access modes, callbacks, caching and refused descriptions.
// The usual pattern is to change something through a node and look at the port's registers, or to
// change a register directly and ask the node. Tests on the fixture start from kinds.xml with
// three seeded registers. The others build small descriptions in place, so that the nodes that
// matter can be read next to the checks.
class KindsMap : public ::testing::Test {
protected:
    void SetUp() override {
        map = genapi_test::makeMap(genapi_test::readFixture("kinds.xml"));
        ASSERT_TRUE(map->Connect(&port, "Device"));
        port.setU32(0x100, 640);
        port.setU32(0x110, 17301505);  // Mono8
        port.setU32(0x210, 100);       // exposure raw
    }
    // Fails by exception when the fixture lacks the name, so callers can use the result without
    // checking it for null.
    INode* node(const char* name) {
        INode* n = map->GetNode(name);
        if (!n) throw std::runtime_error(std::string("fixture lacks ") + name);
        return n;
    }
    std::vector<std::string> names(const NodeList_t& nodes) {
        std::vector<std::string> out;
        for (INode* n : nodes) out.push_back(n->GetName());
        return out;
    }
    std::vector<std::string> names(const FeatureList_t& values) {
        std::vector<std::string> out;
        for (IValue* v : values) out.push_back(v->GetNode()->GetName());
        return out;
    }

    // Declared ahead of the map, so it is destroyed later and stays valid for as long as the map
    // can read through it.
    MemoryPort port;
    std::unique_ptr<INodeMap> map;
};

// Whether the node offers T; the typed pointer must hold exactly what dynamic_cast
// gives, also when its answer comes from the per-vtable cast cache.
template <class T>
bool offers(INode* n) {
    // Builds the typed pointer from the plain node, which is the conversion under test. An
    // interface the node does not offer must leave it empty.
    const CPointer<T> p(n);
    EXPECT_EQ(p.get(), dynamic_cast<T*>(n));
    return p.IsValid();
}

TEST_F(KindsMap, PrincipalTypeAndOfferedInterfacesFollowTheElement) {
    // One flag per interface, in the order in which the loop below asks for them. A node is
    // expected to offer exactly the flagged ones, besides the selector and value interfaces
    // checked separately.
    struct Case {
        const char* name;
        EInterfaceType principal;
        bool integer, floating, boolean, string, command, reg, enumeration, entry, category, port;
    };
    const Case cases[] = {
        {"Width", intfIInteger, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        // Aravis's IntReg is both an integer and a register; the element says integer.
        {"WidthReg", intfIInteger, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {"PayloadSize", intfIInteger, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"PayloadKiB", intfIFloat, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"ExposureConverter", intfIFloat, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"ReverseX", intfIBoolean, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {"DeviceUserID", intfIString, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0},
        {"AcquisitionStart", intfICommand, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
        {"LUTData", intfIRegister, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        // Aravis's enumeration also answers as integer and string; ours does not.
        {"PixelFormat", intfIEnumeration, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
        {"EnumEntry_PixelFormat_Mono8", intfIEnumEntry, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0},
        {"Analog", intfICategory, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},
        {"Device", intfIPort, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
    };
    // Twice over, kinds interleaved: the second pass is answered from the cast cache.
    for (int pass = 0; pass < 2; ++pass)
        for (const Case& c : cases) {
            // Names both the node and the pass in a failure, as a node may be right when first
            // asked and wrong when answered from the cache.
            SCOPED_TRACE(std::string(c.name) + (pass ? " (cached)" : ""));
            INode* n = node(c.name);
            EXPECT_EQ(n->GetPrincipalInterfaceType(), c.principal);
            EXPECT_EQ(offers<IInteger>(n), c.integer);
            EXPECT_EQ(offers<IFloat>(n), c.floating);
            EXPECT_EQ(offers<IBoolean>(n), c.boolean);
            EXPECT_EQ(offers<IString>(n), c.string);
            EXPECT_EQ(offers<ICommand>(n), c.command);
            EXPECT_EQ(offers<IRegister>(n), c.reg);
            EXPECT_EQ(offers<IEnumeration>(n), c.enumeration);
            EXPECT_EQ(offers<IEnumEntry>(n), c.entry);
            EXPECT_EQ(offers<ICategory>(n), c.category);
            EXPECT_EQ(offers<IPort>(n), c.port);
            EXPECT_TRUE(offers<ISelector>(n)) << "every node offers the selector interface";
            // The value interface has no column in the table; it need only agree with
            // dynamic_cast, whether that gives a pointer or null.
            EXPECT_EQ(CValuePtr(n).get(), dynamic_cast<IValue*>(n));
        }
}

TEST_F(KindsMap, EmptyPointerThrowsLogicalError) {
    // Width is an integer, so the conversion gives an empty pointer without throwing. The error
    // comes only when the pointer is used.
    CFloatPtr notAFloat = map->GetNode("Width");
    EXPECT_FALSE(notAFloat.IsValid());
    EXPECT_TRUE(notAFloat == nullptr);
    CIntegerPtr width;
    // Assignment from a node runs the same conversion as construction, and assigning null empties
    // the pointer again.
    width = map->GetNode("Width");
    EXPECT_TRUE(width);
    width = nullptr;
    EXPECT_FALSE(width.IsValid());
    try {
        notAFloat->GetValue();
        // Reached only if the empty pointer let the call through.
        FAIL() << "no exception";
    } catch (const GenICam::LogicalErrorException& e) {
        EXPECT_STREQ(e.GetDescription(), "NULL pointer dereferenced");
    }
    // An unknown name gives null, in contrast to the fixture's node helper, which throws.
    EXPECT_EQ(map->GetNode("NoSuchNode"), nullptr);
}

TEST_F(KindsMap, IntegerReadsAndWritesTheRegisterAndChecksItsRange) {
    CIntegerPtr width = map->GetNode("Width");
    EXPECT_EQ(width->GetValue(), 640);
    width->SetValue(1024);
    // Looks at the port and not at the node, so a value merely kept in the map would not pass.
    EXPECT_EQ(port.u32(0x100), 1024u);
    EXPECT_EQ(width->GetMin(), 16);
    EXPECT_EQ(width->GetMax(), 4096);
    EXPECT_EQ(width->GetInc(), 16);
    EXPECT_EQ(width->GetIncMode(), fixedIncrement);
    EXPECT_EQ(width->GetUnit(), "px");
    // The text is the plain decimal number, without the unit px.
    EXPECT_EQ(width->ToString(), "1024");

    // One value for each rule: 8 is below the minimum 16, 4112 is on a step but above the maximum
    // 4096, and 1000 is within the range but off the steps, as (1000 - 16) / 16 = 61.5.
    for (int64_t bad : {int64_t(8), int64_t(4112), int64_t(1000)}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(width->SetValue(bad), GenICam::OutOfRangeException);
        EXPECT_EQ(port.u32(0x100), 1024u) << "a refused value must not reach the device";
    }
    // A formula without limits spans the whole type.
    CIntegerPtr payload = map->GetNode("PayloadSize");
    // With no limits stated, the range is that of a signed 64-bit integer and the increment is 1.
    EXPECT_EQ(payload->GetMin(), INT64_MIN);
    EXPECT_EQ(payload->GetMax(), INT64_MAX);
    EXPECT_EQ(payload->GetInc(), 1);
    // Text that is no number is an invalid argument, not a value out of range.
    EXPECT_THROW(width->FromString("wide"), GenICam::InvalidArgumentException);
    width->SetValue(1000, false);  // Verify off: the range is the device's business
    EXPECT_EQ(port.u32(0x100), 1000u);
    // Hexadecimal text is accepted: 0x200 is 512, which also satisfies the range and the step, so
    // it is written with checks on.
    width->FromString("0x200");
    EXPECT_EQ(port.u32(0x100), 512u);
}

TEST_F(KindsMap, FloatThroughConverterAndIncrement) {
    CFloatPtr exposure = map->GetNode("ExposureTime");
    EXPECT_DOUBLE_EQ(exposure->GetValue(), 1000.0);  // raw 100 * 10
    // Writing runs the conversion backwards: 2500 / 10 = 250 goes to the raw register.
    exposure->SetValue(2500.0);
    EXPECT_EQ(port.u32(0x210), 250u);
    // Refused before the port is touched, so the raw register keeps the 250 from the write above.
    EXPECT_THROW(exposure->SetValue(5.0), GenICam::OutOfRangeException);
    EXPECT_EQ(port.u32(0x210), 250u);
    // No increment in the description: HasInc false and 0.0, not Aravis's tiny placeholder.
    EXPECT_FALSE(exposure->HasInc());
    EXPECT_EQ(exposure->GetInc(), 0.0);
    EXPECT_EQ(exposure->GetIncMode(), noIncrement);

    CFloatPtr rate = map->GetNode("FrameRate");
    // FrameRate is the counterpart with an increment: HasInc and GetInc have to agree in both
    // cases.
    EXPECT_TRUE(rate->HasInc());
    EXPECT_DOUBLE_EQ(rate->GetInc(), 0.5);
    EXPECT_DOUBLE_EQ(rate->GetValue(), 10.0);

    CFloatPtr kib = map->GetNode("PayloadKiB");
    EXPECT_EQ(kib->GetDisplayNotation(), fnFixed);
    EXPECT_EQ(kib->GetDisplayPrecision(), 3);
    // 640 * 480 = 307200 bytes, which makes 300 KiB. The division is done in floating point,
    // because 640.0 is a double.
    EXPECT_DOUBLE_EQ(kib->GetValue(), 640.0 * 480 / 1024);
}

TEST_F(KindsMap, BooleanStringAndRegister) {
    CBooleanPtr reverse = map->GetNode("ReverseX");
    // SetUp does not touch this register, so it reads zero and the feature is false.
    EXPECT_FALSE(reverse->GetValue());
    reverse->SetValue(true);
    // True is stored as 1 in the register.
    EXPECT_EQ(port.u32(0x108), 1u);
    EXPECT_TRUE(reverse->GetValue());

    CStringPtr id = map->GetNode("DeviceUserID");
    EXPECT_EQ(id->GetMaxLength(), 16);
    id->SetValue("line-scan 4");
    EXPECT_EQ(id->GetValue(), "line-scan 4");
    // Seventeen characters against a maximum of 16: the text is refused as a whole rather than
    // cut, and the earlier one stays.
    EXPECT_THROW(id->SetValue(std::string(17, 'x')), GenICam::OutOfRangeException);
    EXPECT_EQ(id->GetValue(), "line-scan 4");

    CRegisterPtr lut = map->GetNode("LUTData");
    EXPECT_EQ(lut->GetAddress(), 0x500);
    EXPECT_EQ(lut->GetLength(), 8);
    // Eight distinct values, so that a wrong order or a wrong offset would show in the comparison.
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    lut->Set(data, 8);
    EXPECT_EQ(port.bytes(0x500, 8), std::vector<uint8_t>(data, data + 8));
    // A shorter write changes only the leading bytes.
    const uint8_t head[3] = {9, 9, 9};
    lut->Set(head, 3);
    // Bytes 3 to 7 keep their old values 4 to 8; the write neither clears nor pads the rest of the
    // register.
    EXPECT_EQ(port.bytes(0x500, 8), (std::vector<uint8_t>{9, 9, 9, 4, 5, 6, 7, 8}));
    uint8_t out[4] = {};
    // A read may be shorter than the register too and returns the leading bytes.
    lut->Get(out, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{9, 9, 9, 4}));
    // Two hexadecimal digits per byte with the leading zero kept, so the eight bytes give sixteen
    // characters.
    EXPECT_EQ(CValuePtr(lut)->ToString(), "0909090405060708");
    CValuePtr(lut)->FromString("A0B1");
    // Four digits are two bytes. The third byte is still the 9 from the shorter write, so text
    // input follows the same rule as Set.
    EXPECT_EQ(port.bytes(0x500, 3), (std::vector<uint8_t>{0xA0, 0xB1, 9}));
    // Three digits leave half a byte, which is refused as an invalid argument.
    EXPECT_THROW(CValuePtr(lut)->FromString("A0B"), GenICam::InvalidArgumentException);
    // One byte more than the register's length of 8, which neither direction accepts.
    uint8_t big[9] = {};
    EXPECT_THROW(lut->Get(big, 9), GenICam::OutOfRangeException);
    EXPECT_THROW(lut->Set(big, 9), GenICam::OutOfRangeException);
}

TEST_F(KindsMap, EnumerationWithAnUnavailableEntry) {
    CEnumerationPtr pf = map->GetNode("PixelFormat");
    NodeList_t entries;
    // Lists each entry with its full node name, whether available or not, whereas GetSymbolics
    // below leaves out the unavailable Mono12.
    pf->GetEntries(entries);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"EnumEntry_PixelFormat_Mono8", "EnumEntry_PixelFormat_Mono12",
                                                        "EnumEntry_PixelFormat_Mono16"}));
    // Entries come in the order of the list above, so index 1 is Mono12.
    EXPECT_EQ(entries[1]->GetAccessMode(), NA);
    StringList_t symbolics;
    pf->GetSymbolics(symbolics);
    EXPECT_EQ(symbolics, (StringList_t{"Mono8", "Mono16"}));

    EXPECT_EQ(pf->ToString(), "Mono8");
    EXPECT_EQ(pf->GetCurrentEntry()->GetSymbolic(), "Mono8");
    *pf = "Mono16";
    // Assigning the text stores the entry's number in the register, and GetIntValue returns the
    // same number.
    EXPECT_EQ(port.u32(0x110), 17825799u);
    EXPECT_EQ(pf->GetIntValue(), 17825799);
    // An unavailable entry can still be found by name and asked for its number.
    EXPECT_EQ(pf->GetEntryByName("Mono12")->GetValue(), 17825797);
    // Looking for an unknown name gives null; writing an unknown name, further down, throws.
    EXPECT_EQ(pf->GetEntryByName("Mono32"), nullptr);

    // Three refusals with three reasons: Mono12 exists but is unavailable, Mono32 is no entry at
    // all, and 5 is a number no entry has. The register must still hold the value of Mono16 after
    // them.
    EXPECT_THROW(pf->FromString("Mono12"), GenICam::AccessException);
    EXPECT_THROW(pf->FromString("Mono32"), GenICam::InvalidArgumentException);
    EXPECT_THROW(pf->SetIntValue(5), GenICam::OutOfRangeException);
    EXPECT_EQ(port.u32(0x110), 17825799u);

    // A value that matches no entry leaves no current entry.
    port.setU32(0x110, 5);
    // Null is the answer a caller has to expect when the device reports a number the description
    // does not know.
    EXPECT_EQ(pf->GetCurrentEntry(), nullptr);
}

TEST_F(KindsMap, SelfClearingCommand) {
    CCommandPtr start = map->GetNode("AcquisitionStart");
    CallbackLog log;
    Register(start->GetNode(), log, &CallbackLog::operator(), cbPostOutsideLock);
    EXPECT_EQ(start->GetAccessMode(), RW);
    // The command register is still zero, so nothing is pending and the command counts as done.
    EXPECT_TRUE(start->IsDone());
    start->Execute();
    // Execute writes 1, and the command stays pending for as long as the port still holds it.
    EXPECT_EQ(port.u32(0x400), 1u);
    EXPECT_FALSE(start->IsDone());
    // Asked twice, because asking must not itself complete the command.
    EXPECT_FALSE(start->IsDone());
    port.setU32(0x400, 0);  // the device clears the command
    // Execute may already have fired the callback, so the test compares with the count at this
    // point rather than with a fixed number.
    int before = log.count("AcquisitionStart");
    EXPECT_TRUE(start->IsDone());
    EXPECT_EQ(log.count("AcquisitionStart"), before + 1) << "completion invalidates the command once";
    // Asked again after completion, the command stays done and fires nothing further.
    EXPECT_TRUE(start->IsDone());
    EXPECT_EQ(log.count("AcquisitionStart"), before + 1);
}

TEST_F(KindsMap, SelectorsSwitchTheSelectedRegister) {
    CEnumerationPtr selector = map->GetNode("GainSelector");
    CIntegerPtr gain = map->GetNode("Gain");
    FeatureList_t list;
    // GainSelector lists Gain as selected, and Gain lists GainSelector as selecting: the two
    // directions must agree.
    EXPECT_TRUE(CSelectorPtr(selector)->IsSelector());
    CSelectorPtr(selector)->GetSelectedFeatures(list);
    EXPECT_EQ(names(list), std::vector<std::string>{"Gain"});
    CSelectorPtr(gain)->GetSelectingFeatures(list);
    EXPECT_EQ(names(list), std::vector<std::string>{"GainSelector"});
    EXPECT_FALSE(CSelectorPtr(gain)->IsSelector());
    // A category offers the selector interface as well, but selects nothing and is selected by
    // nothing.
    CSelectorPtr category = map->GetNode("Analog");
    EXPECT_FALSE(category->IsSelector());
    category->GetSelectingFeatures(list);
    // The list still held GainSelector from the call before, so being empty shows that the call
    // clears it.
    EXPECT_TRUE(list.empty());

    CallbackLog log;
    Register(gain->GetNode(), log, &CallbackLog::operator());
    *selector = "All";
    // Goes to the register at 0x200, as the selector stands at All; the 20 written under Red goes
    // to 0x204.
    gain->SetValue(10);
    *selector = "Red";
    // At least two: one for the write of the gain and one for the switch. The bound is a lower
    // one, so further invalidations are allowed.
    EXPECT_GE(log.count("Gain"), 2) << "switching the selector invalidates the selected feature";
    gain->SetValue(20);
    EXPECT_EQ(port.u32(0x200), 10u);
    EXPECT_EQ(port.u32(0x204), 20u);
    *selector = "All";
    // Back at All, the node reads 10 again and not the 20 written last, so the selector decides
    // which register is read.
    EXPECT_EQ(gain->GetValue(), 10);
}

TEST_F(KindsMap, InvalidationRunsThroughSwissKnifeAndConverterChains) {
    CallbackLog log;
    // The first four depend on Width or lie beneath it; the last two are there to show that a
    // write does not invalidate unrelated nodes.
    for (const char* n : {"Width", "WidthReg", "PayloadSize", "PayloadKiB", "ExposureTime", "Gain"})
        Register(node(n), log, &CallbackLog::operator(), cbPostOutsideLock);

    // The write goes through the feature, yet its register WidthReg is reported as well, and each
    // dependent node exactly once.
    CIntegerPtr(map->GetNode("Width"))->SetValue(800);
    EXPECT_EQ(log.count("Width"), 1);
    EXPECT_EQ(log.count("WidthReg"), 1);
    EXPECT_EQ(log.count("PayloadSize"), 1);
    EXPECT_EQ(log.count("PayloadKiB"), 1);
    EXPECT_EQ(log.count("ExposureTime"), 0);
    // 800 * 480 = 384000, so the formula has dropped its earlier result.
    EXPECT_EQ(CIntegerPtr(map->GetNode("PayloadSize"))->GetValue(), 800 * 480);

    // Cleared so that the counts below belong to the raw write alone.
    log.clear();
    // A write to the raw register reaches the float above the converter.
    CIntegerPtr(map->GetNode("ExposureRaw"))->SetValue(7);
    // Invalidation travels upwards from the register, although ExposureTime itself was not
    // written.
    EXPECT_EQ(log.count("ExposureTime"), 1);
    EXPECT_EQ(log.count("Width"), 0);
    // Raw 7 times the converter's factor 10.
    EXPECT_DOUBLE_EQ(CFloatPtr(map->GetNode("ExposureTime"))->GetValue(), 70.0);

    NodeList_t depending;
    // The dependents can also be asked for without a write; PayloadKiB, whose callback fired
    // above, must be among them.
    node("Width")->GetChildren(depending, ctDependingNodes);
    auto d = names(depending);
    EXPECT_NE(std::find(d.begin(), d.end(), "PayloadKiB"), d.end());
}

TEST_F(KindsMap, CallbacksDeregisterAndRunOutsideTheLock) {
    CIntegerPtr width = map->GetNode("Width");
    int calls = 0;
    int64_t seen = 0;
    // Outside the lock a callback may use the map freely, even from another thread.
    CallbackHandleType h = width->GetNode()->RegisterCallback(
        [&](INode*) {
            ++calls;
            // The callback waits for a second thread that needs the map. Were the lock still held
            // here, the thread could not read, join would not return and the test would hang.
            std::thread t([&] { seen = CIntegerPtr(map->GetNode("Width"))->GetValue(); });
            t.join();
        },
        cbPostOutsideLock);
    width->SetValue(320);
    EXPECT_EQ(calls, 1);
    // 320 is the new value, so callbacks of this kind run after the write is complete.
    EXPECT_EQ(seen, 320);
    // Removing the handle works once; the second attempt returns false. The next write then leaves
    // the call count at 1.
    EXPECT_TRUE(Deregister(h));
    EXPECT_FALSE(Deregister(h));
    width->SetValue(336);
    EXPECT_EQ(calls, 1);
}

TEST_F(KindsMap, PolledNodeFiresItsCallback) {
    CallbackLog log;
    Register(node("Temperature"), log, &CallbackLog::operator(), cbPostOutsideLock);
    Register(node("Width"), log, &CallbackLog::operator(), cbPostOutsideLock);
    // Two steps of 400 ms make 800, still short of the polling time of 1000; the third step passes
    // it.
    map->Poll(400);
    map->Poll(400);
    EXPECT_EQ(log.count("Temperature"), 0);
    map->Poll(400);
    EXPECT_EQ(log.count("Temperature"), 1) << "1000 ms polling time reached after 1200 ms";
    // Counting starts afresh after a poll fires: the 200 ms by which 1200 exceeded 1000 are
    // dropped, so 999 is not enough and 1 more is.
    map->Poll(999);
    EXPECT_EQ(log.count("Temperature"), 1);
    map->Poll(1);
    EXPECT_EQ(log.count("Temperature"), 2);
    EXPECT_EQ(log.count("Width"), 0) << "only the polled node and its dependents";
    // The register holds the polling time and passes its invalidation on to Temperature. For
    // Width, -1 means that no polling time is set.
    EXPECT_EQ(node("TemperatureReg")->GetPollingTime(), 1000);
    EXPECT_EQ(node("Width")->GetPollingTime(), -1);
}

TEST_F(KindsMap, ValidValueSetOfThree) {
    CIntegerPtr binning = map->GetNode("Binning");
    // A node with a set of valid values has no fixed step; the set takes the place of the
    // increment.
    EXPECT_EQ(binning->GetIncMode(), listIncrement);
    // False gives the set as described, true gives what is left after applying the node's current
    // limits.
    EXPECT_EQ(binning->GetListOfValidValues(false), (int64_autovector_t{1, 2, 16}));
    EXPECT_EQ(binning->GetListOfValidValues(true), (int64_autovector_t{1, 2})) << "16 is above the maximum 8";
    binning->SetValue(2);
    EXPECT_EQ(port.u32(0x10C), 2u);
    // 3 lies below the maximum of 8 but is not in the set, so limits alone do not make a value
    // valid.
    EXPECT_THROW(binning->SetValue(3), GenICam::OutOfRangeException);
    EXPECT_EQ(port.u32(0x10C), 2u);
    // Width has a fixed increment and no set, which shows as an empty list.
    EXPECT_TRUE(CIntegerPtr(map->GetNode("Width"))->GetListOfValidValues().empty());
}

TEST(ValidValues, SetOf513ValuesIsKeptWhole) {
    std::string set;
    // Builds 0;2;4; up to 1024; with a semicolon after the last value too, which must not count as
    // another item.
    for (int i = 0; i < 513; ++i) set += std::to_string(i * 2) + ";";
    auto map = genapi_test::makeMap(
        genapi_test::wrapNodes("<Integer Name=\"Big\"><Value>0</Value><Min>0</Min><Max>2000</Max><ValidValueSet>" +
                               set + "</ValidValueSet></Integer>"));
    CIntegerPtr big = map->GetNode("Big");
    auto values = big->GetListOfValidValues();
    // ASSERT and not EXPECT, because front and back below need a list that is not empty.
    ASSERT_EQ(values.size(), 513u);
    EXPECT_EQ(values.front(), 0);
    // The last of 513 values, as 512 * 2 = 1024. Had the list been cut short at 512 values, it
    // would end at 1022.
    EXPECT_EQ(values.back(), 1024);
    big->SetValue(1024);
    // 1023 is within 0 to 2000 but odd, so the set alone is the reason to refuse it.
    EXPECT_THROW(big->SetValue(1023), GenICam::OutOfRangeException);
}

TEST_F(KindsMap, AccessModes) {
    struct Case {
        const char* name;
        EAccessMode mode;
    };
    // Covers each mode, and nodes that are no plain values: a category and an enumeration entry
    // report RO, the port RW.
    const Case cases[] = {
        {"Width", RW},          {"ReadOnlyValue", RO},
        {"WriteOnlyValue", WO}, {"NotImplemented", NI},
        {"NotAvailable", NA},   {"PayloadSize", RO},
        {"Analog", RO},         {"Device", RW},
        {"PacketSize", RW},     {"EnumEntry_PixelFormat_Mono8", RO},
    };
    for (const Case& c : cases) EXPECT_EQ(node(c.name)->GetAccessMode(), c.mode) << c.name;

    EXPECT_THROW(CIntegerPtr(map->GetNode("ReadOnlyValue"))->SetValue(1), GenICam::AccessException);
    // The second argument switches Verify off, which must not open a read-only node to writing.
    EXPECT_THROW(CIntegerPtr(map->GetNode("ReadOnlyValue"))->SetValue(1, false), GenICam::AccessException)
        << "Verify off skips range checks, never the access check";
    // Both attempts left the register at zero.
    EXPECT_EQ(port.u32(0x708), 0u);
    // WO and NA differ as modes, but reading fails with the same exception for both.
    EXPECT_THROW(CIntegerPtr(map->GetNode("WriteOnlyValue"))->GetValue(), GenICam::AccessException);
    EXPECT_THROW(CIntegerPtr(map->GetNode("NotAvailable"))->GetValue(), GenICam::AccessException);

    // Locking turns read-write into read-only.
    CIntegerPtr packet = map->GetNode("PacketSize");
    // Written before locking, so the value read under the lock is known; reading must go on
    // working while writing is refused.
    packet->SetValue(1500);
    CIntegerPtr(map->GetNode("TLParamsLocked"))->SetValue(1);
    EXPECT_EQ(packet->GetAccessMode(), RO);
    EXPECT_THROW(packet->SetValue(9000), GenICam::AccessException);
    EXPECT_EQ(packet->GetValue(), 1500);
    // The mode goes back to RW with the lock's value and needs no further call.
    CIntegerPtr(map->GetNode("TLParamsLocked"))->SetValue(0);
    EXPECT_EQ(packet->GetAccessMode(), RW);

    // Width was RW in the table above; the imposed mode now restricts it for the rest of this
    // test.
    node("Width")->ImposeAccessMode(RO);
    EXPECT_EQ(node("Width")->GetAccessMode(), RO);
}

TEST_F(KindsMap, NodeDescriptionAndProperties) {
    INode* width = node("Width");
    EXPECT_EQ(width->GetName(), "Width");
    // The name space precedes the name on request, and differs between the standard feature and
    // its custom register.
    EXPECT_EQ(width->GetName(true), "Std::Width");
    EXPECT_EQ(node("WidthReg")->GetName(true), "Cust::WidthReg");
    EXPECT_EQ(width->GetDisplayName(), "Image Width");
    // WidthReg shows its node name, while Width has a display text of its own.
    EXPECT_EQ(node("WidthReg")->GetDisplayName(), "WidthReg");
    EXPECT_EQ(width->GetToolTip(), "Width of the image");
    EXPECT_EQ(width->GetDescription(), "Width of the image in pixels.");
    EXPECT_EQ(width->GetVisibility(), Beginner);
    // Visibility is a property of the single node: Width is for beginners, Height for experts, and
    // the register is not shown.
    EXPECT_EQ(node("Height")->GetVisibility(), Expert);
    EXPECT_EQ(node("WidthReg")->GetVisibility(), Invisible);
    EXPECT_EQ(width->GetDeviceName(), "Device");

    gcstring value, attribute;
    EXPECT_TRUE(width->GetProperty("Unit", value, attribute));
    EXPECT_EQ(value, "px");
    EXPECT_TRUE(width->GetProperty("Representation", value, attribute));
    EXPECT_EQ(value, "Linear");
    // Properties missing from the description are reported as missing, with false as the result,
    // instead of being filled with defaults.
    EXPECT_FALSE(width->GetProperty("DisplayNotation", value, attribute)) << "absent stays absent";
    EXPECT_FALSE(width->GetProperty("DisplayPrecision", value, attribute));
    gcstring_vector props;
    // The names listed must match what GetProperty answers, for a present and for an absent
    // property.
    width->GetPropertyNames(props);
    EXPECT_NE(std::find(props.begin(), props.end(), "Unit"), props.end());
    EXPECT_EQ(std::find(props.begin(), props.end(), "DisplayNotation"), props.end());

    EXPECT_TRUE(width->IsFeature());
    EXPECT_TRUE(node("Root")->IsFeature());
    // The register and the lock exist in the map but are no features, so a walk over features
    // passes them by.
    EXPECT_FALSE(node("WidthReg")->IsFeature());
    EXPECT_FALSE(node("TLParamsLocked")->IsFeature());
}

TEST_F(KindsMap, ChildrenAndCategoryFeatures) {
    // Reused for each query and compared in full, which works only because a call replaces the
    // previous contents.
    NodeList_t children;
    node("Width")->GetChildren(children, ctReadingChildren);
    EXPECT_EQ(names(children), std::vector<std::string>{"WidthReg"});
    node("PixelFormat")->GetChildren(children, ctReadingChildren);
    EXPECT_EQ(names(children), std::vector<std::string>{"PixelFormatReg"}) << "entries are not reading children";
    // The children of a category are the features it lists, in order, although a category has no
    // value to read.
    node("Analog")->GetChildren(children, ctReadingChildren);
    EXPECT_EQ(names(children),
              (std::vector<std::string>{"GainSelector", "Gain", "ExposureTime", "FrameRate", "Temperature"}));
    FeatureList_t features;
    CCategoryPtr(map->GetNode("Root"))->GetFeatures(features);
    EXPECT_EQ(names(features), (std::vector<std::string>{"ImageFormat", "Analog", "Acquisition", "Transport"}));
    // Follows the link upwards: the parent of the register is the feature that reads it.
    node("WidthReg")->GetParents(children);
    EXPECT_EQ(names(children), std::vector<std::string>{"Width"});
}

TEST_F(KindsMap, AvailabilityChangesReachTheEnumerationAndItsFeatures) {
    CallbackLog log;
    // Width is the control in this list; it does not depend on the changed node and must not fire.
    for (const char* n : {"PixelFormat", "NotAvailable", "NotImplemented", "Width"})
        Register(node(n), log, &CallbackLog::operator(), cbPostOutsideLock);
    CEnumerationPtr pf = map->GetNode("PixelFormat");
    StringList_t symbolics;
    pf->GetSymbolics(symbolics);
    // Two of the three entries, as Mono12 is unavailable at first.
    EXPECT_EQ(symbolics.size(), 2u);

    // A single write to Zero changes the availability of an entry and of two features. The
    // enumeration fires because one of its entries changed, though its own value did not.
    CIntegerPtr(map->GetNode("Zero"))->SetValue(1);
    EXPECT_EQ(log.count("PixelFormat"), 1) << "through the entry's pIsAvailable";
    EXPECT_EQ(log.count("NotAvailable"), 1);
    EXPECT_EQ(log.count("NotImplemented"), 1);
    EXPECT_EQ(log.count("Width"), 0);
    pf->GetSymbolics(symbolics);
    // Mono12 now appears between the other two, in the order of the description and not at the
    // end.
    EXPECT_EQ(symbolics, (StringList_t{"Mono8", "Mono12", "Mono16"}));
    EXPECT_EQ(node("NotAvailable")->GetAccessMode(), RW);
}

TEST_F(KindsMap, AFailingCallbackDoesNotBreakTheWrite) {
    int later = 0;
    // This one throws with the lock still held, before the second callback, which runs after the
    // lock is released.
    node("Width")->RegisterCallback([](INode*) { throw std::runtime_error("callback fails"); }, cbPostInsideLock);
    node("Width")->RegisterCallback([&](INode*) { ++later; }, cbPostOutsideLock);
    // The caller of SetValue learns nothing of the failing callback; the value is on the device
    // and the other callback has run.
    EXPECT_NO_THROW(CIntegerPtr(map->GetNode("Width"))->SetValue(128));
    EXPECT_EQ(port.u32(0x100), 128u);
    EXPECT_EQ(later, 1);
    // An empty callback is an error at registration, where the caller at fault can see it.
    EXPECT_THROW(node("Width")->RegisterCallback(NodeCallback(), cbPostInsideLock), GenICam::InvalidArgumentException);
}

TEST_F(KindsMap, PortNodeReadsAndWritesRawBytes) {
    CPortPtr device = map->GetNode("Device");
    uint8_t raw[4] = {};
    device->Read(raw, 0x100, 4);
    // The register is little-endian: 0x80 | 0x02 << 8 = 128 + 512 = 640, the value stored by
    // SetUp.
    EXPECT_EQ(raw[0] | raw[1] << 8, 640);
    // 0x40 + 0x01 * 256 = 64 + 256 = 320, lowest byte first.
    const uint8_t value[4] = {0x40, 0x01, 0, 0};
    device->Write(value, 0x100, 4);
    // The raw write went around Width, yet the feature shows it, because the register cache is off
    // unless asked for.
    EXPECT_EQ(CIntegerPtr(map->GetNode("Width"))->GetValue(), 320);
    port.failAt(0x180);
    // The failure reaches the caller as the port's own exception type, not wrapped in a GenICam
    // one.
    EXPECT_THROW(device->Read(raw, 0x180, 4), PortFailure);
}

TEST_F(KindsMap, PortFailureSurfacesAsThePortsOwnException) {
    // From here on accesses to the width register fail, both reading and writing.
    port.failAt(0x100);
    CIntegerPtr width = map->GetNode("Width");
    EXPECT_THROW(width->GetValue(), PortFailure);
    EXPECT_THROW(width->SetValue(512), PortFailure);
    try {
        width->GetValue();
    } catch (const PortFailure& e) {
        // Text and type both survive the way through the map; the address in the message is that
        // of the register behind Width.
        EXPECT_STREQ(e.what(), "read failed at 0x100");
    }
    // The map stays usable after a failure.
    EXPECT_EQ(CIntegerPtr(map->GetNode("Height"))->GetValue(), 480);
    // Out of range, not a port failure: range checking still works for other nodes after the error
    // on Width.
    EXPECT_THROW(CIntegerPtr(map->GetNode("Height"))->SetValue(99999), GenICam::OutOfRangeException);
}

// An access mode asked again follows whatever it depends on at once: a value
// written through the map, a register the camera changed behind its back
// (with and without the register cache), an imposed mode and a new port.
TEST(AccessModes, FollowTheirInputsAtOnce) {
    // Gate lives in the map, GateReg on the port at 0x40. One dependent node for each shows
    // whether a mode follows changes the map makes and changes it is not told about.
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
    // A second query before the change, so that an answer remembered from the first would be
    // caught when Gate becomes 0.
    EXPECT_EQ(byValue->GetAccessMode(), RW);
    gate->SetValue(0);
    EXPECT_EQ(byValue->GetAccessMode(), NA);
    EXPECT_THROW(CIntegerPtr(byValue)->GetValue(), GenICam::AccessException);
    gate->SetValue(1);
    EXPECT_EQ(CIntegerPtr(byValue)->GetValue(), 5);

    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "register cache on" : "register cache off");
        map->SetRegisterCacheEnabled(cached);
        // Sets the register back to 1, since the pass before ended with 0, and the next line makes
        // the map forget what it knew.
        port.setU32(0x40, 1);
        map->InvalidateNodes();
        EXPECT_EQ(byRegister->GetAccessMode(), RW);
        EXPECT_EQ(CIntegerPtr(byRegister)->GetValue(), 6);
        port.setU32(0x40, 0);  // the camera's doing, unannounced
        // The map was given no hint of the 0. Even with the cache on, the availability register
        // has to be read from the port for this answer.
        EXPECT_EQ(byRegister->GetAccessMode(), NA);
        EXPECT_THROW(CIntegerPtr(byRegister)->GetValue(), GenICam::AccessException);
    }

    // With Gate at 1 the node would be RW, so RO can come only from the imposed mode.
    byValue->ImposeAccessMode(RO);
    EXPECT_EQ(byValue->GetAccessMode(), RO);
    MemoryPort other;
    // The old port ended with 0 at this address; with 1 here the expected mode differs, which
    // shows which port was asked.
    other.setU32(0x40, 1);
    map->SetRegisterCacheEnabled(false);
    ASSERT_TRUE(map->Connect(&other));
    EXPECT_EQ(byRegister->GetAccessMode(), RW);
}

TEST(BitFields, InvalidatorLinksFieldsOfOneRegister) {
    // Produces one field of the register at 0x20. The last argument names the node whose change
    // also invalidates this one.
    auto field = [](const char* name, int lsb, int msb, const char* other) {
        return std::string("<MaskedIntReg Name=\"") + name +
               "\"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
               "<pInvalidator>" +
               other + "</pInvalidator><LSB>" + std::to_string(lsb) + "</LSB><MSB>" + std::to_string(msb) +
               "</MSB><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></MaskedIntReg>";
    };
    // The fields name each other, which is allowed for invalidators even though a cycle of value
    // links is refused at load.
    auto map = genapi_test::makeMap(genapi_test::wrapNodes(field("Low", 0, 7, "High") + field("High", 8, 15, "Low")));
    MemoryPort port;
    ASSERT_TRUE(map->Connect(&port));
    CallbackLog log;
    Register(map->GetNode("Low"), log, &CallbackLog::operator());
    CIntegerPtr(map->GetNode("Low"))->SetValue(0x34);
    CIntegerPtr(map->GetNode("High"))->SetValue(0x12);
    // 0x12 << 8 | 0x34 = 0x1234: the second write had to keep the bits of the first.
    EXPECT_EQ(port.u32(0x20), 0x1234u);
    EXPECT_EQ(log.count("Low"), 2) << "its own write and the one named by pInvalidator";
    NodeList_t invalidators;
    map->GetNode("Low")->GetChildren(invalidators, ctInvalidatingChildren);
    // Stops the test if the list is empty, because the next line takes its first element.
    ASSERT_EQ(invalidators.size(), 1u);
    EXPECT_EQ(invalidators[0]->GetName(), "High");
}

TEST_F(KindsMap, ReadsReachThePortUnlessTheCacheIsAskedFor) {
    CIntegerPtr width = map->GetNode("Width");
    // An uncounted read first, so that work done on first use does not distort the difference
    // measured below.
    width->GetValue();
    int before = port.reads;
    width->GetValue();
    width->GetValue();
    // Two reads through the node are two reads of the port, with nothing remembered in between.
    EXPECT_EQ(port.reads, before + 2) << "register cache off by default";

    map->SetRegisterCacheEnabled(true);
    // The first read after switching on fills the cache, which is why the count is taken only
    // after it.
    width->GetValue();
    before = port.reads;
    EXPECT_EQ(width->GetValue(), 640);
    EXPECT_EQ(port.reads, before) << "answered from the cache";
    port.setU32(0x100, 800);  // changed behind the map's back
    // The two arguments are Verify and IgnoreCache. The cache holds 640 and the port 800, so the
    // result tells where the value came from, and it costs one port read.
    EXPECT_EQ(width->GetValue(false, true), 800) << "IgnoreCache reaches the device";
    EXPECT_EQ(port.reads, before + 1);
}

TEST(Groups, NodesInsideGroupsKeepDocumentOrder) {
    // B and C sit at different depths, B inside one group and C inside two, with A and D outside
    // on either side.
    auto map = genapi_test::makeMap(
        genapi_test::wrapNodes("<Integer Name=\"A\"><Value>1</Value></Integer>"
                               "<Group Comment=\"g\"><Integer Name=\"B\"><pValue>A</pValue></Integer>"
                               "<Group Comment=\"inner\"><Integer Name=\"C\"><Value>3</Value></Integer></Group></Group>"
                               "<Integer Name=\"D\"><Value>4</Value></Integer>"));
    NodeList_t nodes;
    map->GetNodes(nodes);
    std::vector<std::string> order;
    for (INode* n : nodes) order.push_back(n->GetName());
    // Groups add no nodes of their own and do not move their contents to the end. Device is not
    // among the nodes written here; it comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "D", "Device"}));
    // B takes its value from A, so a link out of a group to a node outside it is resolved.
    EXPECT_EQ(CIntegerPtr(map->GetNode("B"))->GetValue(), 1);
}

TEST(NodeMapErrors, WithoutPortReadsFailClearly) {
    auto map = genapi_test::makeMap(genapi_test::readFixture("kinds.xml"));
    // A description can be loaded and inspected before a port exists; the error comes with the
    // first access to a register.
    EXPECT_THROW(CIntegerPtr(map->GetNode("Width"))->GetValue(), GenICam::AccessException);
    MemoryPort port;
    EXPECT_FALSE(map->Connect(&port, "NoSuchPort"));
    EXPECT_FALSE(map->Connect(&port, "Width")) << "only Port nodes connect";
    // Without a name the port called Device is connected. The two failed attempts before have not
    // spoiled the map.
    EXPECT_TRUE(map->Connect(&port));
    // The new port holds zeros. The 0 is returned although it is below the minimum of 16, so a
    // plain read does not check the range.
    EXPECT_EQ(CIntegerPtr(map->GetNode("Width"))->GetValue(), 0);
}

TEST(NodeMapErrors, BadDescriptionsAreRefused) {
    struct Case {
        const char* what;
        std::string xml;
    };
    // Each description breaks one rule, so a refusal can be traced to it: the markup, the root
    // element, a link, a repeated name or a value list.
    const Case cases[] = {
        {"not XML", "<RegisterDescription><Integer"},
        {"wrong root", "<?xml version=\"1.0\"?><Something/>"},
        {"dangling link", genapi_test::wrapNodes("<Integer Name=\"A\"><pValue>Missing</pValue></Integer>")},
        {"duplicate name", genapi_test::wrapNodes("<Integer Name=\"A\"><Value>1</Value></Integer>"
                                                  "<Integer Name=\"A\"><Value>2</Value></Integer>")},
        {"bad value set",
         genapi_test::wrapNodes("<Integer Name=\"A\"><Value>1</Value><ValidValueSet>1;x</ValidValueSet></Integer>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Building the map must throw; a description like these may not wait for its first use to
        // fail.
        EXPECT_THROW(genapi_test::makeMap(c.xml), GenICam::RuntimeException);
    }
}

// Descriptions a hostile camera may hand out: each is refused at load with an
// error that says what is wrong, instead of a stack overflow, a hang or a
// 4 GiB allocation at first use.
TEST(NodeMapErrors, HostileDescriptionsAreRefusedWithAClearError) {
    // The tags are balanced, so the XML itself is in order and only the depth of 20000 groups can
    // be the reason for refusal.
    std::string deep;
    for (int i = 0; i < 20000; ++i) deep += "<Group Comment=\"g\">";
    deep += "<Integer Name=\"A\"><Value>1</Value></Integer>";
    for (int i = 0; i < 20000; ++i) deep += "</Group>";
    // Each node points to the next and the last holds a constant. The chain ends properly, so it
    // is refused for its length, not as a cycle or for a missing node.
    std::string chain;
    for (int i = 0; i < 5000; ++i)
        chain +=
            "<Integer Name=\"N" + std::to_string(i) + "\"><pValue>N" + std::to_string(i + 1) + "</pValue></Integer>";
    chain += "<Integer Name=\"N5000\"><Value>1</Value></Integer>";
    struct Case {
        const char* what;
        std::string xml;
        const char* says;  // part of the error text
    };
    // Besides refusing, the error has to name the cause: the limit, the path of the cycle or the
    // register with its length. The third cycle is entered from Top, which the path leaves out,
    // and it is closed through pMax, so links for limits are followed too. The first length is 4
    // GiB, the last has too many digits for 64 bits and is quoted as written.
    const Case cases[] = {
        {"20000 nested groups", genapi_test::wrapNodes(deep), "deeper than 64"},
        {"value naming itself", genapi_test::wrapNodes("<Integer Name=\"Self\"><pValue>Self</pValue></Integer>"),
         "Self -> Self"},
        {"two-node SwissKnife cycle",
         genapi_test::wrapNodes("<IntSwissKnife Name=\"K1\"><pVariable Name=\"X\">K2</pVariable><Formula>X</Formula>"
                                "</IntSwissKnife><IntSwissKnife Name=\"K2\"><pVariable Name=\"Y\">K1</pVariable>"
                                "<Formula>Y</Formula></IntSwissKnife>"),
         "K1 -> K2 -> K1"},
        {"cycle behind a good node",
         genapi_test::wrapNodes("<Integer Name=\"Top\"><pValue>C1</pValue></Integer>"
                                "<Integer Name=\"C1\"><pMax>C2</pMax><Value>1</Value></Integer>"
                                "<Integer Name=\"C2\"><pValue>C1</pValue></Integer>"),
         "C1 -> C2 -> C1"},
        {"chain of 5000 values", genapi_test::wrapNodes(chain), "chain of more than 1000"},
        {"register of 4 GiB",
         genapi_test::wrapNodes("<Register Name=\"Huge\"><Address>0x0</Address><Length>0x100000000</Length>"
                                "<AccessMode>RO</AccessMode><pPort>Device</pPort></Register>"),
         "'Huge' has Length 0x100000000"},
        // Found by the fuzzer: Aravis read this as the largest integer and allocated that.
        {"register length beyond 64 bits",
         genapi_test::wrapNodes("<IntReg Name=\"Wide\"><Address>0x0</Address><Length>48888888888888888888888</Length>"
                                "<AccessMode>RO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>"
                                "<Endianess>BigEndian</Endianess></IntReg>"),
         "'Wide' has Length 48888888888888888888888"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            genapi_test::makeMap(c.xml);
            ADD_FAILURE() << "accepted";
        } catch (const GenICam::RuntimeException& e) {
            // Searches for a part of the message only, so its other wording may change; on failure
            // the full text is printed.
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }

    // Zipped: an entry that states fewer bytes than it holds, or a wrong CRC
    // (little-endian fields of the local header and the central directory).
    const std::string good = genapi_test::readFixture("kinds.zip");
    // Finds the first entry of the central directory by its signature. The offsets of the size and
    // the CRC differ there from those in the local header, hence the two offsets handed to the
    // helper.
    const size_t central = good.find("PK\1\2");
    ASSERT_NE(central, std::string::npos);
    // Returns a changed copy and leaves the good archive as it is. Both headers get the same
    // value, lowest byte first, so they do not contradict each other and only the data gives the
    // change away.
    auto patched = [&](size_t local, size_t inDirectory, uint32_t value) {
        std::string z = good;
        for (size_t at : {local, central + inDirectory})
            for (int k = 0; k < 4; ++k) z[at + k] = char(value >> (8 * k));
        return z;
    };
    // Reads the uncompressed size from the local header. The highest of its four bytes is left
    // out, which is right for sizes below 16 MiB.
    const uint32_t size = uint8_t(good[22]) | uint8_t(good[23]) << 8 | uint8_t(good[24]) << 16;
    // The size is changed at 22 and 24, the CRC at 14 and 16, each time local header first and
    // directory second.
    for (const std::string& zip : {patched(22, 24, size - 100), patched(14, 16, 0x12345678)}) {
        try {
            GenApi::CNodeMapFactory(ContentType_ZippedXml, zip.data(), zip.size());
            ADD_FAILURE() << "lying zip accepted";
        } catch (const GenICam::RuntimeException& e) {
            EXPECT_NE(std::string(e.what()).find("CRC"), std::string::npos) << e.what();
        }
    }
    // A check on the test itself: without the changes the same bytes load, so the errors above are
    // due to them.
    EXPECT_NO_THROW(GenApi::CNodeMapFactory(ContentType_ZippedXml, good.data(), good.size()));
}

// A length the camera reports through pLength is bounded too: the node refuses
// before anything of that size is allocated.
TEST(NodeMapErrors, RegisterLengthReadFromTheCameraIsBounded) {
    MemoryPort port;
    // Here the huge length sits in a separate integer node, so the description passes at load and
    // each later use of Blob has to check.
    auto map = genapi_test::makeMap(genapi_test::wrapNodes(
        "<Integer Name=\"Len\"><Value>0x100000000</Value></Integer>"
        "<Register Name=\"Blob\"><Address>0x0</Address><pLength>Len</pLength><AccessMode>RW</AccessMode>"
        "<pPort>Device</pPort></Register>"));
    ASSERT_TRUE(map->Connect(&port, "Device"));
    CRegisterPtr blob = map->GetNode("Blob");
    ASSERT_TRUE(blob);
    uint8_t buffer[4] = {};
    EXPECT_THROW(blob->GetLength(), GenICam::OutOfRangeException);
    // The request is for four bytes only, yet it is refused, as the register's length is checked
    // whatever the size of the buffer.
    EXPECT_THROW(blob->Get(buffer, sizeof buffer), GenICam::OutOfRangeException);
    EXPECT_THROW(blob->Set(buffer, sizeof buffer), GenICam::OutOfRangeException);
    EXPECT_THROW(blob->ToString(), GenICam::OutOfRangeException);
}

// Integer, float and string registers whose pLength names a huge value refuse
// every access before Aravis would allocate that much; a sane pLength works.
TEST(NodeMapErrors, ValueRegisterLengthReadFromTheCameraIsBounded) {
    struct Case {
        const char* name;
        const char* node;
        // Functions, because each kind of register is read and written through its own interface
        // while the loop treats them alike.
        std::function<void(INode*)> read, write;
    };
    const Case cases[] = {
        {"IntReg",
         "<IntReg Name=\"Value\"><Address>0x0</Address><pLength>Len</pLength><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>",
         [](INode* n) { dynamic_cast<IInteger*>(n)->GetValue(); },
         [](INode* n) { dynamic_cast<IInteger*>(n)->SetValue(7); }},
        {"FloatReg",
         "<FloatReg Name=\"Value\"><Address>0x0</Address><pLength>Len</pLength><AccessMode>RW</AccessMode>"
         "<pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>",
         [](INode* n) { dynamic_cast<IFloat*>(n)->GetValue(); },
         [](INode* n) { dynamic_cast<IFloat*>(n)->SetValue(7.0); }},
        {"StringReg",
         "<StringReg Name=\"Value\"><Address>0x0</Address><pLength>Len</pLength>"
         "<AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>",
         [](INode* n) {
             auto* v = dynamic_cast<IString*>(n);
             // Asks for the maximum length as well, since that too is taken from pLength.
             v->GetMaxLength();
             v->GetValue();
         },
         [](INode* n) { dynamic_cast<IString*>(n)->SetValue("7"); }},
    };
    for (const auto& c : cases) {
        // Two lengths that must be refused, 4 GiB and the largest signed 64-bit number, and 8,
        // which is valid for an integer, a double and a string.
        for (const char* length : {"0x100000000", "0x7FFFFFFFFFFFFFFF", "8"}) {
            SCOPED_TRACE(std::string(c.name) + " of length " + length);
            MemoryPort port;
            // Joins the length node to the register under test, so the same three fragments serve
            // for each length.
            auto map = genapi_test::makeMap(genapi_test::wrapNodes(std::string("<Integer Name=\"Len\"><Value>") +
                                                                   length + "</Value></Integer>" + c.node));
            ASSERT_TRUE(map->Connect(&port, "Device"));
            INode* node = map->GetNode("Value");
            ASSERT_TRUE(node);
            auto* value = dynamic_cast<IValue*>(node);
            ASSERT_TRUE(value);
            if (std::string(length) == "8") {
                // The sane length is the counterpart: a bound that refused everything would fail
                // here.
                EXPECT_NO_THROW(c.write(node));
                EXPECT_NO_THROW(c.read(node));
                continue;
            }
            EXPECT_THROW(c.read(node), GenICam::OutOfRangeException);
            EXPECT_THROW(c.write(node), GenICam::OutOfRangeException);
            EXPECT_THROW(value->ToString(), GenICam::OutOfRangeException);
        }
    }
}

// Inputs the description fuzzer (bench/genapi/fuzz.sh) found: each loads or is
// refused, and every readable node of what loads reads or throws, nothing worse.
TEST(NodeMapErrors, FuzzerFindingsLoadOrFailCleanly) {
    for (const char* name : {"fuzz/entry_unknown_to_aravis.xml", "fuzz/register_length_beyond_64_bits.xml"}) {
        SCOPED_TRACE(name);
        const std::string bytes = genapi_test::readFixture(name);
        // A refusal while loading ends up in the outer handler and counts as a pass; an exception
        // from elsewhere does not.
        try {
            GenApi::CNodeMapFactory factory(ContentType_Auto, bytes.data(), bytes.size());
            std::unique_ptr<INodeMap> map(factory.CreateNodeMap());
            MemoryPort port;
            map->Connect(&port);
            NodeList_t nodes;
            map->GetNodes(nodes);
            for (INode* n : nodes) {
                CValuePtr value(n);
                // Empty pointers and nodes that are not readable are passed over, as the promise
                // concerns readable values.
                if (value && IsReadable(value)) {
                    try {
                        value->ToString();
                    } catch (const GenICam::GenericException&) {}
                }
            }
        } catch (const GenICam::GenericException&) {}
    }
}

TEST(NodeMapFactory, ReadsFilesAndRefusesMissingOnes) {
    GenApi::CNodeMapFactory fromFile(ContentType_Auto, std::string(GENAPI_FIXTURE_DIR) + "/kinds.xml");
    std::unique_ptr<INodeMap> map(fromFile.CreateNodeMap());
    EXPECT_NE(map->GetNode("Width"), nullptr);
    EXPECT_EQ(map->GetDeviceName(), "Device");
    // Here the constructor itself has to report the absent file.
    EXPECT_THROW(GenApi::CNodeMapFactory(ContentType_Xml, std::string(GENAPI_FIXTURE_DIR) + "/absent.xml"),
                 GenICam::RuntimeException);
    for (EContentType type : {ContentType_Auto, ContentType_ZippedXml}) {
        GenApi::CNodeMapFactory zipped(type, std::string(GENAPI_FIXTURE_DIR) + "/kinds.zip");
        // Compared as text, so the zip has to yield the same description as the plain file, with
        // the type detected and with it stated.
        EXPECT_EQ(zipped.GetXml(), fromFile.GetXml());
    }
    // The first four bytes are those of a real zip entry, so the refusal has to come from
    // examining what follows. sizeof counts the terminating zero as well.
    const char junk[] = "PK\3\4 not really a zip";
    EXPECT_THROW(GenApi::CNodeMapFactory(ContentType_ZippedXml, junk, sizeof junk), GenICam::RuntimeException);
}

}  // namespace
