// What the strip under a display shows for the pixel under the mouse: its image
// position and its values (none, grey, or red/green/blue with or without alpha).
#pragma once

#include <cstdint>
#include <vector>

struct MousePixelInfo {
    int x = 0;
    int y = 0;
    std::vector<std::uint32_t> values;
};
