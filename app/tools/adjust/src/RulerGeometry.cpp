// Where the ruler's patterns fall on the camera line: a thin lens between a tilted
// sensor plane and a tilted ruler plane, positions carried through the lens centre.
#include "adjust/AdjustmentCalculator.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include <Eigen/Geometry>

namespace brindle::adjust {

namespace {

// The text is passed by hand, so it has to be kept in step with the condition. A comparison with
// NaN is false, so NaN fails these checks as well.
void require(bool condition, const char* text) {
    if (!condition) {
        throw std::invalid_argument(
            std::string("Invalid rule position argument. The following condition was violated ") + text);
    }
}

// Truncation toward zero; values no int32 holds (NaN included) have no defined conversion.
std::int32_t truncateToInt32(double value, const char* what) {
    // Truncating before the range check lets 2147483647.9 pass as 2147483647.
    const double t = std::trunc(value);
    if (!std::isfinite(t) || t < std::numeric_limits<std::int32_t>::min() ||
        t > std::numeric_limits<std::int32_t>::max()) {
        throw std::invalid_argument(std::string("Invalid rule position: ") + what + " is not a 32-bit number.");
    }
    return static_cast<std::int32_t>(t);
}

// Nominal object distance u and image distance v of the lens.
double objectDistance(const ScheimpflugArgs& s) { return s.focal_length * (s.scale_factor + 1.0) / s.scale_factor; }
// The two distances satisfy 1/u + 1/v = 1/focal_length: focal length 50 and scale factor 0.5 give
// u = 150 and v = 75. Both need a non-zero scale factor, which validateRulePositionArgs ensures
// before computeRulePositions gets here.
double imageDistance(const ScheimpflugArgs& s) { return s.scale_factor * objectDistance(s); }

// A pattern on the ruler in ruler units; the centre is signed, with 0 at the ruler's middle.
struct PatternPlace {
    double centre;
    double halfWidth;
};

// Lists the patterns from the plus side to the minus side; computeRulePositions keeps this order
// and computeRulerIntervals relies on it. With d1 = 6, dp = 3, nPlus = 2 and nMinus = 1,
// all_patterns without a centre pattern gives 12, 9, 6, -6, -9, while a centre pattern without
// all_patterns gives 12, 0, -9.
std::vector<PatternPlace> patternPlaces(const RulePositionArgs& args, int nPlus, int nMinus) {
    const double d1 = args.distance_center_to_first_pattern;
    const double dp = args.distance_pattern_to_pattern;
    const double h = args.pattern_width / 2.0;
    const double ch = args.center_pattern_width / 2.0;
    std::vector<PatternPlace> places;
    if (dp == 0.0) {
        places.push_back({d1, h});
        if (args.center_pattern_width != 0.0) places.push_back({0.0, ch});
        places.push_back({-d1, h});
        return places;
    }
    // Starting at nPlus and nMinus leaves one pass in each loop, the outermost pattern of that
    // side. Starting at 1 leaves out the pair at d1, which is added between the loops when there
    // is no centre pattern.
    const int kPlus = args.all_patterns ? 1 : nPlus;
    const int kMinus = args.all_patterns ? 1 : nMinus;
    for (int k = nPlus; k >= kPlus; --k) places.push_back({k * dp + d1, h});
    if (args.center_pattern_width != 0.0) {
        places.push_back({0.0, ch});
    } else {
        places.push_back({d1, h});
        places.push_back({-d1, h});
    }
    for (int k = kMinus; k <= nMinus; ++k) places.push_back({-(k * dp + d1), h});
    return places;
}

}  // namespace

// Runs before any of the arithmetic: scale_factor and pixel_size are divisors later on. The first
// two conditions together also force number_of_systems to be at least 1, and the first must
// precede the cast to size_t in the third.
void AdjustmentCalculator::validateRulePositionArgs(const RulePositionArgs& args) {
    require(args.selected_system >= 1, "args.selected_system >= 1");
    require(args.selected_system <= args.number_of_systems, "args.selected_system <= args.number_of_systems");
    require(static_cast<std::size_t>(args.selected_system) <= args.center_offset_pixels.size(),
            "args.selected_system <= args.center_offset_pixels.size()");
    require(args.distance_center_to_first_pattern >= 0, "args.distance_center_to_first_pattern >= 0");
    require(args.distance_pattern_to_pattern >= 0, "args.distance_pattern_to_pattern >= 0");
    require(args.pattern_width > 0, "args.pattern_width > 0");
    require(args.center_pattern_width >= 0, "args.center_pattern_width >= 0");
    require(args.safety_margin >= 0, "args.safety_margin >= 0");
    require(args.number_of_used_pixels > 0, "args.number_of_used_pixels > 0");
    require(args.pixel_size > 0, "args.pixel_size > 0");
    require(args.scheimpflug_args.scale_factor > 0, "args.scheimpflug_args.scale_factor > 0");
}

// Draws a ray from the source point through the lens centre at the origin and measures where it
// meets the target plane. The target pivot sits at -targetDistance, so positive distances put the
// planes on opposite sides and the image is inverted: without tilts or offsets, a = 2 at distance
// 75 lands at -4 on a plane at distance 150.
double AdjustmentCalculator::projectThroughLens(double a, double sourceOffset, double targetOffset,
                                                double sourceDistance, double targetDistance, double sourceTilt,
                                                double targetTilt) {
    // Planes turn about Y through a pivot on the optical axis (z); x-z is all that matters.
    const auto turned = [](double along, double pivotZ, double tilt) {
        // The rotation applies first and the translation second, so the plane turns about its own
        // pivot and not about the lens centre.
        const Eigen::Affine3d plane =
            Eigen::Translation3d(0.0, 0.0, pivotZ) * Eigen::AngleAxisd(tilt, Eigen::Vector3d::UnitY());
        const Eigen::Vector3d p = plane * Eigen::Vector3d(along, 0.0, 0.0);
        return Eigen::Vector2d(p.x(), p.z());
    };
    const Eigen::Vector2d source = turned(a - sourceOffset, sourceDistance, sourceTilt);
    const Eigen::Vector2d pivot = turned(0.0, -targetDistance, targetTilt);
    const Eigen::Vector2d direction = turned(1.0, -targetDistance, targetTilt) - pivot;

    using Line = Eigen::Hyperplane<double, 2>;
    const Line ray = Line::Through(Eigen::Vector2d::Zero(), source);
    const Line target = Line::Through(pivot, pivot + direction);
    const Eigen::Vector2d hit = ray.intersection(target);
    // A rotation keeps lengths, so direction is a unit vector and the dot product is the signed
    // distance along the tilted target plane.
    return targetOffset + (hit - pivot).dot(direction);
}

double AdjustmentCalculator::zuzaroToObject(const RulePositionArgs& args, double sensorMm) {
    const ScheimpflugArgs& s = args.scheimpflug_args;
    const double u = objectDistance(s);
    return projectThroughLens(sensorMm, s.zuzaro_offset, s.object_offset, imageDistance(s),
                              u + s.object_distance_offset, s.zuzaro_tilt, s.object_tilt);
}

// Inverse of zuzaroToObject. Both distances are negated so that the ruler stays at negative z and
// the sensor at positive z, which lets the tilts keep their sign in both directions.
double AdjustmentCalculator::objectToZuzaro(const RulePositionArgs& args, double rulerMm) {
    const ScheimpflugArgs& s = args.scheimpflug_args;
    const double u = objectDistance(s);
    return projectThroughLens(rulerMm, s.object_offset, s.zuzaro_offset, -(u + s.object_distance_offset),
                              -imageDistance(s), s.object_tilt, s.zuzaro_tilt);
}

// The plus edge comes first because the lens inverts: the larger ruler position falls on the
// smaller pixel, so a range normally runs from low to high. The values are signed pixels relative
// to the sensor's zero, not yet columns.
std::array<double, 2> AdjustmentCalculator::patternToPixelRange(const RulePositionArgs& args, double halfWidth,
                                                                double centre) {
    return {objectToZuzaro(args, centre + halfWidth) / args.pixel_size,
            objectToZuzaro(args, centre - halfWidth) / args.pixel_size};
}

// Moves a signed sensor position to the middle of the selected system's share of the line, after
// the correction. With 2048 pixels, two systems, system 2, a corrected value of -100 and no centre
// offset, this is 512 - 100 + 1024 = 1436. The product for systemStart is formed in 64 bits so
// that it cannot overflow.
std::int32_t AdjustmentCalculator::zuzaroToPixelIndex(const RulePositionArgs& args, double sensorPixels) {
    const double corrected = evaluatePolynomial(args.scheimpflug_args.correction_coefficients, sensorPixels);
    const std::int32_t n = args.number_of_used_pixels;
    const std::int32_t m = args.number_of_systems;
    const std::int32_t i = args.selected_system;
    const double systemStart = static_cast<double>(static_cast<std::int64_t>(i - 1) * n / m);
    const double column = args.center_offset_pixels.at(static_cast<std::size_t>(i - 1)) +
                          std::round(n * 0.5 / m + corrected + systemStart);
    // Degenerate optics or a wild correction polynomial give columns no int32 holds.
    return truncateToInt32(column, "a pixel index");
}

std::vector<PixelInterval> AdjustmentCalculator::computeRulePositions(const RulePositionArgs& args) {
    validateRulePositionArgs(args);
    const double d1 = args.distance_center_to_first_pattern;
    const double dp = args.distance_pattern_to_pattern;
    // Distance from a pattern's centre to the edge of the view at which it still counts as fully
    // visible.
    const double mg = args.pattern_width * 0.5 + args.safety_margin;
    const double half = args.number_of_used_pixels * 0.5 * args.pixel_size / args.number_of_systems;
    // The sensor's negative end sees the ruler's plus side because of the inversion.
    const double fovPlus = zuzaroToObject(args, -half);
    const double fovMinus = zuzaroToObject(args, half);

    int nPlus = 0;
    int nMinus = 0;
    // A zero pitch means one pattern a side: the counts stay 0 and the division is avoided.
    // Otherwise, a view reaching 20.48 with d1 = 6, dp = 3 and mg = 1 gives 13.48 / 3, truncated
    // to 4, so the outermost centre is 18.
    if (dp != 0.0) {
        nPlus = truncateToInt32((fovPlus - d1 - mg) / dp, "the pattern count");
        nMinus = truncateToInt32((-d1 - mg - fovMinus) / dp, "the pattern count");
    }
    // Still needed after the counts: a quotient of -0.4 truncates to 0 although the first pattern
    // does not fit. One side failing is enough to give the single interval {0, 0}.
    if (nPlus * dp + d1 + mg > fovPlus || fovMinus > -(nMinus * dp + d1) - mg) return {PixelInterval{0, 0}};
    // Patterns closer than a pixel would only fill memory: a line shows fewer patterns than pixels.
    if (std::int64_t{nPlus} + nMinus > args.number_of_used_pixels) {
        throw std::invalid_argument("Invalid rule position: " + std::to_string(std::int64_t{nPlus} + nMinus) +
                                    " patterns in the field of view, more than its " +
                                    std::to_string(args.number_of_used_pixels) + " pixels.");
    }

    std::vector<PixelInterval> intervals;
    for (const PatternPlace& place : patternPlaces(args, nPlus, nMinus)) {
        const std::array<double, 2> range = patternToPixelRange(args, place.halfWidth, place.centre);
        intervals.push_back({zuzaroToPixelIndex(args, range[0]), zuzaroToPixelIndex(args, range[1])});
    }
    return intervals;
}

// Modes 0, 1, 4 and 5 place the N patterns, 2 and 3 the modulation patterns; odd modes list all of
// them, and 0 and 4 add the centre pattern. Every exception is thrown before result or setup is
// written. Returns -1 if modes 0 or 4 find no centre interval, otherwise 0.
std::int32_t AdjustmentCalculator::computeRulerIntervals(RulerSetup& setup, int mode,
                                                         std::vector<PixelInterval>& result) const {
    if (mode < 0 || mode > 5) throw std::invalid_argument("Invalid ruler interval mode " + std::to_string(mode) + ".");
    if (setup.selectedRuler < 0 || static_cast<std::size_t>(setup.selectedRuler) >= setup.rulerRecords.size()) {
        throw std::invalid_argument("The selected ruler " + std::to_string(setup.selectedRuler) + " is not among the " +
                                    std::to_string(setup.rulerRecords.size()) + " ruler records.");
    }
    const RulerRecord& rec = setup.rulerRecords[static_cast<std::size_t>(setup.selectedRuler)];
    const CalcData& cd = setup.calcData;

    RulePositionArgs args;
    // With system 1 the columns lie in the first system's share of the line, and
    // centerOffsetPixels needs at least one entry.
    args.selected_system = 1;
    args.safety_margin = cd.safetyMargin;
    args.number_of_systems = truncateToInt32(setup.numberOfSystems, "the number of systems");
    args.number_of_used_pixels = truncateToInt32(setup.numberOfUsedPixels, "the number of used pixels");
    args.pixel_size = setup.pixelSize;
    args.center_offset_pixels = setup.centerOffsetPixels;
    ScheimpflugArgs& s = args.scheimpflug_args;
    s.correction_coefficients = setup.correctionCoefficients;
    s.scale_factor = setup.scaleFactor;
    s.object_offset = rec.OffsetRulerCenter;
    s.object_tilt = setup.objectTilt;
    s.zuzaro_tilt = setup.zuzaroTilt;
    s.focal_length = setup.focalLength;
    s.zuzaro_offset = setup.zuzaroOffset;
    s.object_distance_offset = setup.objectDistanceOffset;

    const bool nPatterns = mode == 0 || mode == 1 || mode == 4 || mode == 5;
    args.distance_center_to_first_pattern =
        nPatterns ? rec.DistanceCenterToFirstPatternN : rec.DistanceCenterToFirstPatternModulation;
    args.distance_pattern_to_pattern =
        nPatterns ? rec.DistancePatternToPatternN : rec.DistancePatternToPatternModulation;
    // Modes 4 and 5 keep the N width as recorded; the others scale it by their safety factor,
    // which also widens the margin used for the visibility test.
    switch (mode) {
        case 0:
        case 1: args.pattern_width = rec.PatternWidthN * cd.safetyN; break;
        case 2:
        case 3: args.pattern_width = rec.PatternWidthModulation * cd.safetyModulation; break;
        default: args.pattern_width = rec.PatternWidthN; break;
    }
    args.center_pattern_width = (mode == 0 || mode == 4) ? cd.centerPatternWidth : 0.0;
    args.all_patterns = mode % 2 == 1;

    result = computeRulePositions(args);
    std::int32_t status = 0;
    if (mode == 0 || mode == 4) {
        // Plus, centre, minus is the order here, so index 1 is the centre pattern, provided
        // centerPatternWidth is not zero. A lone {0, 0} fails the size test and the middle of the
        // line is used instead.
        if (result.size() >= 2) {
            // Integer division drops a half pixel: 974 and 1075 give 1024.
            setup.centrePixel = static_cast<double>((static_cast<std::int64_t>(result[1].start) + result[1].end) / 2);
        } else {
            setup.centrePixel = setup.numberOfUsedPixels * 0.5;
            status = -1;
        }
    }
    // Set in every mode, from the recorded N width without the safety factor.
    setup.patternAspect = rec.PatternHeight / rec.PatternWidthN;
    return status;
}

}  // namespace brindle::adjust
