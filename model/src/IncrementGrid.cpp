#include "model/IncrementGrid.h"

#include <cmath>

namespace VYX {

std::int64_t nearestGridPoint(std::int64_t value, std::int64_t min, std::int64_t increment) {
    const std::int64_t t = value + increment / 2 - min;
    return min + t - (t % increment);
}

double gridPointAtOrBelow(double value, double min, double increment) {
    const double snapped = std::floor((value - min) / increment * kGridSnapFactor) * increment + min;
    // Not a number (no increment) or past the value after the factor's nudge: the value itself.
    return snapped < value ? snapped : value;
}

}  // namespace VYX
