// How the pixel-processing pages classify the camera's pixel format (a PFNC code, 0 for
// a name the application does not parse): how many colour channels its rows show and how
// many bits a channel holds.
#pragma once

#include <cstdint>

namespace brindle::pages {

// 1 for mono, Bayer and unknown formats, 4 for the four formats with an alpha (A) channel,
// 3 for every other colour format.
int channelCountOfPixelFormat(std::int32_t code);

// 10, 12 or 16 for the formats of that depth, 8 for any other code (12-bit Bayer included).
int bitsPerChannelOfPixelFormat(std::int32_t code);

// The largest channel value, 2^bits - 1.
int largestChannelValue(int bits);

}  // namespace brindle::pages

using brindle::pages::channelCountOfPixelFormat;
