// Feature values as texts, the flat feature list and the conveniences, and
// typed access over Aravis's fake camera description.
#include "feature_support.h"

extern "C" {
#include <arv.h>
}

using namespace vyx_test;

namespace {

// Fixture for the text tests. Nothing is opened here, so each test calls openCamera() first and
// then loads a description, with loadFeatures() or loadXmlText(), before it touches a feature.
class TextFeatures : public CameraFixture {
protected:
    // The buffer is filled with '#' so that an unwritten one cannot pass for "". Cases that expect
    // an error together with "" therefore also check that the failing call ends the text at its
    // first character.
    std::string get(const char* name, vyxErr expected = 0) {
        char value[512];
        std::memset(value, '#', sizeof value);
        EXPECT_EQ(vyxGetFeature(device, name, value), expected) << name;
        return value;
    }
};

TEST_F(TextFeatures, ValuesFormatByType) {
    openCamera();
    loadFeatures();
    ASSERT_EQ(vyxSetFeatureBool(device, "BoolRW", true, 3), 0);
    ASSERT_EQ(vyxSetFeatureFloat(device, "FixedFloat", 2.5, 3), 0);
    ASSERT_EQ(vyxSetFeatureFloat(device, "PlainFloat", 1234.5, 3), 0);
    ASSERT_EQ(vyxSetFeatureString(device, "Text", "line-scan", 3), 0);
    // The zero at index 2 ends the text form of the register, so "Blob" reads as "hi" although an
    // 'x' follows it.
    const std::uint8_t blob[16] = {'h', 'i', 0, 'x'};
    ASSERT_EQ(vyxSetFeatureReg(device, "Blob", blob, sizeof blob, 3), 0);

    struct Case {
        const char* name;
        std::int64_t intValue;  // written first when not INT64_MIN
        const char* text;
        vyxErr result;
    };
    // The padding depends on the feature: HexValue gives eight digits, so 255 becomes 0x000000ff
    // and -1 becomes 0xffffffff, while BigHexValue pads its nine digits to sixteen. Error rows
    // expect empty text.
    const Case cases[] = {
        {"BoolRW", INT64_MIN, "1", 0},
        {"IntRW", 42, "42", 0},
        {"HexValue", 255, "0x000000ff", 0},
        {"HexValue", -1, "0xffffffff", 0},
        {"BigHexValue", 0x123456789ll, "0x0000000123456789", 0},
        {"FixedFloat", INT64_MIN, "2.500", 0},
        // No display precision of its own: six digits, not one.
        {"PlainFloat", INT64_MIN, "1234.5", 0},
        {"Text", INT64_MIN, "line-scan", 0},
        {"EnumRW", INT64_MIN, "A", 0},
        {"CmdRW", INT64_MIN, "0", 0},
        {"Blob", INT64_MIN, "hi", 0},
        {"Access", INT64_MIN, "", -104},
        {"EnumEntry_Mode_Off", INT64_MIN, "", -104},
        {"IntWO", INT64_MIN, "", -112},
        {"Missing", INT64_MIN, "", -104},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // INT64_MIN marks rows whose value was set above or that cannot be set as an integer;
        // writing it would fail the test before the text is read.
        if (c.intValue != INT64_MIN) {
            ASSERT_EQ(vyxSetFeatureInt(device, c.name, c.intValue, 3), 0);
        }
        EXPECT_EQ(get(c.name, c.result), c.text);
    }
    EXPECT_EQ(vyxGetFeature(device, "IntRW", nullptr), -105);
}

TEST_F(TextFeatures, TextsParseByType) {
    openCamera();
    loadFeatures();
    struct Case {
        const char* name;
        const char* text;
        vyxErr result;
        const char* after;  // the value text afterwards
    };
    // The rows run in order on one camera and build on each other: a refused text must leave the
    // value of the last accepted one. "x1e" stores 1 * 16 + 14 = 30, then "29" stores 29, and the
    // five refused texts after it still read back as 29. Hexadecimal needs a prefix, so "1f" is
    // refused.
    const Case cases[] = {
        {"IntRW", "0x1F", 0, "31"},
        {"IntRW", "x1e", 0, "30"},
        {"IntRW", "29", 0, "29"},
        {"IntRW", "1f", -105, "29"},
        {"IntRW", "", -105, "29"},
        {"IntRW", "0x", -105, "29"},
        {"IntRW", "-5", -200, "29"},
        {"IntRW", "1 2", -105, "29"},
        {"BoolRW", "1", 0, "1"},
        {"BoolRW", "true", -105, "1"},
        {"BoolRW", "0", 0, "0"},
        {"FixedFloat", "12.25", 0, "12.250"},
        {"FixedFloat", "-3.5", 0, "-3.500"},
        {"FixedFloat", "1e5", -105, "-3.500"},
        {"FixedFloat", "", -105, "-3.500"},
        {"FixedFloat", "1.2.3", -105, "-3.500"},
        {"Text", "hello", 0, "hello"},
        {"EnumRW", "B", 0, "B"},
        {"EnumRW", "Zed", -104, "B"},
        {"Access", "1", -105, nullptr},
        {"Missing", "1", -104, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " <- \"" + c.text + "\"");
        EXPECT_EQ(vyxSetFeature(device, c.name, c.text), c.result);
        // A null text marks features that have no value to read back.
        if (c.after) {
            EXPECT_EQ(get(c.name), c.after);
        }
    }
    // A command runs whatever the text.
    const std::uint64_t writes = portWrites();
    EXPECT_EQ(vyxSetFeature(device, "CmdRW", "anything"), 0);
    EXPECT_GT(portWrites(), writes);
}

TEST_F(TextFeatures, RegisterTakesRawContentsOfItsLength) {
    openCamera();
    loadFeatures();
    // Zero bytes inside are contents, not the end; the caller's buffer holds the register's 16 bytes.
    const char raw[16] = {'d', 'a', 0, 't', 'a', 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // vyxSetFeature() gets no length, so for a register it reads as many bytes as the register
    // holds. A shorter caller's buffer would be read past its end.
    ASSERT_EQ(vyxSetFeature(device, "Blob", raw), 0);
    std::uint8_t back[16] = {};
    std::uint64_t length = sizeof back;
    ASSERT_EQ(vyxGetFeatureReg(device, "Blob", back, &length, 3), 0);
    EXPECT_EQ(std::memcmp(back, raw, sizeof raw), 0);
    EXPECT_EQ(get("Blob"), "da");

    // The explicit size of 16 matters: the language fills the bytes after "data" with zeros, so
    // the whole register is defined and the earlier contents are overwritten.
    char text[16] = "data";
    ASSERT_EQ(vyxSetFeature(device, "Blob", text), 0);
    EXPECT_EQ(get("Blob"), "data");
}

// A small description with one trap per rule: a1 hangs under both A and B, "hidden" is invisible,
// and the entry Half is unavailable because its pIsAvailable points to Zero, whose value is 0.
const char* const kListXml = R"(
  <Category Name="Root" NameSpace="Standard"><pFeature>A</pFeature><pFeature>B</pFeature></Category>
  <Category Name="A" NameSpace="Custom"><pFeature>a1</pFeature><pFeature>a2</pFeature></Category>
  <Category Name="B" NameSpace="Custom"><pFeature>b1</pFeature><pFeature>hidden</pFeature><pFeature>a1</pFeature></Category>
  <Integer Name="a1" NameSpace="Custom"><Value>1</Value></Integer>
  <Integer Name="a2" NameSpace="Custom"><Value>2</Value></Integer>
  <Enumeration Name="b1" NameSpace="Custom">
    <EnumEntry Name="Off" NameSpace="Custom"><DisplayName>Off</DisplayName><Value>0</Value></EnumEntry>
    <EnumEntry Name="Half" NameSpace="Custom"><pIsAvailable>Zero</pIsAvailable><Value>1</Value></EnumEntry>
    <EnumEntry Name="On" NameSpace="Custom"><DisplayName>Switched on</DisplayName><Value>2</Value></EnumEntry>
    <pValue>b1Value</pValue>
  </Enumeration>
  <Integer Name="b1Value" NameSpace="Custom"><Value>0</Value></Integer>
  <Integer Name="Zero" NameSpace="Custom"><Value>0</Value></Integer>
  <Integer Name="hidden" NameSpace="Custom"><Visibility>Invisible</Visibility><Value>3</Value></Integer>
)";

TEST_F(TextFeatures, FeatureListDepthFirstOncePerFeature) {
    openCamera();
    loadXmlText(describe(kListXml));
    struct Expected {
        const char* name;
        std::int64_t depth;
        std::int32_t type;
    };
    for (std::int32_t withInvisible : {0, 1}) {
        SCOPED_TRACE(withInvisible);
        std::vector<vyxFeatureParameter> entries(16);
        // 77 is a marker: if the listing wrote values as well, the check at the end of the loop
        // would see it change.
        for (auto& e : entries) e.intValue = 77;
        // Both numbers start out wrong, so the checks on count and maxDepth pass only if the call
        // sets them itself.
        VYX::FEATURE_PARAM_LIST_STRUCT list{-1, 9, entries.data()};
        ASSERT_EQ(vyxGetFeatureList(device, &list, withInvisible), 0);
        // Root is not listed and its children have depth 0. The second reference to a1, under B,
        // adds no entry, which leaves five.
        std::vector<Expected> expected = {{"A", 0, VYX_FT_CATEGORY},
                                          {"a1", 1, VYX_FT_INTEGER},
                                          {"a2", 1, VYX_FT_INTEGER},
                                          {"B", 0, VYX_FT_CATEGORY},
                                          {"b1", 1, VYX_FT_ENUMERATION}};
        // "hidden" can go at the end because it follows b1 in B, the last category; the a1 after
        // it has already been listed.
        if (withInvisible) expected.push_back({"hidden", 1, VYX_FT_INTEGER});
        ASSERT_EQ(list.count, static_cast<std::int32_t>(expected.size()));
        EXPECT_EQ(list.maxDepth, 1);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_STREQ(entries[i].name, expected[i].name);
            EXPECT_EQ(entries[i].treeDepth, expected[i].depth) << expected[i].name;
            EXPECT_EQ(entries[i].featureType, expected[i].type) << expected[i].name;
            EXPECT_EQ(entries[i].intValue, 77) << "only type, name and depth are written";
        }
    }
    EXPECT_EQ(vyxGetFeatureList(device, nullptr, 0), -105);
}

