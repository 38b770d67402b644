// Enumerations, commands, valid value sets, feature descriptions, the tree
// walk and invalidation callbacks against the test producer.
#include <thread>

#include "feature_support.h"

using namespace vyx_test;

namespace {

// Each test opens the camera first and then loads a description, because loading works on the
// handle that openCamera stores. The base fixture closes that handle again in TearDown.
class FeatureDescription : public CameraFixture {
protected:
    // One result record serves a whole test. It starts zeroed because the framework builds a new
    // fixture object for each test, and between calls it keeps what the last call wrote. Several
    // checks below rely on such leftovers to tell whether a call reset a field.
    vyxFeatureParameter p{};
};

// Collects child names by asking for index 0, 1, 2 and so on until the library answers with an
// error. Nothing else bounds the loop. That last error goes to `end`, so a caller can tell the
// normal end of the children, -104, from some other failure that would also cut the list short.
std::vector<std::string> children(vyxHandle h, const char* node, vyxErr* end = nullptr) {
    std::vector<std::string> names;
    for (std::uint32_t i = 0;; ++i) {
        char name[256] = {};
        std::uint32_t type = 0;
        vyxErr r = vyxIterateFeatureTree(h, node, i, name, sizeof name, &type, 3);
        if (r != 0) {
            if (end) *end = r;
            return names;
        }
        names.emplace_back(name);
    }
}

TEST_F(FeatureDescription, ThreeEntriesWithTheMiddleOneUnavailable) {
    openCamera();
    loadFeatures();
    // The register is set through the producer's control interface, not by a feature write, so the
    // reads below do not depend on the library's own enumeration setter.
    setReg(addressOf("TriReg"), 2);  // current entry: Last

    ASSERT_EQ(vyxGetFeatureEnum(device, "Tri", &p, 3), 0);
    EXPECT_STREQ(p.stringValue, "Last");
    // The same entry has two positions. Here all entries count: First 0, Middle 1, Last 2. Access
    // by index further down counts the available ones, First 0 and Last 1, so Last is reported as
    // 2 here and as 1 there.
    EXPECT_EQ(p.enumEntryIndex, 2) << "the current entry's place among all entries";
    EXPECT_EQ(p.featureType, VYX_FT_ENUM_ENTRY);
    EXPECT_EQ(p.intValue, 2);

    // Preset to a wrong number so that the 2 must come from the call.
    std::uint32_t count = 99;
    ASSERT_EQ(vyxGetFeatureEnumEntryCount(device, "Tri", &count, 3), 0);
    EXPECT_EQ(count, 2u);

    ASSERT_EQ(vyxGetFeatureEnumEntryByIndex(device, "Tri", 1, &p, 3), 0);
    EXPECT_STREQ(p.stringValue, "Last");
    EXPECT_EQ(p.enumEntryIndex, 1) << "positions count available entries";
    ASSERT_EQ(vyxGetFeatureEnumEntryByName(device, "Tri", "First", &p, 3), 0);
    EXPECT_EQ(p.enumEntryIndex, 0);
    // An entry that exists but is unavailable gives the same code as a name that is unknown.
    EXPECT_EQ(vyxGetFeatureEnumEntryByName(device, "Tri", "Middle", &p, 3), -104);

    // Index 2 would be valid if all three entries counted, but with two available ones it is the
    // first position past the end. The index is signed, so -1 has to be refused too.
    for (std::int32_t index : {2, -1}) {
        // The pattern makes the clearing visible: without it a zero first character could be left
        // from before the call.
        std::memset(&p, 0x5A, sizeof p);
        EXPECT_EQ(vyxGetFeatureEnumEntryByIndex(device, "Tri", index, &p, 3), -105) << index;
        EXPECT_EQ(p.name[0], 0) << "the record is cleared";
    }

    // An unavailable current entry cannot be described; the record stays.
    setReg(addressOf("TriReg"), 1);
    // Zeroed so that a name written in spite of the error would show up.
    std::memset(&p, 0, sizeof p);
    EXPECT_EQ(vyxGetFeatureEnum(device, "Tri", &p, 3), -104);
    EXPECT_EQ(p.name[0], 0);

    // Selecting another entry works even while the current one is unavailable. The register then
    // holds 0, the value of First.
    EXPECT_EQ(vyxSetFeatureEnum(device, "Tri", "First", 3), 0);
    EXPECT_EQ(reg(addressOf("TriReg")), 0u);
    // The log is emptied here so that the two checks below see messages from these setter calls
    // alone. Both calls return -104. Only the log tells a feature that is not an enumeration,
    // which leaves no such message, from an entry name that was not found.
    log().clear();
    EXPECT_EQ(vyxSetFeatureEnum(device, "IntRW", "First", 3), -104);
    EXPECT_FALSE(log().contains("Failed to set enumeration parameter to entry!"));
    EXPECT_EQ(vyxSetFeatureEnum(device, "Tri", "Fourth", 3), -104);
    EXPECT_TRUE(
        log().contains("Failed to set enumeration parameter to entry! Parameter: Tri, Entry value: Fourth "
                       "Error: Enum entry not found!"));
    EXPECT_EQ(vyxGetFeatureEnumEntryCount(device, "IntRW", &count, 3), -104);
    // `count` still held 2 from the successful call, so 0 shows that a failing call resets it.
    EXPECT_EQ(count, 0u);
}

TEST_F(FeatureDescription, CommandStaysActiveForTheConfiguredReads) {
    // The setting is handed over with the open, because openCamera puts it into the environment
    // before it discovers the producer copy and opens its device.
    openCamera("cmd_busy_reads=3");
    loadFeatures();
    // Starts as true so that the false expected before the command runs has to be written by the
    // call.
    bool active = true;
    ASSERT_EQ(vyxIsCommandActive(device, "ClearingCommand", &active, 3), 0);
    EXPECT_FALSE(active);
    ASSERT_EQ(vyxExecuteCommand(device, "ClearingCommand", 3), 0);
    // Each query uses up one of the three busy reads, so the loop takes them all and the fourth
    // query sees the command done. An additional query between the execution and this loop would
    // shift the count.
    for (int read = 0; read < 3; ++read) {
        ASSERT_EQ(vyxIsCommandActive(device, "ClearingCommand", &active, 3), 0);
        EXPECT_TRUE(active) << "read " << read;
    }
    ASSERT_EQ(vyxIsCommandActive(device, "ClearingCommand", &active, 3), 0);
    EXPECT_FALSE(active) << "cleared after three reads";
}

TEST_F(FeatureDescription, ValidValueSetsUpTo512) {
    openCamera();
    loadFeatures();
    struct Case {
        const char* name;
        vyxErr result;
        std::uint64_t count;
    };
    // 512 values is the largest set that fits and 513 the first that does not. A set that is too
    // large is reported as count 0 with -116, not cut to 512 values. As the record is shared, the
    // 512 left by the first case also shows that the second case resets the count.
    for (const Case& c : {Case{"Valid512", 0, 512}, Case{"Valid513", -116, 0}, Case{"Valid600", -116, 0}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vyxGetFeatureParameter(device, c.name, &p, 3), c.result);
        EXPECT_EQ(p.validValueCount, c.count);
        EXPECT_EQ(p.intMin, 0) << "value and limits are filled all the same";
        EXPECT_GT(p.intMax, 1000);
        EXPECT_EQ(p.intValue, 0);
        if (c.count) {
            EXPECT_EQ(p.validValues[0], 0);
            // The values run from 0 to 1022, which is 2 * 511, so the last slot of the array is
            // proved to be filled as well.
            EXPECT_EQ(p.validValues[511], 1022);
        }
    }
}

TEST_F(FeatureDescription, DescriptionsOfTheEdgeCases) {
    openCamera();
    loadFeatures();

    // Not available: the common fields only.
    ASSERT_EQ(vyxGetFeatureParameter(device, "IntNA", &p, 3), 0);
    EXPECT_EQ(p.accessMode, VYX_ACCESS_NOT_AVAILABLE);
    EXPECT_EQ(p.featureType, VYX_FT_INTEGER);
    EXPECT_STREQ(p.name, "IntNA");
    EXPECT_EQ(p.isFeature, 1);
    EXPECT_EQ(p.isLittleEndian, 1);
    // Zero limits stand for "not filled in" in these checks, here because the node cannot be
    // accessed.
    EXPECT_EQ(p.intMax, 0);
    EXPECT_EQ(p.unit[0], 0);

    // Write-only: hints and unit, no value or limits.
    ASSERT_EQ(vyxGetFeatureParameter(device, "Hinted", &p, 3), 0);
    EXPECT_EQ(p.accessMode, VYX_ACCESS_WRITE_ONLY);
    EXPECT_EQ(p.visibility, VYX::VYX_VISIBILITY_EXPERT);
    EXPECT_STREQ(p.displayName, "Hinted value");
    EXPECT_STREQ(p.unit, "mm");
    EXPECT_EQ(p.representation, VYX_REPRESENTATION_LOGARITHMIC);
    EXPECT_EQ(p.intMax, 0);

    ASSERT_EQ(vyxGetFeatureParameter(device, "NoDisplayName", &p, 3), 0);
    // Without a display name of its own the feature shows its node name, while the tool tip still
    // comes from the description.
    EXPECT_STREQ(p.displayName, "NoDisplayName");
    EXPECT_STREQ(p.toolTip, "Has no display name");

    // A node that is not a feature: common fields only.
    ASSERT_EQ(vyxGetFeatureParameter(device, "GainRawReg", &p, 3), 0);
    // This node can be read and written, yet it gets no limits, so what holds them back is that it
    // is not a feature and not its access mode.
    EXPECT_EQ(p.isFeature, 0);
    EXPECT_EQ(p.featureType, VYX_FT_INTEGER);
    EXPECT_EQ(p.accessMode, VYX_ACCESS_READ_WRITE);
    EXPECT_EQ(p.intMax, 0);

    ASSERT_EQ(vyxGetFeatureParameter(device, "FixedFloat", &p, 3), 0);
    EXPECT_EQ(p.displayNotation, VYX_NOTATION_FIXED);
    EXPECT_EQ(p.displayPrecision, 3);
    EXPECT_EQ(p.floatMax, 100000.0);
    EXPECT_EQ(p.floatIncrement, 0.0);

    ASSERT_EQ(vyxGetFeatureParameter(device, "Blob", &p, 3), 0);
    EXPECT_EQ(p.featureType, VYX_FT_REGISTER);
    EXPECT_EQ(p.registerLength, 16);
    // The expected address is read from the node map of the same device. The cast brings the
    // reported one to the unsigned type that addressOf returns.
    EXPECT_EQ(static_cast<std::uint64_t>(p.registerAddress), addressOf("Blob"));

    ASSERT_EQ(vyxGetFeatureParameter(device, "Text", &p, 3), 0);
    EXPECT_EQ(p.maxStringLength, 32);

    // Enumeration with an unavailable entry: two available entries.
    ASSERT_EQ(vyxGetFeatureParameter(device, "Mode", &p, 3), 0);
    EXPECT_EQ(p.featureType, VYX_FT_ENUMERATION);
    // Mode has the three entries Off, Half and On, as the tree walk test lists them, and the count
    // leaves out the unavailable one.
    EXPECT_EQ(p.enumEntryCount, 2u);
    EXPECT_STREQ(p.stringValue, "Off");

    // A name that is not found gives -104, while a null name or a null record is a bad argument
    // and gives -105.
    EXPECT_EQ(vyxGetFeatureParameter(device, "Unknown", &p, 3), -104);
    EXPECT_EQ(vyxGetFeatureParameter(device, nullptr, &p, 3), -105);
    EXPECT_EQ(vyxGetFeatureParameter(device, "Mode", nullptr, 3), -105);
}

// What a user reads: an entry by its display name, else by its symbolic value (never
// its node name); a float without a display precision of its own with GenICam's six digits.
TEST_F(FeatureDescription, EntryNamesAndFloatPrecisionAsAUserReadsThem) {
    openCamera();
    // PickValue holds 1, which makes Named the current entry of Pick. Plain has no display name
    // and Rate has no display precision, so those two exercise the fallbacks.
    loadXmlText(describe(R"(
  <Category Name="Root" NameSpace="Standard"><pFeature>Pick</pFeature><pFeature>Rate</pFeature>
    <pFeature>Fixed3</pFeature><pFeature>Count</pFeature></Category>
  <Enumeration Name="Pick" NameSpace="Custom">
    <EnumEntry Name="Plain" NameSpace="Custom"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Named" NameSpace="Custom"><DisplayName>A named entry</DisplayName><Value>1</Value></EnumEntry>
    <pValue>PickValue</pValue>
  </Enumeration>
  <Integer Name="PickValue" NameSpace="Custom"><Value>1</Value></Integer>
  <Float Name="Rate" NameSpace="Custom"><Value>781.25</Value></Float>
  <Float Name="Fixed3" NameSpace="Custom"><Value>2.5</Value><DisplayNotation>Fixed</DisplayNotation>
    <DisplayPrecision>3</DisplayPrecision></Float>
  <Integer Name="Count" NameSpace="Custom"><Value>7</Value></Integer>
)"));
    struct EntryCase {
        std::int32_t index;
        const char* symbolic;
        const char* shown;
    };
    for (const EntryCase& c : {EntryCase{0, "Plain", "Plain"}, EntryCase{1, "Named", "A named entry"}}) {
        SCOPED_TRACE(c.symbolic);
        ASSERT_EQ(vyxGetFeatureEnumEntryByIndex(device, "Pick", c.index, &p, 3), 0);
        EXPECT_STREQ(p.stringValue, c.symbolic);
        EXPECT_STREQ(p.displayName, c.shown);
        // The node name is composed from the enumeration and the symbolic value, for example
        // EnumEntry_Pick_Named, and does not follow the display name.
        EXPECT_STREQ(p.name, (std::string("EnumEntry_Pick_") + c.symbolic).c_str()) << "the node keeps its name";
    }
    // The last round of the loop left "A named entry" in the record, which would satisfy the check
    // below even if this call wrote nothing.
    std::memset(&p, 0, sizeof p);
    ASSERT_EQ(vyxGetFeatureEnum(device, "Pick", &p, 3), 0);
    EXPECT_STREQ(p.displayName, "A named entry");

    struct FloatCase {
        const char* name;
        std::int32_t notation;
        std::uint8_t precision;
        const char* text;  // as the text access formats it
    };
    for (const FloatCase& c : {FloatCase{"Rate", VYX_NOTATION_AUTOMATIC, 6, "781.25"},
                               FloatCase{"Fixed3", VYX_NOTATION_FIXED, 3, "2.500"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(vyxGetFeatureParameter(device, c.name, &p, 3), 0);
        EXPECT_EQ(p.displayNotation, c.notation);
        EXPECT_EQ(p.displayPrecision, c.precision);
        char text[512] = {};
        ASSERT_EQ(vyxGetFeatureOnModule(device, c.name, text, 3), 0);
        // With automatic notation the six digits are an upper limit, so 781.25 gets no trailing
        // zeros. Fixed notation with precision 3 pads 2.5 to 2.500.
        EXPECT_STREQ(text, c.text);
    }
    ASSERT_EQ(vyxGetFeatureParameter(device, "Count", &p, 3), 0);
    // The record held 3 from Fixed3, so the 0 shows that the precision is reset for an integer.
    EXPECT_EQ(p.displayPrecision, 0) << "only floats get a display precision";
}

TEST_F(FeatureDescription, TreeWalkOfAnEnumerationAndASelector) {
    openCamera();
    loadFeatures();
    vyxErr end = 0;
    // Two reading children, then all three entries, available or not.
    EXPECT_EQ(children(device, "Mode", &end), (std::vector<std::string>{"One", "ModeReg", "EnumEntry_Mode_Off",
                                                                        "EnumEntry_Mode_Half", "EnumEntry_Mode_On"}));
    // -104 is the ordinary end of the children. Another code would mean that the walk broke off
    // early.
    EXPECT_EQ(end, -104);
    // One child, then the selected features.
    EXPECT_EQ(children(device, "Selector", &end), (std::vector<std::string>{"SelectorReg", "SelectedA", "SelectedB"}));
    EXPECT_EQ(end, -104);
    EXPECT_EQ(children(device, "IntRW", &end), (std::vector<std::string>{"IntRWReg"}));
    EXPECT_EQ(end, -104) << "neither selector nor enumeration";

    // Eight bytes are enough for "Access" and its terminating zero, so this name arrives whole.
    char name[8] = {};
    std::uint32_t type = 0;
    ASSERT_EQ(vyxIterateFeatureTree(device, "Root", 0, name, sizeof name, &type, 3), 0);
    EXPECT_STREQ(name, "Access");
    EXPECT_EQ(type, static_cast<std::uint32_t>(VYX_FT_CATEGORY));
    // Room for three characters and the zero. A name that is too long is cut and the call still
    // succeeds, so a caller cannot tell from the result that it was shortened.
    char tiny[4] = {};
    ASSERT_EQ(vyxIterateFeatureTree(device, "Root", 1, tiny, sizeof tiny, &type, 3), 0);
    EXPECT_STREQ(tiny, "Spe") << "cut to the buffer";
    EXPECT_EQ(vyxIterateFeatureTree(device, "Nothing", 0, name, sizeof name, &type, 3), -104);
    EXPECT_EQ(vyxIterateFeatureTree(device, "Root", 0, nullptr, 8, &type, 3), -105);
}

TEST_F(FeatureDescription, CallbacksAfterAWriteAndAPollNoneAfterUnregister) {
    openCamera();
    loadFeatures();
    // The library gets the address of this local object as context, and the polling thread may use
    // it at any time. Both registrations therefore have to be taken back before the test function
    // ends.
    CallbackRecorder recorder;
    ASSERT_EQ(vyxRegisterInvalidateCB(device, "IntRW", &recorder, &CallbackRecorder::callback, 3), 0);
    ASSERT_EQ(vyxRegisterInvalidateCB(device, "Polled", &recorder, &CallbackRecorder::callback, 3), 0);
    CallbackRecorder silent;
    // With a null context the callback would dereference null if it ran.
    ASSERT_EQ(vyxRegisterInvalidateCB(device, "IntWO", nullptr, &CallbackRecorder::callback, 3), 0);
    ASSERT_EQ(vyxSetFeatureInt(device, "IntWO", 3, 3), 0);
    EXPECT_EQ(vyxRegisterInvalidateCB(device, "GainRawReg", &silent, &CallbackRecorder::callback, 3), 0)
        << "a node outside the feature list registers nothing and still succeeds";

    ASSERT_EQ(vyxSetFeatureInt(device, "IntRW", 5, 3), 0);
    // The count is read without waiting, which holds only if the callback ran inside the write.
    EXPECT_GE(recorder.count("IntRW"), 1u) << "called on the writing thread before the write returns";

    // This callback comes from another thread, so the test waits, for three seconds at most.
    ASSERT_TRUE(recorder.waitFor("Polled", 3000)) << "the polling thread reports the polled node";

    ASSERT_EQ(vyxUnRegisterInvalidateCB(device, "IntRW", 3), 0);
    ASSERT_EQ(vyxUnRegisterInvalidateCB(device, "Polled", 3), 0);
    // Cleared after both registrations are gone. In the opposite order a poll between the two
    // steps could add Polled again and fail the check below.
    recorder.clear();
    ASSERT_EQ(vyxSetFeatureInt(device, "IntRW", 6, 3), 0);
    // A second node polled at the same pace shows the polls going on: two of them have
    // passed Polled by once its callback was taken back.
    CallbackRecorder beacon;
    ASSERT_EQ(vyxRegisterInvalidateCB(device, "PolledBeacon", &beacon, &CallbackRecorder::callback, 3), 0);
    ASSERT_TRUE(beacon.waitFor("PolledBeacon", 2, 3000)) << "polling stopped";
    EXPECT_EQ(recorder.count("IntRW"), 0u);
    EXPECT_EQ(recorder.count("Polled"), 0u);
    ASSERT_EQ(vyxSetFeatureInt(device, "GainRaw", 6, 3), 0);
    EXPECT_EQ(silent.count("GainRawReg"), 0u);

    // The handle belongs to no open device, so registering and unregistering both report -104.
    EXPECT_EQ(vyxRegisterInvalidateCB(device + 1000, "IntRW", &recorder, &CallbackRecorder::callback, 3), -104);
    EXPECT_EQ(vyxUnRegisterInvalidateCB(device + 1000, "IntRW", 3), -104);
}

TEST_F(FeatureDescription, EntriesOfLargeEnumerationsKeepTheirPlace) {
    openCamera();
    std::string entries;
    // Entry number i is named E followed by i and has the value i, so position, name and value can
    // be checked against one number.
    for (int i = 0; i < 200; ++i)
        entries += "<EnumEntry Name=\"E" + std::to_string(i) + "\" NameSpace=\"Custom\"><Value>" + std::to_string(i) +
                   "</Value></EnumEntry>";
    loadXmlText(describe(R"(<Category Name="Root" NameSpace="Standard"><pFeature>Big</pFeature></Category>
  <Enumeration Name="Big" NameSpace="Custom">)" +
                         entries + R"(<pValue>BigValue</pValue></Enumeration>
  <Integer Name="BigValue" NameSpace="Custom"><Value>150</Value></Integer>)"));
    ASSERT_EQ(vyxGetFeatureEnumEntryByIndex(device, "Big", 150, &p, 3), 0);
    EXPECT_STREQ(p.stringValue, "E150");
    // In a signed byte 150 would come back as 150 - 256 = -106, and 199 as -57.
    EXPECT_EQ(p.enumEntryIndex, 150) << "not cut to 8 bits";
    ASSERT_EQ(vyxGetFeatureEnumEntryByName(device, "Big", "E199", &p, 3), 0);
    EXPECT_EQ(p.enumEntryIndex, 199);
    // BigValue holds 150, so E150 is current. All entries are available here, so counting all
    // entries and counting the available ones give the same place.
    ASSERT_EQ(vyxGetFeatureEnum(device, "Big", &p, 3), 0);
    EXPECT_EQ(p.enumEntryIndex, 150);
}

}  // namespace
