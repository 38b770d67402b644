// Node kinds and values on a hand-written description over an in-memory port: what each element
// offers, registers, converters, enumerations, commands, selectors, valid value sets and the port node.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kinds_map.h"
#include "support.h"

using namespace GenApi;
using genapi_test::CallbackLog;
using genapi_test::KindsMap;
using genapi_test::PortFailure;

namespace {

// Whether the node offers T; the typed pointer must hold exactly what dynamic_cast
// gives, also when its answer comes from the per-vtable cast cache.
template <class T>
bool offers(INode* n) {
    // A node that does not offer T still yields a legal, empty pointer, so the result is simply
    // whether the conversion matched; nothing throws here.
    const CPointer<T> p(n);
    // EXPECT is required here, not ASSERT: an ASSERT macro returns from the function without a
    // value, which does not compile in a function returning bool.
    EXPECT_EQ(p.get(), dynamic_cast<T*>(n));
    return p.IsValid();
}

// Every row is checked against every interface, so an interface that a node offers beyond its row
// fails the test just as a missing one does.
TEST_F(KindsMap, PrincipalTypeAndOfferedInterfacesFollowTheElement) {
    struct Case {
        const char* name;
        EInterfaceType principal;
        // The rows fill these flags by position, so a new flag needs a new column in every row at
        // the same place. WidthReg sets the first and the sixth flag, which are integer and reg.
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
            // The trace names the row and the pass, so a failure that appears only with "(cached)"
            // points at the cast cache rather than at the node.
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
            // Only the address is compared here, without a flag in the table, so the check holds
            // whether or not the node offers IValue.
            EXPECT_EQ(CValuePtr(n).get(), dynamic_cast<IValue*>(n));
        }
}

// A conversion that finds no match stays silent and leaves an empty pointer; the exception comes
// when the empty pointer is dereferenced.
TEST_F(KindsMap, EmptyPointerThrowsLogicalError) {
    CFloatPtr notAFloat = map->GetNode("Width");
    EXPECT_FALSE(notAFloat.IsValid());
    EXPECT_TRUE(notAFloat == nullptr);
    CIntegerPtr width;
    // Assigning a node runs the same conversion as constructing from it, and assigning nullptr
    // empties the pointer again.
    width = map->GetNode("Width");
    EXPECT_TRUE(width);
    width = nullptr;
    EXPECT_FALSE(width.IsValid());
    // The try block is used instead of EXPECT_THROW because the description text is compared as
    // well. FAIL ends the test if the dereference returns.
    try {
        notAFloat->GetValue();
        FAIL() << "no exception";
    } catch (const GenICam::LogicalErrorException& e) {
        EXPECT_STREQ(e.GetDescription(), "NULL pointer dereferenced");
    }
    // An unknown name is reported as a null node, not as an exception.
    EXPECT_EQ(map->GetNode("NoSuchNode"), nullptr);
}

// Width is backed by the 32-bit register at 0x100. The test changes it through the node and checks
// it through the port, so a value held only in the node would not pass.
TEST_F(KindsMap, IntegerReadsAndWritesTheRegisterAndChecksItsRange) {
    CIntegerPtr width = map->GetNode("Width");
    EXPECT_EQ(width->GetValue(), 640);
    width->SetValue(1024);
    EXPECT_EQ(port.u32(0x100), 1024u);
    EXPECT_EQ(width->GetMin(), 16);
    EXPECT_EQ(width->GetMax(), 4096);
    EXPECT_EQ(width->GetInc(), 16);
    EXPECT_EQ(width->GetIncMode(), fixedIncrement);
    EXPECT_EQ(width->GetUnit(), "px");
    EXPECT_EQ(width->ToString(), "1024");

    // Each value breaks a different rule of the range 16 to 4096 in steps of 16: 8 is below the
    // minimum, 4112 is on the grid but above the maximum, and 1000 is inside but 984 above the
    // minimum, which is 61 steps and 8 left over.
    for (int64_t bad : {int64_t(8), int64_t(4112), int64_t(1000)}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(width->SetValue(bad), GenICam::OutOfRangeException);
        EXPECT_EQ(port.u32(0x100), 1024u) << "a refused value must not reach the device";
    }
    // A formula without limits spans the whole type.
    CIntegerPtr payload = map->GetNode("PayloadSize");
    EXPECT_EQ(payload->GetMin(), INT64_MIN);
    EXPECT_EQ(payload->GetMax(), INT64_MAX);
    EXPECT_EQ(payload->GetInc(), 1);
    // Text that is no number is an invalid argument, a different exception from the one for a
    // number outside the range.
    EXPECT_THROW(width->FromString("wide"), GenICam::InvalidArgumentException);
    width->SetValue(1000, false);  // Verify off: the range is the device's business
    EXPECT_EQ(port.u32(0x100), 1000u);
    // Hexadecimal text is accepted with its prefix. 0x200 is 512, which is 31 steps of 16 above
    // the minimum, so it also passes the range check that FromString leaves on.
    width->FromString("0x200");
    EXPECT_EQ(port.u32(0x100), 512u);
}

// ExposureTime is a float over an integer register, so each write has to run the conversion
// backwards: 2500.0 divided by 10 is stored as raw 250.
TEST_F(KindsMap, FloatThroughConverterAndIncrement) {
    CFloatPtr exposure = map->GetNode("ExposureTime");
    EXPECT_DOUBLE_EQ(exposure->GetValue(), 1000.0);  // raw 100 * 10
    exposure->SetValue(2500.0);
    EXPECT_EQ(port.u32(0x210), 250u);
    EXPECT_THROW(exposure->SetValue(5.0), GenICam::OutOfRangeException);
    // The register still holds 250 from the accepted write, which shows that 5.0 was refused
    // before anything was sent to the port.
    EXPECT_EQ(port.u32(0x210), 250u);
    // No increment in the description: HasInc false and 0.0, not Aravis's tiny placeholder.
    EXPECT_FALSE(exposure->HasInc());
    // Exact equality is meant here: the value is a plain 0.0, not something that was calculated.
    EXPECT_EQ(exposure->GetInc(), 0.0);
    EXPECT_EQ(exposure->GetIncMode(), noIncrement);

    CFloatPtr rate = map->GetNode("FrameRate");
    // FrameRate does carry an increment and serves as the counterpart to ExposureTime above.
    EXPECT_TRUE(rate->HasInc());
    EXPECT_DOUBLE_EQ(rate->GetInc(), 0.5);
    EXPECT_DOUBLE_EQ(rate->GetValue(), 10.0);

    CFloatPtr kib = map->GetNode("PayloadKiB");
    EXPECT_EQ(kib->GetDisplayNotation(), fnFixed);
    EXPECT_EQ(kib->GetDisplayPrecision(), 3);
    // The result follows from the starting Width of 640 and Height of 480: 307200 divided by 1024
    // is 300. A test that wrote Width first would need another number.
    EXPECT_DOUBLE_EQ(kib->GetValue(), 640.0 * 480 / 1024);
}

// Three kinds of value that are not numbers are checked here, each against the bytes or text it
// leaves behind.
TEST_F(KindsMap, BooleanStringAndRegister) {
    CBooleanPtr reverse = map->GetNode("ReverseX");
    EXPECT_FALSE(reverse->GetValue());
    reverse->SetValue(true);
    // True is stored as 1 in the register at 0x108, and the node then reads that 1 back as true.
    EXPECT_EQ(port.u32(0x108), 1u);
    EXPECT_TRUE(reverse->GetValue());

    CStringPtr id = map->GetNode("DeviceUserID");
    EXPECT_EQ(id->GetMaxLength(), 16);
    id->SetValue("line-scan 4");
    EXPECT_EQ(id->GetValue(), "line-scan 4");
    // 17 characters are one more than the maximum length of 16. The text is refused as a whole,
    // not cut, so the earlier one is still there afterwards.
    EXPECT_THROW(id->SetValue(std::string(17, 'x')), GenICam::OutOfRangeException);
    EXPECT_EQ(id->GetValue(), "line-scan 4");

    CRegisterPtr lut = map->GetNode("LUTData");
    // The register covers the eight bytes from 0x500 to 0x507; the length checks below are
    // measured against these eight.
    EXPECT_EQ(lut->GetAddress(), 0x500);
    EXPECT_EQ(lut->GetLength(), 8);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    lut->Set(data, 8);
    EXPECT_EQ(port.bytes(0x500, 8), std::vector<uint8_t>(data, data + 8));
    // A shorter write changes only the leading bytes.
    const uint8_t head[3] = {9, 9, 9};
    lut->Set(head, 3);
    EXPECT_EQ(port.bytes(0x500, 8), (std::vector<uint8_t>{9, 9, 9, 4, 5, 6, 7, 8}));
    uint8_t out[4] = {};
    // A read may also be shorter than the register and then returns the leading bytes: the three
    // nines and the untouched 4.
    lut->Get(out, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{9, 9, 9, 4}));
    // The text form has two hexadecimal digits per byte in address order, with no prefix and with
    // leading zeros kept.
    EXPECT_EQ(CValuePtr(lut)->ToString(), "0909090405060708");
    // Four digits make two bytes, so only 0x500 and 0x501 change and the third byte keeps its 9.
    CValuePtr(lut)->FromString("A0B1");
    EXPECT_EQ(port.bytes(0x500, 3), (std::vector<uint8_t>{0xA0, 0xB1, 9}));
    // Three digits leave half a byte over, which counts as malformed text rather than as a length
    // error.
    EXPECT_THROW(CValuePtr(lut)->FromString("A0B"), GenICam::InvalidArgumentException);
    // Nine bytes are one more than the register holds; both directions refuse the request instead
    // of shortening it.
    uint8_t big[9] = {};
    EXPECT_THROW(lut->Get(big, 9), GenICam::OutOfRangeException);
    EXPECT_THROW(lut->Set(big, 9), GenICam::OutOfRangeException);
}

