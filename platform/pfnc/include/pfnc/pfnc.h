// The camera pixel formats the suite knows, one row each: the GenICam PFNC code, its
// name, which colour each value is, how many values a pixel has, how many bits a
// value holds and how the values lie in memory. Every part that names, sizes or
// decodes pixels reads this table; the subsets a part handles stay with that part.
#pragma once

#include <cstdint>
#include <string_view>

namespace brindle::pfnc {

// How the values of a line lie in memory.
enum class Packing : std::uint8_t {
    Unpacked,    // each value in an 8- or 16-bit word of its own, low bits used
    LinePacked,  // values follow each other bit by bit along the line ("p" formats)
    Packed32,    // three 10-bit values in one little-endian 32-bit word ("p32")
};

// Which colour each value is. A Bayer mosaic is named by the first two pixels of
// its first line: RG has red at (0,0) and green at (0,1).
enum class Colour : std::uint8_t { Mono, BayerGR, BayerRG, BayerGB, BayerBG, Rgb, Bgr, Rgba, Bgra };

struct Format {
    std::uint32_t code;
    std::string_view name;  // exact PFNC spelling ("RGBa8")
    Colour colour;
    std::uint8_t channels;  // values per pixel: 1 for mono and mosaics
    std::uint8_t bits;      // significant bits per value
    Packing packing;
};

inline constexpr Format kFormats[] = {
    {0x01080001, "Mono8", Colour::Mono, 1, 8, Packing::Unpacked},
    {0x01100003, "Mono10", Colour::Mono, 1, 10, Packing::Unpacked},
    {0x01100005, "Mono12", Colour::Mono, 1, 12, Packing::Unpacked},
    {0x01100025, "Mono14", Colour::Mono, 1, 14, Packing::Unpacked},
    {0x01100007, "Mono16", Colour::Mono, 1, 16, Packing::Unpacked},
    {0x010A0046, "Mono10p", Colour::Mono, 1, 10, Packing::LinePacked},
    {0x010C0047, "Mono12p", Colour::Mono, 1, 12, Packing::LinePacked},
    {0x01080008, "BayerGR8", Colour::BayerGR, 1, 8, Packing::Unpacked},
    {0x01080009, "BayerRG8", Colour::BayerRG, 1, 8, Packing::Unpacked},
    {0x0108000A, "BayerGB8", Colour::BayerGB, 1, 8, Packing::Unpacked},
    {0x0108000B, "BayerBG8", Colour::BayerBG, 1, 8, Packing::Unpacked},
    {0x0110000C, "BayerGR10", Colour::BayerGR, 1, 10, Packing::Unpacked},
    {0x0110000D, "BayerRG10", Colour::BayerRG, 1, 10, Packing::Unpacked},
    {0x0110000E, "BayerGB10", Colour::BayerGB, 1, 10, Packing::Unpacked},
    {0x0110000F, "BayerBG10", Colour::BayerBG, 1, 10, Packing::Unpacked},
    {0x01100010, "BayerGR12", Colour::BayerGR, 1, 12, Packing::Unpacked},
    {0x01100011, "BayerRG12", Colour::BayerRG, 1, 12, Packing::Unpacked},
    {0x01100012, "BayerGB12", Colour::BayerGB, 1, 12, Packing::Unpacked},
    {0x01100013, "BayerBG12", Colour::BayerBG, 1, 12, Packing::Unpacked},
    {0x0110002E, "BayerGR16", Colour::BayerGR, 1, 16, Packing::Unpacked},
    {0x0110002F, "BayerRG16", Colour::BayerRG, 1, 16, Packing::Unpacked},
    {0x01100030, "BayerGB16", Colour::BayerGB, 1, 16, Packing::Unpacked},
    {0x01100031, "BayerBG16", Colour::BayerBG, 1, 16, Packing::Unpacked},
    {0x02180014, "RGB8", Colour::Rgb, 3, 8, Packing::Unpacked},
    {0x02180015, "BGR8", Colour::Bgr, 3, 8, Packing::Unpacked},
    {0x02200016, "RGBa8", Colour::Rgba, 4, 8, Packing::Unpacked},
    {0x02200017, "BGRa8", Colour::Bgra, 4, 8, Packing::Unpacked},
    {0x02300018, "RGB10", Colour::Rgb, 3, 10, Packing::Unpacked},
    {0x02300019, "BGR10", Colour::Bgr, 3, 10, Packing::Unpacked},
    {0x0230001A, "RGB12", Colour::Rgb, 3, 12, Packing::Unpacked},
    {0x0230001B, "BGR12", Colour::Bgr, 3, 12, Packing::Unpacked},
    {0x02300033, "RGB16", Colour::Rgb, 3, 16, Packing::Unpacked},
    {0x0220001D, "RGB10p32", Colour::Rgb, 3, 10, Packing::Packed32},
    {0x0240005F, "RGBa10", Colour::Rgba, 4, 10, Packing::Unpacked},
    {0x02400061, "RGBa12", Colour::Rgba, 4, 12, Packing::Unpacked},
    {0x02400064, "RGBa16", Colour::Rgba, 4, 16, Packing::Unpacked},
};

// Bits a pixel of any PFNC code takes in memory: the code's size field (bits 16-23).
constexpr std::uint32_t bitsPerPixel(std::uint32_t code) noexcept { return (code >> 16) & 0xFFu; }

// The row of a code, null for a code the table does not hold.
constexpr const Format* find(std::uint32_t code) noexcept {
    for (const Format& f : kFormats) {
        if (f.code == code) return &f;
    }
    return nullptr;
}

// The row of an exact (case-sensitive, whole) name, null for any other text.
constexpr const Format* findByName(std::string_view name) noexcept {
    for (const Format& f : kFormats) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

// The code of a name the table holds; a name it does not hold fails to compile.
consteval std::uint32_t codeOf(std::string_view name) {
    const Format* f = findByName(name);
    if (f == nullptr) throw "not a pixel format of the table";
    return f->code;
}

constexpr bool isBayer(const Format& f) noexcept {
    return f.colour == Colour::BayerGR || f.colour == Colour::BayerRG || f.colour == Colour::BayerGB ||
           f.colour == Colour::BayerBG;
}

// Bits one unpacked value takes in memory (8 or 16); for packed rows the bits it holds.
constexpr std::uint32_t storedBitsPerValue(const Format& f) noexcept {
    if (f.packing != Packing::Unpacked) return f.bits;
    return f.bits <= 8 ? 8 : 16;
}

}  // namespace brindle::pfnc