TEST_F(TextFeatures, EnumerationEntriesInOneText) {
    openCamera();
    loadXmlText(describe(kListXml));
    char text[256];
    // With 0 the text holds entry names separated by spaces, with 1 the display names in angle
    // brackets. The brackets keep "Switched on" recognisable as one entry despite its space. Half
    // is absent from both because it is unavailable.
    ASSERT_EQ(vyxGetFeatureAllEnums(device, "b1", text, 0), 0);
    EXPECT_STREQ(text, "Off On");
    ASSERT_EQ(vyxGetFeatureAllEnums(device, "b1", text, 1), 0);
    EXPECT_STREQ(text, "<Off> <Switched on>");
    // The marker text shows that a failed lookup leaves the caller's buffer alone.
    std::strcpy(text, "untouched");
    EXPECT_EQ(vyxGetFeatureAllEnums(device, "Nope", text, 0), -104);
    EXPECT_STREQ(text, "untouched");
}

TEST_F(TextFeatures, PacketSizeImageSizeAndDescriptionFiles) {
    openCamera("width=64;height=4");
    std::int64_t size = 0;
    ASSERT_EQ(vyxGetImageSize(device, &size), 0);
    EXPECT_EQ(size, 64 * 4);
    // The size is first lowered to 1500 so that the step up to 9000 is visible.
    ASSERT_EQ(vyxSetFeatureInt(device, "GevSCPSPacketSize", 1500, 3), 0);
    ASSERT_EQ(vyxSetDeviceMaxPacketSize(device), 0);
    std::int64_t packet = 0;
    ASSERT_EQ(vyxGetFeatureInt(device, "GevSCPSPacketSize", &packet, 3), 0);
    EXPECT_EQ(packet, 9000);
    const std::uint64_t writes = portWrites();
    ASSERT_EQ(vyxSetDeviceMaxPacketSize(device), 0);
    EXPECT_EQ(portWrites(), writes) << "already at its maximum: nothing written";

    // Each refusal has its own code: -200 for a file that cannot be opened, -105 for malformed XML
    // or a null path, -104 for an unknown handle.
    EXPECT_EQ(vyxSetRemoteDeviceXMLFile(device, "/nonexistent/camera.xml"), -200);
    EXPECT_EQ(vyxSetRemoteDeviceXMLFile(device, writeFile("broken.xml", "<RegisterDescription").c_str()), -105);
    EXPECT_EQ(vyxGetFeatureInt(device, "GevSCPSPacketSize", &packet, 3), 0) << "a refused file changes nothing";
    EXPECT_EQ(vyxSetRemoteDeviceXMLFile(device + 1000, VYX_FEATURE_FIXTURE), -104);
    EXPECT_EQ(vyxSetRemoteDeviceXMLFile(device, nullptr), -105);
}