// Mono12 is described but not available, which separates the calls that list or find entries from
// those that select one.
TEST_F(KindsMap, EnumerationWithAnUnavailableEntry) {
    CEnumerationPtr pf = map->GetNode("PixelFormat");
    NodeList_t entries;
    // GetEntries returns the entries in document order including the unavailable one, while
    // GetSymbolics below leaves that one out.
    pf->GetEntries(entries);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"EnumEntry_PixelFormat_Mono8", "EnumEntry_PixelFormat_Mono12",
                                                        "EnumEntry_PixelFormat_Mono16"}));
    EXPECT_EQ(entries[1]->GetAccessMode(), NA);
    StringList_t symbolics;
    pf->GetSymbolics(symbolics);
    EXPECT_EQ(symbolics, (StringList_t{"Mono8", "Mono16"}));

    EXPECT_EQ(pf->ToString(), "Mono8");
    EXPECT_EQ(pf->GetCurrentEntry()->GetSymbolic(), "Mono8");
    *pf = "Mono16";
    // Assigning a symbolic name writes the integer value of that entry to the register, and
    // GetIntValue returns the same number.
    EXPECT_EQ(port.u32(0x110), 17825799u);
    EXPECT_EQ(pf->GetIntValue(), 17825799);
    // Lookup by name ignores availability, so Mono12 is found with its value; a name that is not
    // described gives null.
    EXPECT_EQ(pf->GetEntryByName("Mono12")->GetValue(), 17825797);
    EXPECT_EQ(pf->GetEntryByName("Mono32"), nullptr);

    // Three refusals have three exceptions: a known entry that is unavailable, a name that does
    // not exist, and an integer that belongs to no entry. The register keeps the value of Mono16
    // through all three.
    EXPECT_THROW(pf->FromString("Mono12"), GenICam::AccessException);
    EXPECT_THROW(pf->FromString("Mono32"), GenICam::InvalidArgumentException);
    EXPECT_THROW(pf->SetIntValue(5), GenICam::OutOfRangeException);
    EXPECT_EQ(port.u32(0x110), 17825799u);

    // A value that matches no entry leaves no current entry.
    port.setU32(0x110, 5);
    // The register was changed behind the node's back, so this holds only if the node reads the 5
    // from the port instead of reusing its last value.
    EXPECT_EQ(pf->GetCurrentEntry(), nullptr);
}

