// A run of columns on an image line: 1-based, both ends included.
#pragma once

#include <cstdint>

namespace brindle::adjust {

struct PixelInterval {
    std::int32_t start = 0;
    std::int32_t end = 0;

    friend bool operator==(const PixelInterval&, const PixelInterval&) = default;
};

}  // namespace brindle::adjust