// Aravis's own fake camera description, on a big-endian camera port.
class FakeCameraDescription : public CameraFixture {
protected:
    // The fake camera is created only for its description. The text is copied with its explicit
    // size before the camera is released, so the tests do not depend on the camera's lifetime.
    void SetUp() override {
        CameraFixture::SetUp();
        ArvFakeCamera* camera = arv_fake_camera_new("VYX01");
        ASSERT_NE(camera, nullptr);
        std::size_t size = 0;
        const char* xml = arv_fake_camera_get_genicam_xml(camera, &size);
        ASSERT_NE(xml, nullptr);
        m_xml.assign(xml, size);
        g_object_unref(camera);
    }
    std::string m_xml;
};

TEST_F(FakeCameraDescription, WidthPixelFormatAndAConverterFloat) {
    openCamera("endian=big");
    // Width takes its upper limit from the SensorWidth register, so 2048 has to be there before
    // Width is written or its range is read.
    setReg(0x118, 1024);  // SensorHeight
    setReg(0x11C, 2048);  // SensorWidth, Width's maximum
    loadXmlText(m_xml);

    ASSERT_EQ(vyxSetFeatureInt(device, "Width", 640, 3), 0);
    EXPECT_EQ(reg(0x100), 640u);
    vyxFeatureParameter p;
    ASSERT_EQ(vyxGetFeatureParameter(device, "Width", &p, 3), 0);
    EXPECT_EQ(p.intValue, 640);
    EXPECT_EQ(p.intMax, 2048);
    EXPECT_EQ(p.intMin, 1);
    EXPECT_EQ(p.isLittleEndian, 0);
    EXPECT_EQ(vyxSetFeatureInt(device, "Width", 4096, 3), -200) << "beyond SensorWidth";
    EXPECT_EQ(reg(0x100), 640u);

    ASSERT_EQ(vyxSetFeatureString(device, "PixelFormat", "Mono16", 3), 0);
    // The entry's name is translated to its number before the write; the register holds 17825799,
    // which is 0x01100007.
    EXPECT_EQ(reg(0x128), 17825799u);
    char text[512];
    ASSERT_EQ(vyxGetFeature(device, "PixelFormat", text), 0);
    EXPECT_STREQ(text, "Mono16");
    std::uint32_t count = 0;
    ASSERT_EQ(vyxGetFeatureEnumEntryCount(device, "PixelFormat", &count, 3), 0);
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(vyxSetFeatureString(device, "PixelFormat", "Mono10", 3), -104);

    // The feature is a float but the register holds an integer, so 5000.0 must arrive as 5000 and
    // convert back unchanged. The text "250" below takes the same way to the register.
    ASSERT_EQ(vyxSetFeatureFloat(device, "ExposureTimeAbs", 5000.0, 3), 0);
    EXPECT_EQ(reg(0x120), 5000u);
    double exposure = 0;
    ASSERT_EQ(vyxGetFeatureFloat(device, "ExposureTimeAbs", &exposure, 3), 0);
    EXPECT_DOUBLE_EQ(exposure, 5000.0);
    EXPECT_EQ(vyxSetFeatureFloat(device, "ExposureTimeAbs", 5.0, 3), -200) << "below its minimum";
    ASSERT_EQ(vyxSetFeature(device, "ExposureTimeAbs", "250"), 0);
    EXPECT_EQ(reg(0x120), 250u);
}

}  // namespace