// The command counts as done while its register does not hold the command value. Execute writes 1,
// and IsDone then has to look at the device until the value is gone.
TEST_F(KindsMap, SelfClearingCommand) {
    CCommandPtr start = map->GetNode("AcquisitionStart");
    CallbackLog log;
    Register(start->GetNode(), log, &CallbackLog::operator(), cbPostOutsideLock);
    EXPECT_EQ(start->GetAccessMode(), RW);
    // A command that was never executed reports done, so a caller that waits for completion does
    // not hang on it.
    EXPECT_TRUE(start->IsDone());
    start->Execute();
    EXPECT_EQ(port.u32(0x400), 1u);
    // Asking twice shows that a poll which finds the command still running does not alter its
    // state.
    EXPECT_FALSE(start->IsDone());
    EXPECT_FALSE(start->IsDone());
    port.setU32(0x400, 0);  // the device clears the command
    // The count is taken just before the completing poll because Execute may already have
    // delivered callbacks; only the difference matters.
    int before = log.count("AcquisitionStart");
    EXPECT_TRUE(start->IsDone());
    EXPECT_EQ(log.count("AcquisitionStart"), before + 1) << "completion invalidates the command once";
    // Only the poll that first sees the completion notifies. A repeated call answers true without
    // another callback.
    EXPECT_TRUE(start->IsDone());
    EXPECT_EQ(log.count("AcquisitionStart"), before + 1);
}

