// PFNC pixel-format codes the object model handles by name.
#pragma once

#include <cstdint>

namespace VYX::PixelFormat {

inline constexpr std::uint32_t Mono8 = 0x01080001;
inline constexpr std::uint32_t Mono10 = 0x01100003;
inline constexpr std::uint32_t Mono12 = 0x01100005;
inline constexpr std::uint32_t Mono16 = 0x01100007;
inline constexpr std::uint32_t Mono10p = 0x010A0046;
inline constexpr std::uint32_t Mono12p = 0x010C0047;
inline constexpr std::uint32_t BayerGR8 = 0x01080008;
inline constexpr std::uint32_t BayerRG8 = 0x01080009;
inline constexpr std::uint32_t BayerGB8 = 0x0108000A;
inline constexpr std::uint32_t BayerBG8 = 0x0108000B;
inline constexpr std::uint32_t BayerGR12 = 0x01100010;
inline constexpr std::uint32_t BayerRG12 = 0x01100011;
inline constexpr std::uint32_t BayerGB12 = 0x01100012;
inline constexpr std::uint32_t BayerBG12 = 0x01100013;
inline constexpr std::uint32_t RGB8 = 0x02180014;
inline constexpr std::uint32_t BGR8 = 0x02180015;
inline constexpr std::uint32_t RGBa8 = 0x02200016;
inline constexpr std::uint32_t BGRa8 = 0x02200017;
inline constexpr std::uint32_t RGB10 = 0x02300018;
inline constexpr std::uint32_t BGR10 = 0x02300019;
inline constexpr std::uint32_t RGB12 = 0x0230001A;
inline constexpr std::uint32_t BGR12 = 0x0230001B;
inline constexpr std::uint32_t RGB16 = 0x02300033;
inline constexpr std::uint32_t RGB10p32 = 0x0220001D;
inline constexpr std::uint32_t RGBa10 = 0x0240005F;
inline constexpr std::uint32_t RGBa12 = 0x02400061;
inline constexpr std::uint32_t RGBa16 = 0x02400064;

// The formats the live converter demosaics, in this order.
inline constexpr std::uint32_t kConvertedBayerFormats[] = {BayerGR8,  BayerRG8,  BayerGB8,  BayerBG8,
                                                           BayerGR12, BayerRG12, BayerGB12, BayerBG12};

}  // namespace VYX::PixelFormat
