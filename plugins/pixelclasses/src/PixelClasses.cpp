#include "pixel_classes/PixelClasses.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "model/PixelFormats.h"

namespace brindle::pages {

namespace pf = VYX::PixelFormat;

namespace {

template <std::size_t N>
bool contains(const std::uint32_t (&codes)[N], std::int32_t code) {
    return std::find(std::begin(codes), std::end(codes), static_cast<std::uint32_t>(code)) != std::end(codes);
}

constexpr std::uint32_t kSingleChannel[] = {0,
                                            pf::Mono8,
                                            pf::Mono10,
                                            pf::Mono12,
                                            pf::Mono16,
                                            pf::Mono10p,
                                            pf::Mono12p,
                                            pf::BayerGR8,
                                            pf::BayerRG8,
                                            pf::BayerGB8,
                                            pf::BayerBG8,
                                            pf::BayerGR12,
                                            pf::BayerRG12,
                                            pf::BayerGB12,
                                            pf::BayerBG12};
constexpr std::uint32_t kWithAlpha[] = {pf::RGBa8, pf::BGRa8, pf::RGBa10, pf::RGBa12};
constexpr std::uint32_t kTenBits[] = {pf::Mono10, pf::Mono10p, pf::RGB10, pf::BGR10, pf::RGB10p32, pf::RGBa10};
constexpr std::uint32_t kTwelveBits[] = {pf::Mono12, pf::Mono12p, pf::RGB12, pf::BGR12, pf::RGBa12};
constexpr std::uint32_t kSixteenBits[] = {pf::Mono16, pf::RGB16, pf::RGBa16};

}  // namespace

int channelCountOfPixelFormat(std::int32_t code) {
    if (contains(kSingleChannel, code)) return 1;
    if (contains(kWithAlpha, code)) return 4;
    return 3;
}

int bitsPerChannelOfPixelFormat(std::int32_t code) {
    if (contains(kTenBits, code)) return 10;
    if (contains(kTwelveBits, code)) return 12;
    if (contains(kSixteenBits, code)) return 16;
    return 8;
}

int largestChannelValue(int bits) { return static_cast<int>(std::pow(2.0, bits)) - 1; }

}  // namespace brindle::pages
