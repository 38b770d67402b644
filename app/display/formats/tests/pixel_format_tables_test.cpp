/*
 * Pins down the pixel-format lookups and the shader tables with codes written out by hand, so a
 * changed constant or a lost table entry shows up here. One table of rows drives the main test
 * through every lookup; the other tests cover input outside that table, the order of the lists and
 * the names inside the shader text. No OpenGL context is needed, since sources are only searched
 * as strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "display/ImgFileUtil.h"
#include "display/formats/PixelFormatTables.h"
#include "display/formats/ShaderSources.h"

namespace {

using namespace brindle::display;

// `parsed` and `named` are separate because the two directions differ: BGR12 and the Bayer formats
// are found by name, yet their codes give "Unknown" and have no shader.
struct Row {
    const char* name;
    std::uint32_t code;
    bool parsed;
    bool named;  // also: displayable, a key of the shader tables
    // 16 minus the bit depth for the unpacked mono and colour formats: 6 for 10 bits, 4 for 12.
    // Packed and Bayer rows expect 0, the 12-bit Bayer ones included.
    int shift;
};

// Every format the application knows by name.
const Row kRows[] = {
    {"Mono8", 0x01080001, true, true, 0},      {"Mono10p", 0x010A0046, true, true, 0},
    {"Mono12p", 0x010C0047, true, true, 0},    {"Mono10", 0x01100003, true, true, 6},
    {"Mono12", 0x01100005, true, true, 4},     {"RGB8", 0x02180014, true, true, 0},
    {"BGR8", 0x02180015, true, true, 0},       {"RGBa8", 0x02200016, true, true, 0},
    {"BGRa8", 0x02200017, true, true, 0},      {"RGB10p32", 0x0220001D, true, true, 0},
    {"RGB10", 0x02300018, true, true, 6},      {"BGR10", 0x02300019, false, false, 6},
    {"RGB12", 0x0230001A, true, true, 4},      {"BGR12", 0x0230001B, true, false, 4},
    {"RGBa10", 0x0240005F, true, true, 6},     {"RGBa12", 0x02400061, true, true, 4},
    {"BayerGR8", 0x01080008, true, false, 0},  {"BayerRG8", 0x01080009, true, false, 0},
    {"BayerGB8", 0x0108000A, true, false, 0},  {"BayerBG8", 0x0108000B, true, false, 0},
    {"BayerGR12", 0x01100010, true, false, 0}, {"BayerRG12", 0x01100011, true, false, 0},
    {"BayerGB12", 0x01100012, true, false, 0}, {"BayerBG12", 0x01100013, true, false, 0},
};

TEST(PixelFormatTables, EveryKnownFormat) {
    const auto gamma = getGammaShaderSourceTable();
    const auto plain = getShaderSourceTable();
    for (const Row& r : kRows) {
        // Names the row in a failure message, which would otherwise show only the loop's line.
        SCOPED_TRACE(r.name);
        // A name the parser does not take must give 0, as BGR10 does here.
        EXPECT_EQ(pixelFormatFromName(r.name), r.parsed ? r.code : 0u);
        EXPECT_EQ(ImgFileUtil::getPixelFormatName(r.code), r.named ? QString(r.name) : QString("Unknown"));
        EXPECT_EQ(gamma.count(r.code), r.named ? 1u : 0u);
        EXPECT_EQ(plain.count(r.code), r.named ? 1u : 0u);
        EXPECT_EQ(sampleShift(r.code), r.shift);
        // Follows the shift, not the real depth, so Mono12p and BayerGR12 count as 8-bit here.
        EXPECT_EQ(ImgFileUtil::is8BitPixelFormat(r.code), r.shift == 0);
        EXPECT_EQ(isBayerPixelFormat(r.code), std::string(r.name).starts_with("Bayer"));
    }
}

TEST(PixelFormatTables, ParserTakesOnlyExactNames) {
    // Near misses in case, spacing and length, plus "Unknown", the fallback name, which must not
    // parse back into a code.
    for (const char* text : {"mono8", "Mono8 ", " Mono8", "Mono", "", "RGBA8", "Unknown", "Mono16"}) {
        EXPECT_EQ(pixelFormatFromName(text), 0u) << '"' << text << '"';
    }
    EXPECT_EQ(pixelFormatFromName(nullptr), 0u);
}

TEST(PixelFormatTables, OtherCodes) {
    // Includes 0, the parser's answer for an unknown name, so a failed parse can be passed on and
    // still gets the defaults: "Unknown", 8-bit, no shift.
    for (std::uint32_t code : {0u, 0x01100007u /* Mono16 */, 0xFFFFFFFFu}) {
        EXPECT_EQ(ImgFileUtil::getPixelFormatName(code), QString("Unknown"));
        EXPECT_TRUE(ImgFileUtil::is8BitPixelFormat(code));
        EXPECT_EQ(sampleShift(code), 0);
        EXPECT_EQ(getGammaShaderSourceTable().count(code), 0u);
    }
}

