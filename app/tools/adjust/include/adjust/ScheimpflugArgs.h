// Optics of the ruler computation: a thin lens between a tilted sensor plane and a
// tilted ruler plane.
#pragma once

#include <array>

namespace brindle::adjust {

struct ScheimpflugArgs {
    std::array<double, 5> correction_coefficients{0.0, 1.0, 0.0, 0.0, 0.0};
    double scale_factor = 0.0;            // sensor size / object size
    double object_offset = 0.0;           // OffsetRulerCenter of the selected ruler, mm
    double object_tilt = 0.0;             // radians about Y
    double zuzaro_tilt = 0.0;             // sensor plane, radians about Y
    double focal_length = 0.0;            // mm
    double zuzaro_offset = 0.0;           // mm on the sensor plane
    double object_distance_offset = 0.0;  // added to the nominal object distance, mm
};

}  // namespace brindle::adjust
