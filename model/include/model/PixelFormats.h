// The pixel formats the object model handles by name, and the names a camera's
// "PixelFormat" text is parsed from. Codes and names come from the one table.
#pragma once

#include <cstdint>
#include <string_view>

#include <pfnc/pfnc.h>

namespace VYX::PixelFormat {

inline constexpr std::uint32_t Mono8 = brindle::pfnc::codeOf("Mono8");
inline constexpr std::uint32_t Mono10 = brindle::pfnc::codeOf("Mono10");
inline constexpr std::uint32_t Mono12 = brindle::pfnc::codeOf("Mono12");
inline constexpr std::uint32_t Mono16 = brindle::pfnc::codeOf("Mono16");
inline constexpr std::uint32_t Mono10p = brindle::pfnc::codeOf("Mono10p");
inline constexpr std::uint32_t Mono12p = brindle::pfnc::codeOf("Mono12p");
inline constexpr std::uint32_t BayerGR8 = brindle::pfnc::codeOf("BayerGR8");
inline constexpr std::uint32_t BayerRG8 = brindle::pfnc::codeOf("BayerRG8");
inline constexpr std::uint32_t BayerGB8 = brindle::pfnc::codeOf("BayerGB8");
inline constexpr std::uint32_t BayerBG8 = brindle::pfnc::codeOf("BayerBG8");
inline constexpr std::uint32_t BayerGR12 = brindle::pfnc::codeOf("BayerGR12");
inline constexpr std::uint32_t BayerRG12 = brindle::pfnc::codeOf("BayerRG12");
inline constexpr std::uint32_t BayerGB12 = brindle::pfnc::codeOf("BayerGB12");
inline constexpr std::uint32_t BayerBG12 = brindle::pfnc::codeOf("BayerBG12");
inline constexpr std::uint32_t RGB8 = brindle::pfnc::codeOf("RGB8");
inline constexpr std::uint32_t BGR8 = brindle::pfnc::codeOf("BGR8");
inline constexpr std::uint32_t RGBa8 = brindle::pfnc::codeOf("RGBa8");
inline constexpr std::uint32_t BGRa8 = brindle::pfnc::codeOf("BGRa8");
inline constexpr std::uint32_t RGB10 = brindle::pfnc::codeOf("RGB10");
inline constexpr std::uint32_t BGR10 = brindle::pfnc::codeOf("BGR10");
inline constexpr std::uint32_t RGB12 = brindle::pfnc::codeOf("RGB12");
inline constexpr std::uint32_t BGR12 = brindle::pfnc::codeOf("BGR12");
inline constexpr std::uint32_t RGB16 = brindle::pfnc::codeOf("RGB16");
inline constexpr std::uint32_t RGB10p32 = brindle::pfnc::codeOf("RGB10p32");
inline constexpr std::uint32_t RGBa10 = brindle::pfnc::codeOf("RGBa10");
inline constexpr std::uint32_t RGBa12 = brindle::pfnc::codeOf("RGBa12");
inline constexpr std::uint32_t RGBa16 = brindle::pfnc::codeOf("RGBa16");

// The formats the live converter demosaics, in this order.
inline constexpr std::uint32_t kConvertedBayerFormats[] = {BayerGR8,  BayerRG8,  BayerGB8,  BayerBG8,
                                                           BayerGR12, BayerRG12, BayerGB12, BayerBG12};

// The formats known by name to the application and its pages, in the order the
// parser tries them; every other name gives code 0.
inline constexpr std::uint32_t kParsedByName[] = {
    Mono8,  Mono10, Mono12, Mono12p,  Mono10p,  RGB8,     BGR8,     RGB10,     RGB12,     BGR12,     RGB10p32, RGBa8,
    RGBa10, RGBa12, BGRa8,  BayerGR8, BayerRG8, BayerGB8, BayerBG8, BayerGR12, BayerRG12, BayerGB12, BayerBG12};

// The code of an exact (case-sensitive, whole-text) name of kParsedByName; 0 for any
// other text and for null.
inline std::uint32_t pixelFormatFromName(const char* name) {
    if (name == nullptr) return 0;
    for (std::uint32_t code : kParsedByName) {
        if (brindle::pfnc::find(code)->name == std::string_view(name)) return code;
    }
    return 0;
}

}  // namespace VYX::PixelFormat