TEST(PixelFormatTables, SupportedFormatsAreTheShaderKeysInAscendingOrder) {
    const std::vector<std::uint32_t> supported = getSupportedPixelFormats();
    // Sorted by numeric code, so Mono10p (0x010A0046) comes before Mono10 (0x01100003). A newly
    // displayable format needs an entry here and in kRows.
    const std::vector<std::uint32_t> expected = {0x01080001, 0x010A0046, 0x010C0047, 0x01100003, 0x01100005,
                                                 0x02180014, 0x02180015, 0x02200016, 0x02200017, 0x0220001D,
                                                 0x02300018, 0x0230001A, 0x0240005F, 0x02400061};
    EXPECT_EQ(supported, expected);
    std::vector<std::uint32_t> keys;
    // The keys are not sorted before comparing, so the table itself has to iterate in ascending
    // order.
    for (const auto& [code, source] : getGammaShaderSourceTable()) keys.push_back(code);
    EXPECT_EQ(keys, expected);
}

TEST(PixelFormatTables, BayerListIsTheModelsInItsOrder) {
    const auto bayer = bayerPixelFormats();
    const std::vector<std::uint32_t> expected = {0x01080008, 0x01080009, 0x0108000A, 0x0108000B,
                                                 0x01100010, 0x01100011, 0x01100012, 0x01100013};
    // Copied into a vector so that the comparison covers length and order as well as content.
    EXPECT_EQ(std::vector<std::uint32_t>(bayer.begin(), bayer.end()), expected);
    EXPECT_FALSE(isBayerPixelFormat(0x01080001));
}

// Every fragment source is a complete program stage the view can link; the GL test
// compiles them, this checks the names the view relies on.
TEST(ShaderSources, NamesSharedWithTheView) {
    const auto gamma = getGammaShaderSourceTable();
    const auto plain = getShaderSourceTable();
    for (const auto& [code, source] : gamma) {
        SCOPED_TRACE(ImgFileUtil::getPixelFormatName(code).toStdString());
        // GLSL allows only white space and comments before #version, so it has to open the text.
        EXPECT_TRUE(source.starts_with("#version 330\n"));
        EXPECT_NE(source.find("void main()"), std::string::npos);
        EXPECT_NE(source.find("uniform lowp float gamma;"), std::string::npos);
        // Looks for the bare word, so the plain source may not mention gamma anywhere. at() throws
        // if the plain table lacks a key of the gamma table.
        EXPECT_EQ(plain.at(code).find("gamma"), std::string::npos);
        // Mono10p and Mono12p, the two formats read from a buffer of raw bytes.
        const bool packed = code == 0x010A0046 || code == 0x010C0047;
        EXPECT_NE(source.find(packed ? "usamplerBuffer textures[MAX_TEXTURES]" : "sampler2D textures[MAX_TEXTURES]"),
                  std::string::npos);
        if (packed) {
            EXPECT_NE(source.find("uniform int iwidth;"), std::string::npos);
        }
    }
    for (const char* name :
         {"uniform mediump mat4 MVP;", "in highp vec3 vertex;", "in mediump vec2 texCoord;", "in lowp float texId;"}) {
        EXPECT_NE(shaders::vertexSource().find(name), std::string::npos) << name;
    }
    EXPECT_TRUE(shaders::fragmentSource(0x01100007, true).empty());
    // No program for a strip count the view cannot bind.
    EXPECT_TRUE(shaders::fragmentSource(0x01080001, true, 0).empty());
    // One past the largest permitted count; together with the 0 above it tests both ends of the
    // range.
    EXPECT_TRUE(shaders::fragmentSource(0x01080001, true, shaders::kMaxTextures + 1).empty());
}

}  // namespace
