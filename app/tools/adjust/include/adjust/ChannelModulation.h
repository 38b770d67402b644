// The modulation of one line-pair field in channels 0, 1 and 2 as the image stores them.
#pragma once

#include <array>

namespace brindle::adjust {

struct ChannelModulation {
    std::array<double, 3> channel{0.0, 0.0, 0.0};

    double& operator[](int i) { return channel[static_cast<std::size_t>(i)]; }
    double operator[](int i) const { return channel[static_cast<std::size_t>(i)]; }
};

}  // namespace brindle::adjust
