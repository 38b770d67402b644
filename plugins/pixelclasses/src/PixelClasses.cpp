/*
 * Both format questions are answered from the PFNC code alone, with 8 bits as the fallback, and
 * the largest value follows from the bit count.
 */
#include "pixel_classes/PixelClasses.h"

#include <cmath>

#include "vyx/vyxPixelFormat.h"

namespace brindle::pages {

int channelCountOfPixelFormat(std::int32_t code) {
    return static_cast<int>(VYX::pfncChannelCount(static_cast<std::uint32_t>(code)));
}

int bitsPerChannelOfPixelFormat(std::int32_t code) {
    const brindle::pfnc::Format* f = brindle::pfnc::find(static_cast<std::uint32_t>(code));
    // Mosaics are read as 8-bit samples, whatever their depth.
    if (f == nullptr || brindle::pfnc::isBayer(*f)) return 8;
    return f->bits;
}

// 10 bits give 1024 - 1 = 1023; bits must stay at or below 30, as 2^31 does not fit the int cast.
int largestChannelValue(int bits) { return static_cast<int>(std::pow(2.0, bits)) - 1; }

}  // namespace brindle::pages
