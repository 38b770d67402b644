// The grid a number feature's values lie on, min + k × increment, and how a value is put
// onto it: the one rule of the feature tree's editor and of the pages. The two round apart
// on purpose: the editor writes the grid point nearest to what was typed, a page never
// writes more than it asked for.
#pragma once

#include <cstdint>

namespace VYX {

// Multiplies a float grid quotient before it is rounded down, so that a value on the grid
// keeps its grid point despite the rounding of the division.
inline constexpr double kGridSnapFactor = 1.000000000001;

// The grid point nearest to `value`, halves up, in whole numbers: what the feature tree's
// integer editor writes. Below `min` the quotient is cut towards `min`. `increment` must not be 0.
std::int64_t nearestGridPoint(std::int64_t value, std::int64_t min, std::int64_t increment);

// The grid point at or below `value`, never above it: what a page writes, and a range's
// maximum aligned onto its grid. With an increment of 0 (no grid) `value` itself.
double gridPointAtOrBelow(double value, double min, double increment);

}  // namespace VYX
