// The pixel-format table against the GenICam PFNC values, written out here by hand
// from the standard, and against the size field every code carries.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pfnc/pfnc.h"

namespace {

using brindle::pfnc::Colour;
using brindle::pfnc::Packing;

// One expected row, kept separate from Format and its table so that a wrong entry there shows up
// as a difference instead of being compared with itself.
struct Expected {
    const char* name;
    std::uint32_t code;
    Colour colour;
    int channels;
    int bits;
    Packing packing;
};

// Keeps the rows below short; only Mono10p, Mono12p and RGB10p32 use another packing.
constexpr Packing U = Packing::Unpacked;

// Every format a reader of the table handles.
const Expected kPfnc[] = {
    {"Mono8", 0x01080001, Colour::Mono, 1, 8, U},
    {"Mono10", 0x01100003, Colour::Mono, 1, 10, U},
    {"Mono12", 0x01100005, Colour::Mono, 1, 12, U},
    {"Mono14", 0x01100025, Colour::Mono, 1, 14, U},
    {"Mono16", 0x01100007, Colour::Mono, 1, 16, U},
    {"Mono10p", 0x010A0046, Colour::Mono, 1, 10, Packing::LinePacked},
    {"Mono12p", 0x010C0047, Colour::Mono, 1, 12, Packing::LinePacked},
    {"BayerGR8", 0x01080008, Colour::BayerGR, 1, 8, U},
    {"BayerRG8", 0x01080009, Colour::BayerRG, 1, 8, U},
    {"BayerGB8", 0x0108000A, Colour::BayerGB, 1, 8, U},
    {"BayerBG8", 0x0108000B, Colour::BayerBG, 1, 8, U},
    {"BayerGR10", 0x0110000C, Colour::BayerGR, 1, 10, U},
    {"BayerRG10", 0x0110000D, Colour::BayerRG, 1, 10, U},
    {"BayerGB10", 0x0110000E, Colour::BayerGB, 1, 10, U},
    {"BayerBG10", 0x0110000F, Colour::BayerBG, 1, 10, U},
    {"BayerGR12", 0x01100010, Colour::BayerGR, 1, 12, U},
    {"BayerRG12", 0x01100011, Colour::BayerRG, 1, 12, U},
    {"BayerGB12", 0x01100012, Colour::BayerGB, 1, 12, U},
    {"BayerBG12", 0x01100013, Colour::BayerBG, 1, 12, U},
    {"BayerGR16", 0x0110002E, Colour::BayerGR, 1, 16, U},
    {"BayerRG16", 0x0110002F, Colour::BayerRG, 1, 16, U},
    {"BayerGB16", 0x01100030, Colour::BayerGB, 1, 16, U},
    {"BayerBG16", 0x01100031, Colour::BayerBG, 1, 16, U},
    {"RGB8", 0x02180014, Colour::Rgb, 3, 8, U},
    {"BGR8", 0x02180015, Colour::Bgr, 3, 8, U},
    {"RGBa8", 0x02200016, Colour::Rgba, 4, 8, U},
    {"BGRa8", 0x02200017, Colour::Bgra, 4, 8, U},
    {"RGB10", 0x02300018, Colour::Rgb, 3, 10, U},
    {"BGR10", 0x02300019, Colour::Bgr, 3, 10, U},
    {"RGB12", 0x0230001A, Colour::Rgb, 3, 12, U},
    {"BGR12", 0x0230001B, Colour::Bgr, 3, 12, U},
    {"RGB16", 0x02300033, Colour::Rgb, 3, 16, U},
    {"RGB10p32", 0x0220001D, Colour::Rgb, 3, 10, Packing::Packed32},
    {"RGBa10", 0x0240005F, Colour::Rgba, 4, 10, U},
    {"RGBa12", 0x02400061, Colour::Rgba, 4, 12, U},
    {"RGBa16", 0x02400064, Colour::Rgba, 4, 16, U},
};

// Looks up each expected row by code and compares all its fields, then looks it up again by name.
TEST(PixelFormatTable, EveryRowIsThePfncFormat) {
    for (const Expected& e : kPfnc) {
        SCOPED_TRACE(e.name);
        const brindle::pfnc::Format* f = brindle::pfnc::find(e.code);
        // An ASSERT, because the checks below dereference f; a missing code ends the test here.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name, e.name);
        EXPECT_EQ(f->colour, e.colour);
        EXPECT_EQ(f->channels, e.channels);
        EXPECT_EQ(f->bits, e.bits);
        EXPECT_EQ(f->packing, e.packing);
        // Compares addresses, not contents: both lookups must land on the same element of
        // kFormats.
        EXPECT_EQ(brindle::pfnc::findByName(e.name), f);
    }
    // The loop runs from the expected rows to the table and would not notice an extra table row.
    // Equal counts close that gap, as long as no expected row is listed twice.
    EXPECT_EQ(std::size(brindle::pfnc::kFormats), std::size(kPfnc)) << "a row without its expected values here";
}

// Checks the table against itself, without the handwritten values: unique keys, and fields that
// agree with each other and with the code.
TEST(PixelFormatTable, RowsAgreeWithTheSizeFieldOfTheirCode) {
    std::set<std::uint32_t> codes;
    std::set<std::string> names;
    for (const brindle::pfnc::Format& f : brindle::pfnc::kFormats) {
        SCOPED_TRACE(std::string(f.name));
        // insert reports false in second for a value already present. A repeated code or name
        // would leave the later row out of reach, since both lookups return the first match.
        EXPECT_TRUE(codes.insert(f.code).second) << "code twice";
        EXPECT_TRUE(names.insert(std::string(f.name)).second) << "name twice";
        // Three 10-bit values fill 30 bits but occupy a 32-bit word, so Packed32 cannot be
        // computed from its values. Elsewhere the product holds: RGB10 takes 3 x 16 = 48 bits, or
        // 0x30 in its code 0x02300018, and Mono12p takes 1 x 12 = 0x0C.
        const std::uint32_t perPixel =
            f.packing == Packing::Packed32 ? 32 : f.channels * brindle::pfnc::storedBitsPerValue(f);
        EXPECT_EQ(perPixel, brindle::pfnc::bitsPerPixel(f.code));
        // Holds in both directions: a mosaic colour needs a Bayer name, and a Bayer name needs a
        // mosaic colour.
        EXPECT_EQ(brindle::pfnc::isBayer(f), f.name.starts_with("Bayer"));
        // The channel count follows from the colour alone; mono and the four mosaics carry one
        // value per pixel.
        const int colourChannels = f.colour == Colour::Rgba || f.colour == Colour::Bgra ? 4
                                   : f.colour == Colour::Rgb || f.colour == Colour::Bgr ? 3
                                                                                        : 1;
        EXPECT_EQ(f.channels, colourChannels);
    }
}

TEST(PixelFormatTable, LookupsOutsideTheTable) {
    EXPECT_EQ(brindle::pfnc::find(0), nullptr);
    // One above the code of Mono8 and with the same size field, so a match on part of the code
    // would wrongly succeed.
    EXPECT_EQ(brindle::pfnc::find(0x01080002), nullptr);
    // Near misses of real names: wrong case, a trailing space, a capital A where the table has
    // "RGBa8", and a mere prefix. Only the exact, whole spelling may match.
    const char* notNames[] = {"", "mono8", "Mono8 ", "RGBA8", "Mono"};
    for (const char* n : notNames) EXPECT_EQ(brindle::pfnc::findByName(n), nullptr) << n;
    // The size field of any code, known or not.
    EXPECT_EQ(brindle::pfnc::bitsPerPixel(0x012C0099), 0x2Cu);
    // The size is cut out of the code without a table lookup: 0x012C0099 shifted right by 16 is
    // 0x012C, and its low byte is 0x2C. A code of 0 therefore gives 0, not an error.
    EXPECT_EQ(brindle::pfnc::bitsPerPixel(0), 0u);
    // Evaluated while compiling, so a wrong code or an unknown name stops the build instead of
    // failing the test run.
    static_assert(brindle::pfnc::codeOf("BayerRG12") == 0x01100011);
}

}  // namespace