// Gain is one node over two registers, 0x200 for "All" and 0x204 for "Red"; GainSelector decides
// which of them a read or write reaches.
TEST_F(KindsMap, SelectorsSwitchTheSelectedRegister) {
    CEnumerationPtr selector = map->GetNode("GainSelector");
    CIntegerPtr gain = map->GetNode("Gain");
    FeatureList_t list;
    EXPECT_TRUE(CSelectorPtr(selector)->IsSelector());
    CSelectorPtr(selector)->GetSelectedFeatures(list);
    EXPECT_EQ(names(list), std::vector<std::string>{"Gain"});
    CSelectorPtr(gain)->GetSelectingFeatures(list);
    // The list still held "Gain" from the call before, so finding one name here also shows that
    // the call replaces the content instead of appending.
    EXPECT_EQ(names(list), std::vector<std::string>{"GainSelector"});
    EXPECT_FALSE(CSelectorPtr(gain)->IsSelector());
    CSelectorPtr category = map->GetNode("Analog");
    // A category answers the selector interface as well, but selects nothing and is selected by
    // nothing, so the list comes back empty.
    EXPECT_FALSE(category->IsSelector());
    category->GetSelectingFeatures(list);
    EXPECT_TRUE(list.empty());

    CallbackLog log;
    Register(gain->GetNode(), log, &CallbackLog::operator());
    *selector = "All";
    gain->SetValue(10);
    *selector = "Red";
    // The bound is a minimum because both the writes to Gain and the selector changes can report
    // the node.
    EXPECT_GE(log.count("Gain"), 2) << "switching the selector invalidates the selected feature";
    gain->SetValue(20);
    // The two values sit in separate registers: the write under "Red" did not touch the one made
    // under "All".
    EXPECT_EQ(port.u32(0x200), 10u);
    EXPECT_EQ(port.u32(0x204), 20u);
    *selector = "All";
    // Switching back must give 10 from the first register. A value kept from before the switch
    // would show as 20.
    EXPECT_EQ(gain->GetValue(), 10);
}

// Binning takes its allowed values from a list, so the set replaces the even steps of an
// increment.
TEST_F(KindsMap, ValidValueSetOfThree) {
    CIntegerPtr binning = map->GetNode("Binning");
    EXPECT_EQ(binning->GetIncMode(), listIncrement);
    // With false the call returns the set as described; with true it is cut to the current limits.
    EXPECT_EQ(binning->GetListOfValidValues(false), (int64_autovector_t{1, 2, 16}));
    EXPECT_EQ(binning->GetListOfValidValues(true), (int64_autovector_t{1, 2})) << "16 is above the maximum 8";
    binning->SetValue(2);
    EXPECT_EQ(port.u32(0x10C), 2u);
    // 3 lies between the permitted 2 and the maximum 8, so it is the set and not the range that
    // refuses it.
    EXPECT_THROW(binning->SetValue(3), GenICam::OutOfRangeException);
    EXPECT_EQ(port.u32(0x10C), 2u);
    // A node without a set answers with an empty list, which means no restriction by list rather
    // than no permitted value.
    EXPECT_TRUE(CIntegerPtr(map->GetNode("Width"))->GetListOfValidValues().empty());
}

