// How a float feature's value reads wherever a user sees it: by the feature's display
// notation and precision, written the same in every locale.
#pragma once

#include <cstdint>
#include <string>

namespace VYX {

// GenICam's display precision of a float whose description gives none (the library describes
// such a float with it).
inline constexpr int kDefaultFloatPrecision = 6;

// notation: a vyxDisplayNotation value (automatic for anything else); precision: significant
// digits (automatic, scientific) or decimals (fixed), as printf's "%.*g", "%.*f", "%.*e".
std::string floatFeatureText(double value, std::int32_t notation, int precision);

}  // namespace VYX
