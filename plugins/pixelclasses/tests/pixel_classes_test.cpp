// The pages' pixel-format classes over the names the camera reports, parsed as the pages
// parse them: names outside the parser's list count as code 0.
#include <gtest/gtest.h>

#include "model/PixelFormats.h"
#include "pixel_classes/PixelClasses.h"

namespace {

using namespace brindle::pages;

struct Case {
    const char* name;
    int channels;
    int bits;
};

const Case kCases[] = {
    {"Mono8", 1, 8},
    {"Mono10", 1, 10},
    {"Mono12", 1, 12},
    {"Mono12p", 1, 12},
    {"Mono10p", 1, 10},
    {"RGB8", 3, 8},
    {"BGR8", 3, 8},
    {"RGB10", 3, 10},
    {"RGB12", 3, 12},
    {"BGR12", 3, 12},
    {"RGB10p32", 3, 10},
    {"RGBa8", 4, 8},
    {"RGBa10", 4, 10},
    {"RGBa12", 4, 12},
    {"BGRa8", 4, 8},
    {"BayerGR8", 1, 8},
    {"BayerRG8", 1, 8},
    {"BayerGB8", 1, 8},
    {"BayerBG8", 1, 8},
    {"BayerGR12", 1, 8},
    {"BayerRG12", 1, 8},
    {"BayerGB12", 1, 8},
    {"BayerBG12", 1, 8},
    // Not parsed: code 0.
    {"Mono16", 1, 8},
    {"BGR10", 1, 8},
    {"RGB16", 1, 8},
    {"", 1, 8},
    {"rgb8", 1, 8},
};

TEST(PixelClasses, ChannelsAndBitsOfTheCameraNames) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto code = static_cast<std::int32_t>(VYX::PixelFormat::pixelFormatFromName(c.name));
        EXPECT_EQ(channelCountOfPixelFormat(code), c.channels);
        EXPECT_EQ(bitsPerChannelOfPixelFormat(code), c.bits);
    }
}

TEST(PixelClasses, CodesTheParserNeverGives) {
    // Mono16 and the 16-bit colour formats by code, as another source of codes would give them.
    EXPECT_EQ(channelCountOfPixelFormat(0x01100007), 1);
    EXPECT_EQ(bitsPerChannelOfPixelFormat(0x01100007), 16);
    EXPECT_EQ(bitsPerChannelOfPixelFormat(0x02300033), 16);
    EXPECT_EQ(channelCountOfPixelFormat(0x02400064), 3);
    EXPECT_EQ(bitsPerChannelOfPixelFormat(0x02300019), 10);
}

TEST(PixelClasses, LargestChannelValue) {
    const std::pair<int, int> cases[] = {{8, 255}, {10, 1023}, {12, 4095}, {16, 65535}};
    for (const auto& [bits, largest] : cases) EXPECT_EQ(largestChannelValue(bits), largest) << bits;
}

}  // namespace
