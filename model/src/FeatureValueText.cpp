#include "model/FeatureValueText.h"

#include <algorithm>
#include <charconv>

#include "vyx/vyxTypes.h"

namespace VYX {

std::string floatFeatureText(double value, std::int32_t notation, int precision) {
    const std::chars_format format = notation == VYX_NOTATION_FIXED        ? std::chars_format::fixed
                                     : notation == VYX_NOTATION_SCIENTIFIC ? std::chars_format::scientific
                                                                           : std::chars_format::general;
    // Precision is at most what a byte holds; 350 characters cover 1e308 in fixed notation too.
    char buffer[640];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, format, std::clamp(precision, 0, 255));
    if (error != std::errc()) return {};
    return std::string(buffer, end);
}

}  // namespace VYX