// The set holds the even numbers from 0 to 1024, because the last index 512 times 2 is 1024.
TEST(ValidValues, SetOf513ValuesIsKeptWhole) {
    std::string set;
    // A semicolon follows every value including the last, so the parser must not make an extra
    // entry out of the empty end.
    for (int i = 0; i < 513; ++i) set += std::to_string(i * 2) + ";";
    auto map = genapi_test::makeMap(
        genapi_test::wrapNodes("<Integer Name=\"Big\"><Value>0</Value><Min>0</Min><Max>2000</Max><ValidValueSet>" +
                               set + "</ValidValueSet></Integer>"));
    CIntegerPtr big = map->GetNode("Big");
    auto values = big->GetListOfValidValues();
    // ASSERT stops here on a wrong size, since front and back on an empty vector are undefined.
    ASSERT_EQ(values.size(), 513u);
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 1024);
    big->SetValue(1024);
    // 1023 is well inside the limits 0 to 2000 and is refused only because it is not in the set.
    EXPECT_THROW(big->SetValue(1023), GenICam::OutOfRangeException);
}

// One node's limits and what it takes: every grid point is taken, every value between two of them
// and past either end is refused and leaves the value as it was.
template <class T>
struct LimitCase {
    const char* node;
    T min, max, inc;
    // This list must not be empty: its first value is also the one the node is set to before the
    // refused values are tried.
    std::vector<T> taken;
    std::vector<T> refused;
};

// Both template arguments are named at the calls: Pointer appears in no parameter, and T cannot be
// deduced from a braced list.
template <class Pointer, class T>
void checkLimits(INodeMap& map, const std::vector<LimitCase<T>>& cases) {
    for (const LimitCase<T>& c : cases) {
        SCOPED_TRACE(c.node);
        Pointer node = map.GetNode(c.node);
        // A missing node ends this function and skips the remaining cases, but the calling test
        // carries on.
        ASSERT_TRUE(node.IsValid());
        // Limits are compared exactly, also for doubles, so the tables must use values a double
        // represents without rounding.
        EXPECT_EQ(node->GetMin(), c.min);
        EXPECT_EQ(node->GetMax(), c.max);
        EXPECT_EQ(node->GetInc(), c.inc);
        EXPECT_EQ(node->GetIncMode(), fixedIncrement);
        for (T v : c.taken) {
            SCOPED_TRACE(v);
            EXPECT_NO_THROW(node->SetValue(v));
            EXPECT_EQ(node->GetValue(), v);
        }
        // The loop above leaves the last accepted value in the node; this puts it back to a known
        // one that every refusal must preserve.
        node->SetValue(c.taken.front());
        for (T v : c.refused) {
            SCOPED_TRACE(v);
            EXPECT_THROW(node->SetValue(v), GenICam::OutOfRangeException);
            EXPECT_EQ(node->GetValue(), c.taken.front());
        }
    }
}

