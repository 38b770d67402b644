// Bits per pixel and channels of a PFNC pixel format as the library, the producer
// and the pages report them in image information.
#pragma once

#include <cstdint>

#include <pfnc/pfnc.h>

namespace VYX {

// Bits per pixel from the size field; formats with a size the suite does not handle
// count as 8 bits.

inline constexpr std::uint32_t pfncBitsPerPixel(std::uint32_t pixelFormat) noexcept {
    switch (const std::uint32_t bits = brindle::pfnc::bitsPerPixel(pixelFormat)) {
        case 8:
        case 10:
        case 12:
        case 14:
        case 16:
        case 24:
        case 32:
        case 48:
        case 64: return bits;
        default: return 8;
    }
}

// The formats whose channel count is taken from the table; every other code counts
// as three channels, and no format (0) as one.
inline constexpr std::uint32_t kTableChannelFormats[] = {
    brindle::pfnc::codeOf("Mono8"),     brindle::pfnc::codeOf("Mono10"),    brindle::pfnc::codeOf("Mono12"),
    brindle::pfnc::codeOf("Mono16"),    brindle::pfnc::codeOf("Mono10p"),   brindle::pfnc::codeOf("Mono12p"),
    brindle::pfnc::codeOf("BayerGR8"),  brindle::pfnc::codeOf("BayerRG8"),  brindle::pfnc::codeOf("BayerGB8"),
    brindle::pfnc::codeOf("BayerBG8"),  brindle::pfnc::codeOf("BayerGR12"), brindle::pfnc::codeOf("BayerRG12"),
    brindle::pfnc::codeOf("BayerGB12"), brindle::pfnc::codeOf("BayerBG12"), brindle::pfnc::codeOf("RGBa8"),
    brindle::pfnc::codeOf("BGRa8"),     brindle::pfnc::codeOf("RGBa10"),    brindle::pfnc::codeOf("RGBa12")};

inline constexpr std::uint32_t pfncChannelCount(std::uint32_t pixelFormat) noexcept {
    if (pixelFormat == 0) return 1;
    for (std::uint32_t code : kTableChannelFormats) {
        if (code == pixelFormat) return brindle::pfnc::find(code)->channels;
    }
    return 3;
}

}  // namespace VYX
