// Arguments of one ruler-pattern calculation (built from RulerSetup per mode).
#pragma once

#include <cstdint>
#include <vector>

#include "adjust/ScheimpflugArgs.h"

namespace brindle::adjust {

struct RulePositionArgs {
    std::int32_t selected_system = 1;               // 1-based
    double distance_center_to_first_pattern = 0.0;  // mm
    double distance_pattern_to_pattern = 0.0;       // mm, 0: one pattern per side
    double pattern_width = 0.0;                     // mm
    double center_pattern_width = 0.0;              // mm, 0: no centre pattern
    double safety_margin = 0.0;                     // mm
    std::int32_t number_of_systems = 1;
    std::int32_t number_of_used_pixels = 0;
    double pixel_size = 0.0;                         // mm
    std::vector<std::int32_t> center_offset_pixels;  // one per system
    ScheimpflugArgs scheimpflug_args;
    bool all_patterns = false;  // every side pattern, or only the outermost per side
};

}  // namespace brindle::adjust