// Limits given in the element and the same limits through other nodes, on grids whose minimum is no
// multiple of the increment and on negative ranges.
TEST(Limits, IntegerGridFromItsMinimumLiteralOrThroughNodes) {
    auto map = genapi_test::makeMap(genapi_test::wrapNodes(R"(
<Integer Name="OddLiteral"><Value>1</Value><Min>1</Min><Max>9</Max><Inc>2</Inc></Integer>
<Integer Name="OddPointed"><Value>1</Value><pMin>OddMin</pMin><pMax>OddMax</pMax><pInc>OddInc</pInc></Integer>
<Integer Name="OddMin"><Value>1</Value></Integer>
<Integer Name="OddMax"><Value>9</Value></Integer>
<Integer Name="OddInc"><Value>2</Value></Integer>
<Integer Name="NegativeLiteral"><Value>-7</Value><Min>-7</Min><Max>5</Max><Inc>3</Inc></Integer>
<Integer Name="NegativePointed"><Value>-7</Value><pMin>NegativeMin</pMin><pMax>NegativeMax</pMax><pInc>NegativeInc</pInc></Integer>
<Integer Name="NegativeMin"><Value>-7</Value></Integer>
<Integer Name="NegativeMax"><Value>5</Value></Integer>
<Integer Name="NegativeInc"><Value>3</Value></Integer>
<Integer Name="BelowZero"><Value>-20</Value><Min>-20</Min><Max>-11</Max><Inc>4</Inc></Integer>
)"));
    // The grid counts from the minimum, not from zero. With -7 and step 3 it is -7, -4, -1, 2, 5,
    // so 0 and 3 are refused although they are multiples of 3. For BelowZero it is -20, -16, -12,
    // so even the maximum -11 is refused, being 9 above the minimum.
    checkLimits<CIntegerPtr, int64_t>(
        *map, {
                  {"OddLiteral", 1, 9, 2, {1, 3, 7, 9}, {0, 2, 8, 10, 11, -1}},
                  {"OddPointed", 1, 9, 2, {1, 3, 7, 9}, {0, 2, 8, 10, 11, -1}},
                  {"NegativeLiteral", -7, 5, 3, {-7, -4, -1, 2, 5}, {-8, -10, -6, -5, 0, 1, 3, 4, 8}},
                  {"NegativePointed", -7, 5, 3, {-7, -4, -1, 2, 5}, {-8, -10, -6, -5, 0, 1, 3, 4, 8}},
                  {"BelowZero", -20, -11, 4, {-20, -16, -12}, {-24, -21, -19, -13, -11, -8, 0}},
              });
    // Limits through nodes follow those nodes: the grid moves with its minimum.
    CIntegerPtr(map->GetNode("OddMin"))->SetValue(2);
    // Minimum 2 and step 3 under the unchanged maximum 9 give the grid 2, 5, 8. That makes 8
    // valid, while 9 is off the grid and 1 is now below the minimum.
    CIntegerPtr(map->GetNode("OddInc"))->SetValue(3);
    CIntegerPtr pointed = map->GetNode("OddPointed");
    EXPECT_EQ(pointed->GetMin(), 2);
    EXPECT_EQ(pointed->GetInc(), 3);
    EXPECT_NO_THROW(pointed->SetValue(8));
    EXPECT_EQ(pointed->GetValue(), 8);
    EXPECT_THROW(pointed->SetValue(9), GenICam::OutOfRangeException);
    EXPECT_THROW(pointed->SetValue(1), GenICam::OutOfRangeException);
    EXPECT_EQ(pointed->GetValue(), 8);
}

// Float limits and an increment above 1, in the element or through other nodes, on a range below
// zero; every value here is exact in a double.
TEST(Limits, FloatRangeAndIncrementLiteralOrThroughNodes) {
    auto map = genapi_test::makeMap(genapi_test::wrapNodes(R"(
<Float Name="GainLiteral"><Value>-7.5</Value><Min>-12.5</Min><Max>-2.5</Max><Inc>2.5</Inc></Float>
<Float Name="GainPointed"><Value>-7.5</Value><pMin>GainMin</pMin><pMax>GainMax</pMax><pInc>GainInc</pInc></Float>
<Float Name="GainMin"><Value>-12.5</Value></Float>
<Float Name="GainMax"><Value>-2.5</Value></Float>
<Float Name="GainInc"><Value>2.5</Value></Float>
<Float Name="Offset"><Value>0</Value><Min>-40</Min><Max>60</Max><Inc>12.5</Inc></Float>
)"));
    // The refused values here all lie outside the limits, so this table tests the range. Offset
    // reaches its maximum exactly: eight steps of 12.5 from -40 are 100, which gives 60.
    const std::vector<LimitCase<double>> cases = {
        {"GainLiteral", -12.5, -2.5, 2.5, {-12.5, -10.0, -2.5}, {-12.75, -15.0, -2.25, 0.0, 2.5}},
        {"GainPointed", -12.5, -2.5, 2.5, {-12.5, -10.0, -2.5}, {-12.75, -15.0, -2.25, 0.0, 2.5}},
        {"Offset", -40.0, 60.0, 12.5, {-40.0, -27.5, 60.0}, {-40.5, 60.5, 100.0}},
    };
    checkLimits<CFloatPtr, double>(*map, cases);
    for (const auto& c : cases) EXPECT_TRUE(CFloatPtr(map->GetNode(c.node))->HasInc()) << c.node;
    // The increment comes from another node, so changing GainInc must show at GainPointed at once.
    CFloatPtr(map->GetNode("GainInc"))->SetValue(5.0);
    EXPECT_EQ(CFloatPtr(map->GetNode("GainPointed"))->GetInc(), 5.0);
}

// The port node passes addresses and bytes straight through, without the range or type checks of a
// feature node.
TEST_F(KindsMap, PortNodeReadsAndWritesRawBytes) {
    CPortPtr device = map->GetNode("Device");
    uint8_t raw[4] = {};
    device->Read(raw, 0x100, 4);
    // The low byte comes first: 640 is 0x280, stored as 0x80 and 0x02, and 0x80 plus 0x02 shifted
    // by eight gives 640 again.
    EXPECT_EQ(raw[0] | raw[1] << 8, 640);
    const uint8_t value[4] = {0x40, 0x01, 0, 0};
    device->Write(value, 0x100, 4);
    // The bytes 0x40 and 0x01 are 64 plus 256. Width must report 320 although the write went
    // around its own node.
    EXPECT_EQ(CIntegerPtr(map->GetNode("Width"))->GetValue(), 320);
    port.failAt(0x180);
    EXPECT_THROW(device->Read(raw, 0x180, 4), PortFailure);
}

TEST_F(KindsMap, PortFailureSurfacesAsThePortsOwnException) {
    // Width's register now fails for reads and writes alike, while the rest of the memory keeps
    // working.
    port.failAt(0x100);
    CIntegerPtr width = map->GetNode("Width");
    EXPECT_THROW(width->GetValue(), PortFailure);
    EXPECT_THROW(width->SetValue(512), PortFailure);
    try {
        width->GetValue();
    } catch (const PortFailure& e) {
        // The text is the one MemoryPort::check builds, which shows that the exception arrives
        // with its type and message intact.
        EXPECT_STREQ(e.what(), "read failed at 0x100");
    }
    // The map stays usable after a failure.
    EXPECT_EQ(CIntegerPtr(map->GetNode("Height"))->GetValue(), 480);
    // This refusal comes from Height's range and not from the port, so the ordinary checks still
    // work after the failure.
    EXPECT_THROW(CIntegerPtr(map->GetNode("Height"))->SetValue(99999), GenICam::OutOfRangeException);
}

// Groups are only brackets in the description. Nested ones are flattened, and no group shows up as
// a node.
TEST(Groups, NodesInsideGroupsKeepDocumentOrder) {
    auto map = genapi_test::makeMap(
        genapi_test::wrapNodes("<Integer Name=\"A\"><Value>1</Value></Integer>"
                               "<Group Comment=\"g\"><Integer Name=\"B\"><pValue>A</pValue></Integer>"
                               "<Group Comment=\"inner\"><Integer Name=\"C\"><Value>3</Value></Integer></Group></Group>"
                               "<Integer Name=\"D\"><Value>4</Value></Integer>"));
    NodeList_t nodes;
    map->GetNodes(nodes);
    std::vector<std::string> order;
    for (INode* n : nodes) order.push_back(n->GetName());
    // "Device" comes last because wrapNodes puts the Port element after the nodes it is given.
    EXPECT_EQ(order, (std::vector<std::string>{"A", "B", "C", "D", "Device"}));
    // B sits inside a group and A outside it, so a reference has to resolve across the group's
    // border.
    EXPECT_EQ(CIntegerPtr(map->GetNode("B"))->GetValue(), 1);
}

}  // namespace
