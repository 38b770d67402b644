// Bits per pixel of a PFNC pixel format, taken from its size field; formats with
// a size the suite does not handle count as 8 bits.
#pragma once

#include <cstdint>

namespace VYX {

inline constexpr std::uint32_t pfncBitsPerPixel(std::uint32_t pixelFormat) noexcept {
    switch ((pixelFormat >> 16) & 0xFFu) {
        case 0x08: return 8;
        case 0x0A: return 10;
        case 0x0C: return 12;
        case 0x0E: return 14;
        case 0x10: return 16;
        case 0x18: return 24;
        case 0x20: return 32;
        case 0x30: return 48;
        case 0x40: return 64;
        default: return 8;
    }
}

}  // namespace VYX
