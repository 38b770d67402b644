// Colour conversions and colour differences of the pipeline.
//
// Reference colours are CIELab under D50; 8-bit values are sRGB (D65). The two
// meet through XYZ with the Bradford adaptation between D50 and D65.
#pragma once

#include <array>

namespace tamberlin {

struct Lab {
    double L = 0;
    double a = 0;
    double b = 0;
};

using Rgb = std::array<double, 3>;  // red, green, blue on 0..255

// Not clamped: colours outside the sRGB gamut give values outside 0..255.
Rgb labToSrgb255(const Lab& lab);
Lab srgb255ToLab(const Rgb& rgb);

double deltaE76(const Lab& x, const Lab& y);
double deltaE2000(const Lab& x, const Lab& y);

}  // namespace tamberlin
