/*
 * Converts between CIELab under D50 and sRGB on 0..255, and measures the distance between two Lab
 * colours. Both directions pass through XYZ and linear sRGB: labToSrgb255 applies the matrices and
 * then the transfer curve, srgb255ToLab undoes the curve first and then applies the inverse
 * matrices. The curve and Lab helpers come in pairs that must be changed together, or a round trip
 * no longer returns the starting colour.
 */
#include "ColourMath.h"

#include <cmath>
#include <numbers>

#include <Eigen/Dense>

namespace tamberlin {

namespace {

const Eigen::Vector3d kWhiteD50(0.96422, 1.0, 0.82521);

// Bradford adaptation from D50 to D65 and XYZ (D65) to linear sRGB.
const Eigen::Matrix3d& d50ToD65() {
    static const Eigen::Matrix3d m = (Eigen::Matrix3d() << 0.9555766, -0.0230393, 0.0631636,  //
                                      -0.0282895, 1.0099416, 0.0210077,                       //
                                      0.0122982, -0.0204830, 1.3299098)
                                         .finished();
    return m;
}

const Eigen::Matrix3d& xyzToLinearSrgb() {
    static const Eigen::Matrix3d m = (Eigen::Matrix3d() << 3.2404542, -1.5371385, -0.4985314,  //
                                      -0.9692660, 1.8760108, 0.0415560,                        //
                                      0.0556434, -0.2040259, 1.0572252)
                                         .finished();
    return m;
}

// The way back uses the exact inverses, so a colour survives a round trip.
const Eigen::Matrix3d& srgbToXyzD50() {
    // linear = S * (A * xyz), so the inverses apply in the opposite order: A^-1 * S^-1. The
    // product is computed on the first call and kept.
    static const Eigen::Matrix3d m = d50ToD65().inverse() * xyzToLinearSrgb().inverse();
    return m;
}

// The two constants make the branches of labF meet: their product is 8, and (8 + 16) / 116 = 6 /
// 29, which is also the cube root of 216 / 24389.
constexpr double kEpsilon = 216.0 / 24389.0;
constexpr double kKappa = 24389.0 / 27.0;

double labF(double t) { return t > kEpsilon ? std::cbrt(t) : (kKappa * t + 16.0) / 116.0; }
double labFInverse(double f) {
    const double f3 = f * f * f;
    // The cube is tested, not f, so that the same threshold as in labF picks the branch.
    return f3 > kEpsilon ? f3 : (116.0 * f - 16.0) / kKappa;
}

double encodeSrgb(double v) {
    // Negative values from colours outside the gamut also take this linear branch, as pow would
    // give NaN for them: -0.01 becomes -0.1292.
    if (v <= 0.0031308) return 12.92 * v;
    return 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

double decodeSrgb(double c) {
    if (c <= 0.04045) return c / 12.92;
    return std::pow((c + 0.055) / 1.055, 2.4);
}

double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }
double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

}  // namespace

Rgb labToSrgb255(const Lab& lab) {
    // Inverts the formulas at the end of srgb255ToLab. For L = 100 and a = b = 0 all three f
    // values are 1, which gives the D50 white itself.
    const double fy = (lab.L + 16.0) / 116.0;
    const double fx = fy + lab.a / 500.0;
    const double fz = fy - lab.b / 200.0;
    const Eigen::Vector3d xyz(labFInverse(fx) * kWhiteD50.x(), labFInverse(fy) * kWhiteD50.y(),
                              labFInverse(fz) * kWhiteD50.z());
    const Eigen::Vector3d linear = xyzToLinearSrgb() * (d50ToD65() * xyz);
    return {encodeSrgb(linear.x()) * 255.0, encodeSrgb(linear.y()) * 255.0, encodeSrgb(linear.z()) * 255.0};
}

Lab srgb255ToLab(const Rgb& rgb) {
    const Eigen::Vector3d linear(decodeSrgb(rgb[0] / 255.0), decodeSrgb(rgb[1] / 255.0), decodeSrgb(rgb[2] / 255.0));
    const Eigen::Vector3d xyz = srgbToXyzD50() * linear;
    const double fx = labF(xyz.x() / kWhiteD50.x());
    const double fy = labF(xyz.y() / kWhiteD50.y());
    const double fz = labF(xyz.z() / kWhiteD50.z());
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double deltaE76(const Lab& x, const Lab& y) {
    return std::sqrt((x.L - y.L) * (x.L - y.L) + (x.a - y.a) * (x.a - y.a) + (x.b - y.b) * (x.b - y.b));
}

// CIEDE2000 with kL = kC = kH = 1, as in Sharma, Wu and Dalal's implementation notes.
double deltaE2000(const Lab& x, const Lab& y) {
    const double c1 = std::hypot(x.a, x.b);
    const double c2 = std::hypot(y.a, y.b);
    const double cMean7 = std::pow((c1 + c2) / 2.0, 7.0);
    // g is 0.5 for greys and falls towards 0 with growing chroma, so the a axis is stretched by up
    // to half near neutral.
    const double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7.0))));
    const double a1 = (1.0 + g) * x.a;
    const double a2 = (1.0 + g) * y.a;
    const double c1p = std::hypot(a1, x.b);
    const double c2p = std::hypot(a2, y.b);
    const auto hue = [](double b, double a) {
        // A grey has no hue; 0 is used, which the mean hue below relies on.
        if (a == 0.0 && b == 0.0) return 0.0;
        const double h = degrees(std::atan2(b, a));
        return h < 0.0 ? h + 360.0 : h;
    };
    const double h1 = hue(x.b, a1);
    const double h2 = hue(y.b, a2);

    const double dL = y.L - x.L;
    const double dC = c2p - c1p;
    double dh = 0.0;
    if (c1p * c2p != 0.0) {
        dh = h2 - h1;
        // Takes the short way round the circle: from 350 to 10 degrees the difference is -340,
        // which becomes 20.
        if (dh > 180.0)
            dh -= 360.0;
        else if (dh < -180.0)
            dh += 360.0;
    }
    const double dH = 2.0 * std::sqrt(c1p * c2p) * std::sin(radians(dh / 2.0));

    const double lMean = (x.L + y.L) / 2.0;
    const double cMean = (c1p + c2p) / 2.0;
    // When one colour is grey its hue is 0, so the plain sum is the hue of the other one.
    double hMean = h1 + h2;
    if (c1p * c2p != 0.0) {
        // Averages across the wrap at 360: 350 and 10 give 0, while 300 and 20 give 340 rather
        // than 160.
        if (std::abs(h1 - h2) <= 180.0)
            hMean = (h1 + h2) / 2.0;
        else if (h1 + h2 < 360.0)
            hMean = (h1 + h2 + 360.0) / 2.0;
        else
            hMean = (h1 + h2 - 360.0) / 2.0;
    }
    const double t = 1.0 - 0.17 * std::cos(radians(hMean - 30.0)) + 0.24 * std::cos(radians(2.0 * hMean)) +
                     0.32 * std::cos(radians(3.0 * hMean + 6.0)) - 0.20 * std::cos(radians(4.0 * hMean - 63.0));
    const double dTheta = 30.0 * std::exp(-std::pow((hMean - 275.0) / 25.0, 2.0));
    const double cMeanP7 = std::pow(cMean, 7.0);
    const double rC = 2.0 * std::sqrt(cMeanP7 / (cMeanP7 + std::pow(25.0, 7.0)));
    const double lShift = (lMean - 50.0) * (lMean - 50.0);
    const double sL = 1.0 + 0.015 * lShift / std::sqrt(20.0 + lShift);
    const double sC = 1.0 + 0.045 * cMean;
    const double sH = 1.0 + 0.015 * cMean * t;
    // The rotation term couples chroma and hue differences and matters around a mean hue of 275
    // degrees, where dTheta peaks at 30.
    const double rT = -std::sin(radians(2.0 * dTheta)) * rC;

    const double l = dL / sL;
    const double c = dC / sC;
    const double h = dH / sH;
    return std::sqrt(l * l + c * c + h * h + rT * c * h);
}

}  // namespace tamberlin
