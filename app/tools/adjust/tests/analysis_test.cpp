/*
 * Checks `AdjustmentCalculator` against answers worked out by hand or taken from a generated
 * scene. The first tests feed small vectors and images to its single steps: interval checks, zero
 * crossings, trends, polynomial fits, deviation, position and modulation. The parameterised scene
 * test then runs the chain on a frame: `findBarPositions` fills `barPositions` in the
 * `LiveEvaluationInput`, and the deviation, polynomial and position calculations read them.
 * Columns and intervals count from 1 and intervals include both ends, whereas fits over an index
 * count from 0; many expected values depend on that difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "SyntheticRuler.h"
#include "TestFrames.h"
#include "adjust/AdjustmentCalculator.h"
#include "model/PixelFormats.h"

namespace {

using brindle::adjust::AdjustmentCalculator;
using brindle::adjust::CrossingMode;
using brindle::adjust::LiveEvaluationInput;
using brindle::adjust::PixelInterval;
using brindle::adjust::TargetArray;
namespace pf = VYX::PixelFormat;

// Turns the outcome of a call into text, so one table can hold both accepted and refused inputs.
// Only `std::invalid_argument` is caught; another exception type escapes and fails the test.
template <class F>
std::string messageOf(F&& f) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "<no exception>";
}

// The texts are compared for equality, so rewording a message in the calculator breaks these
// tests.
const std::string kExceeds = "At least one of the intervals exceeds the dimensions of the image.";
const std::string kEmpty = "Image is empty.";
const std::string kMalformed = "Target array is malformed; first and last element must not be equal.";

TEST(AdjustValidateIntervals, Table) {
    // Ten columns make 1..10 the widest valid interval: 0 and 11 are just outside. A reversed
    // interval such as 5..4 is refused with the same message, while 4..4 is a valid single column.
    const cv::Mat image(3, 10, CV_8UC1, cv::Scalar(1));
    const struct {
        PixelInterval interval;
        std::string message;
    } cases[] = {
        {{0, 5}, kExceeds},          {{5, 4}, kExceeds},         {{3, 11}, kExceeds},
        {{1, 10}, "<no exception>"}, {{4, 4}, "<no exception>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval.start << ".." << c.interval.end);
        // The valid 1..2 stands in front so that a check looking only at the first interval would
        // miss the bad one.
        EXPECT_EQ(messageOf([&] { AdjustmentCalculator::validateIntervals({{1, 2}, c.interval}, image); }), c.message);
    }
    // With no intervals to object to, only the image itself can cause the refusal.
    EXPECT_EQ(messageOf([] { AdjustmentCalculator::validateIntervals({}, cv::Mat()); }), kEmpty);
}

TEST(AdjustZeroCrossings, WorkedExample) {
    // Samples count from 1: the sign falls between samples 1 and 2, giving 1.5, and rises between
    // 3 and 4, giving 3.5.
    const std::vector<double> r{0.5, -0.5, -0.5, 0.5};
    EXPECT_EQ(AdjustmentCalculator::findZeroCrossings(r, CrossingMode::Alternating), (std::vector<double>{1.5, 3.5}));
    EXPECT_EQ(AdjustmentCalculator::findZeroCrossings(r, CrossingMode::Falling), (std::vector<double>{1.5}));
    EXPECT_EQ(AdjustmentCalculator::findZeroCrossings(r, CrossingMode::Rising), (std::vector<double>{3.5}));
    // The dark run between them is 2.0 wide with the 0-based centre 1.5.
    const std::vector<double> profile{1.0, 0.0, 0.0, 1.0};
    // Dividing by a trend of 1 and subtracting the threshold 0.5 turns 1, 0, 0, 1 into 0.5, -0.5,
    // -0.5, 0.5, the same values as `r`. The midpoint of the crossings is 2.5 counted from 1,
    // hence 1.5 counted from 0.
    EXPECT_EQ(AdjustmentCalculator::findZeroCrossings(AdjustmentCalculator::divideByTrend(profile, {1, 1, 1, 1}, 0.5),
                                                      CrossingMode::Alternating),
              (std::vector<double>{1.5, 3.5}));
}

// An all-black line has a trend of zero, which cannot be divided by. The normalised profile must
// then be 1 throughout, so that it never dips below a threshold and yields neither bars nor
// modulation.
TEST(AdjustTrend, ZeroTrendNormalisesToOneAndFindsNothing) {
    const std::vector<double> zeros(40, 0.0);
    EXPECT_EQ(AdjustmentCalculator::normalizeByPolynomialTrend(zeros, 0.95, 5), std::vector<double>(40, 1.0));
    EXPECT_TRUE(AdjustmentCalculator::findBarCenters(zeros, 0.95, 2.0).empty());
    const cv::Mat black(1, 40, CV_32FC1, cv::Scalar(0));
    EXPECT_EQ(AdjustmentCalculator::intervalModulation(black, {1, 40}), 0.0);
}

TEST(AdjustPolynomials, FitAndEvaluate) {
    // y = 2 - x + 0.5 x^3 is met exactly by a cubic fit.
    std::vector<double> x, y;
    // Eight points for four coefficients, so this is a true least-squares fit and not mere
    // interpolation.
    for (int i = -3; i <= 4; ++i) {
        x.push_back(i);
        y.push_back(2.0 - i + 0.5 * i * i * i);
    }
    const std::vector<double> c = AdjustmentCalculator::polyfit(x, y, 3);
    // Coefficients run from the constant term upwards, the order `evaluatePolynomial` expects as
    // well.
    const double expected[] = {2.0, -1.0, 0.0, 0.5};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c[k], expected[k], 1e-9) << k;
    EXPECT_DOUBLE_EQ(AdjustmentCalculator::evaluatePolynomial(c, 2.0), 2.0 - 2.0 + 4.0);
    // The index starts at 0: 1, 3, 5, 7 is 1 + 2x. Counting from 1 would give the constant -1
    // instead.
    const std::vector<double> overIndex = AdjustmentCalculator::polyfitOverIndex({1.0, 3.0, 5.0, 7.0}, 1);
    EXPECT_NEAR(overIndex[0], 1.0, 1e-12);
    EXPECT_NEAR(overIndex[1], 2.0, 1e-12);
    const cv::Mat image = (cv::Mat_<float>(2, 3) << 1, 2, 3, 3, 4, 8);
    EXPECT_EQ(AdjustmentCalculator::columnMeans(image), (std::vector<double>{2.0, 3.0, 5.5}));
}

TEST(AdjustDeviation, Table) {
    const AdjustmentCalculator calc;
    // The centre is the midpoint of the first and last elements, (100 + 2000) / 2.
    const TargetArray t{100, 200, 1000, 1100, 1900, 2000};  // c = 1050
    const struct {
        const char* name;
        // Only entries 0, 3 and 6 matter here; the zeros are fillers. In the worked example both
        // outer bars lie 940 px from the middle bar instead of the nominal 950, and 940 / 950 - 1
        // is -1.0526 %.
        std::vector<double> bars;
        std::array<double, 3> expected;
    } cases[] = {
        {"worked example", {110, 0, 0, 1050, 0, 0, 1990}, {-1.0526315789, -1.0526315789, -1.0526315789}},
        {"bars on the nominal points", {100, 0, 0, 1050, 0, 0, 2000}, {0.0, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<double, 3> d{};
        calc.computeDeviation(c.bars, t, &d);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], c.expected[i], 1e-9);
    }
    std::array<double, 3> d{};
    std::array<double, 5> poly{};
    const std::vector<double> seven(7, 1.0);
    // Equal first and last elements leave a nominal span of zero, so there is no length to relate
    // a deviation to.
    const TargetArray bad{5, 6, 7, 8, 9, 5};
    EXPECT_EQ(messageOf([&] { calc.computeDeviation(seven, bad, &d); }), kMalformed);
    EXPECT_EQ(messageOf([&] { calc.computeDistortionPolynomial(seven, bad, &poly); }), kMalformed);
    // Without a result location nothing is computed, so nothing can fail.
    EXPECT_EQ(messageOf([&] { calc.computeDeviation(seven, bad, nullptr); }), "<no exception>");
    EXPECT_EQ(messageOf([&] { calc.computeDistortionPolynomial(seven, bad, nullptr); }), "<no exception>");
    // Fewer than seven positions would be read past their end.
    EXPECT_EQ(messageOf([&] { calc.computeDeviation(std::vector<double>(6, 1.0), t, &d); }),
              "Seven bar positions are needed.");
}

// The fit uses five of the seven bars, entries 0, 2, 3, 4 and 6, which is just enough for five
// coefficients. They are matched with the targets 100, 200, the centre 1050, 1900 and 2000.
TEST(AdjustDistortionPolynomial, IdentityAndShift) {
    const AdjustmentCalculator calc;
    const TargetArray t{100, 200, 1000, 1100, 1900, 2000};
    std::array<double, 5> c{};
    calc.computeDistortionPolynomial(std::vector<double>{100, 0, 200, 1050, 1900, 0, 2000}, t, &c);
    const double identity[] = {0, 1, 0, 0, 0};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(c[k], identity[k], 1e-9) << k;
    // Every bar 3 px to the right: a pure shift.
    calc.computeDistortionPolynomial(std::vector<double>{103, 0, 203, 1053, 1903, 0, 2003}, t, &c);
    // The polynomial leads from nominal to measured positions, so bars shifted right give +3; the
    // opposite direction would give -3.
    const double shift[] = {3, 1, 0, 0, 0};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(c[k], shift[k], 1e-9) << k;
}

TEST(AdjustPositionAndAngle, Table) {
    const AdjustmentCalculator calc;
    // Outer bars 12 and 8 px from their left neighbours with pairs 20 px wide: the left side
    // stands yL = (12 - 10) * 2 = 4 high, the right yR = (8 - 10) * 2 = -4; slope = (yR - yL) /
    // (p5 - p1). delta X is the expected centre minus the middle bar.
    const struct {
        const char* name;
        std::vector<double> bars;
        std::array<double, 4> expected;  // delta Y, delta X, angle in degrees, largest offset
    } cases[] = {
        {"tilted, centred",
         {100, 112, 120, 1000, 1900, 1908, 1920},
         {4.0 - 8.0 * 888 / 1796, 0.0, -0.2552133656086, 4.6236080178174}},
        {"tilted, the pattern 10 px right",
         {110, 122, 130, 1010, 1910, 1918, 1930},
         {4.0 - 8.0 * 878 / 1796, -10.0, -0.2552133656086, 4.5790645879733}},
        {"level, the middle bar 6 px left", {90, 100, 110, 994, 1890, 1900, 1910}, {0.0, 6.0, 0.0, 0.0}},
        {"level, the middle bar 2.5 px right", {100, 110, 120, 1002.5, 1900, 1910, 1920}, {0.0, -2.5, 0.0, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveEvaluationInput in;
        in.patternAspect = 2.0;
        // Delta Y is the height of the tilted line at this column. In the first case it lies 1000
        // - 112 = 888 px right of the second bar, giving 4 - 8 * 888 / 1796, about 0.04.
        in.referenceColumn = 1000;
        in.expectedCentre = 1000;
        // The largest offset is the greater absolute height at the two ends of the line. In the
        // first case the right end has 4 - 8 * (2048 - 112) / 1796 = -4.62 and the left only about
        // 4.5, so 4.62 is expected.
        in.lineLength = 2048;
        in.barPositions = c.bars;
        const std::array<double, 4> r = calc.computePositionAndAngle(in);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(r[i], c.expected[i], 1e-9) << i;
    }

    LiveEvaluationInput in;
    in.barPositions.assign(6, 1.0);
    EXPECT_EQ(messageOf([&] { calc.computePositionAndAngle(in); }), "Seven bar positions are needed.");
}

// Modulation is the root mean square of the sine divided by its mean, b / (sqrt(2) * a); the first
// case gives 30 / 141.4 = 0.212.
TEST(AdjustModulation, SinusoidFitIsExact) {
    const struct {
        double a, b, x1, period;
    } cases[] = {{100.0, 30.0, 3.0, 8.0}, {150.0, 60.0, 4.37, 7.25}, {40.0, 2.0, 0.5, 12.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.x1 << " " << c.period);
        std::vector<double> y(40);
        for (std::size_t x = 0; x < y.size(); ++x) {
            // The minus sign makes the curve fall through its mean at `x1`, so `x1` and `x1 +
            // period` are two successive falling crossings, counted from 0. Fractional values show
            // that the fit does not rely on whole pixels.
            y[x] = c.a - c.b * std::sin(2.0 * std::numbers::pi * (x - c.x1) / c.period);
        }
        EXPECT_NEAR(AdjustmentCalculator::fitSinusoidModulation(y, c.x1, c.x1 + c.period), c.b / (std::sqrt(2.0) * c.a),
                    1e-12);
    }
    // Ten samples end at index 9, so a period reaching to 12 has no data at its end and must be
    // refused.
    EXPECT_THROW(AdjustmentCalculator::fitSinusoidModulation(std::vector<double>(10, 1.0), 5.0, 12.0),
                 std::invalid_argument);
}

TEST(AdjustModulation, OnlyPeriodsBetween2_1And16PixelsCount) {
    const struct {
        double period;
        bool counted;
    } cases[] = {{2.0, false}, {3.0, true}, {8.0, true}, {14.0, true}, {18.0, false}, {24.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        cv::Mat row(1, 120, CV_32FC1);
        // The phase 0.3 keeps the 2 px period from vanishing: its samples still swing by 30 *
        // sin(0.3 pi), about 24, around the mean. The 0 expected for it therefore comes from the
        // period limit and not from a flat row.
        for (int x = 0; x < row.cols; ++x) {
            row.at<float>(0, x) =
                static_cast<float>(100.0 - 30.0 * std::sin(2.0 * std::numbers::pi * (x + 0.3) / c.period));
        }
        const double m = AdjustmentCalculator::intervalModulation(row, {1, 120});
        if (c.counted) {
            EXPECT_NEAR(m, 30.0 / (std::sqrt(2.0) * 100.0), 0.01);
        } else {
            EXPECT_EQ(m, 0.0);
        }
    }
}

TEST(AdjustBars, NarrowBarsAreSkippedAndOrderIsKept) {
    cv::Mat image(4, 100, CV_8UC1, cv::Scalar(200));
    // `colRange` counts from 0 and leaves out its end, so this bar covers columns 11 to 16 counted
    // from 1, with the centre 13.5. The other expected centres follow in the same way.
    image.colRange(10, 16).setTo(20);  // 6 wide
    image.colRange(40, 41).setTo(20);  // 1 wide: skipped
    image.colRange(50, 56).setTo(20);
    image.colRange(80, 84).setTo(20);
    const std::vector<double> p = AdjustmentCalculator::findBarPositionsInIntervals(image, {{1, 100}}, 0.5, 2.0);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_NEAR(p[0], 13.5, 0.1);
    EXPECT_NEAR(p[1], 53.5, 0.1);
    EXPECT_NEAR(p[2], 82.5, 0.1);
}

// --- a generated ruler line ---

struct SceneCase {
    const char* name;
    // Must agree with `format`: it sets the bytes per pixel of the scene and thereby the row
    // length, while `format` tells the calculator how to read them.
    int channels;
    std::uint32_t format;
    std::uint32_t padding = 0;  // bytes after each row, dark: misread, they would be bars
};

// The scene's rows `padding` bytes apart more than their pixels need.
std::vector<std::uint8_t> padRows(const std::vector<std::uint8_t>& packed, std::uint32_t rowBytes,
                                  std::uint32_t padding) {
    if (padding == 0) return packed;
    std::vector<std::uint8_t> out;
    // `rowBytes` must not be 0, or the loop would not advance, and must divide the size of
    // `packed`, or the last copy would run past its end.
    for (std::size_t at = 0; at < packed.size(); at += rowBytes) {
        out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
                   packed.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
        // The last row is padded too, so the buffer holds exactly rows times stride bytes.
        out.insert(out.end(), padding, std::uint8_t{0});
    }
    return out;
}

class AdjustSyntheticScene : public testing::TestWithParam<SceneCase> {};

// Each field has its interval, mean, amplitude and period. The first two should give 60 / (sqrt(2)
// * 150) = 0.283 and 30 / (sqrt(2) * 120) = 0.177; the third is too dark to be evaluated.
const std::vector<syntheticruler::LinePairField> kFields = {
    {{401, 600}, 150.0, 60.0, 8.0}, {{1301, 1500}, 120.0, 30.0, 6.5}, {{1601, 1700}, 8.0, 4.0, 8.0},  // dark field
};

TEST_P(AdjustSyntheticScene, KnownAnswer) {
    const SceneCase& sc = GetParam();
    syntheticruler::Layout layout;
    layout.channels = sc.channels;
    const syntheticruler::Scene s = syntheticruler::makeScene(layout, kFields);
    const auto rowBytes = static_cast<std::uint32_t>(s.width * sc.channels);
    // The stride announced here has to include the same padding that `padRows` inserted, or each
    // row would be read further out of step.
    testframes::Buffer buffer(padRows(s.bytes, rowBytes, sc.padding),
                              testframes::info(s.width, s.rows, rowBytes + sc.padding, sc.channels, sc.format));
    const AdjustmentCalculator calc;

    LiveEvaluationInput in;
    in.barSearchIntervals = s.barSearch;
    in.barThreshold = 0.5;
    in.minBarWidth = 2.0;
    // Results come back in the order of these intervals, which lets `m[k]` be compared with
    // `kFields[k]`.
    for (const auto& f : s.fields) in.modulationIntervals.push_back(f.interval);
    // Stores the positions in `in`, so it has to run before the calculations below that take
    // `in.barPositions`.
    calc.findBarPositions(buffer.frame(), in);
    // An assertion that stops the test, because the loop below indexes seven elements.
    ASSERT_EQ(in.barPositions.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(in.barPositions[i], s.trueBars[i], 0.1) << i;

    const std::vector<brindle::adjust::ChannelModulation> m = calc.computeModulation(buffer.frame(), in);
    ASSERT_EQ(m.size(), 3u);
    for (int k = 0; k < 2; ++k) {
        const double expected = kFields[k].amplitude / (std::sqrt(2.0) * kFields[k].mean);
        // Three channels are checked for mono frames as well: a grey value has to appear in all of
        // them.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[k][c], expected, 0.02 * expected) << k << " " << c;
    }
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m[2][c], 0.0) << c;

    // Deviation, polynomial and position as the true bars give them.
    const TargetArray t{101, 300, 951, 1100, 1751, 1950};
    std::array<double, 3> found{}, truth{};
    calc.computeDeviation(in.barPositions, t, &found);
    calc.computeDeviation(s.trueBars, t, &truth);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(found[i], truth[i], 0.03) << i;
    std::array<double, 5> pFound{}, pTruth{};
    calc.computeDistortionPolynomial(in.barPositions, t, &pFound);
    calc.computeDistortionPolynomial(s.trueBars, t, &pTruth);
    // Arguments are relative to the target centre (101 + 1950) / 2 = 1025.5, so these are the
    // targets 101, 300, 1751 and 1950 and the centre itself. Comparing values keeps the tolerance
    // in pixels; at 924.5 the highest coefficient is multiplied by about 7.3e11, so coefficients
    // alone would say little.
    for (double x : {-924.5, -725.5, 0.0, 725.5, 924.5}) {
        EXPECT_NEAR(AdjustmentCalculator::evaluatePolynomial(pFound, x),
                    AdjustmentCalculator::evaluatePolynomial(pTruth, x), 0.1)
            << x;
    }
    in.patternAspect = 1.5;
    in.referenceColumn = 1025;
    in.expectedCentre = 1025;
    in.lineLength = s.width;
    // Copied only after every setting is in place, so the two inputs differ in nothing but their
    // bar positions.
    LiveEvaluationInput trueInput = in;
    trueInput.barPositions = s.trueBars;
    const std::array<double, 4> posFound = calc.computePositionAndAngle(in);
    const std::array<double, 4> posTruth = calc.computePositionAndAngle(trueInput);
    // In the order delta Y, delta X, angle, largest offset. The last is the loosest because it is
    // extrapolated to an end of the line, where a small error in slope counts most.
    const double tolerance[] = {0.3, 0.1, 0.02, 0.5};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(posFound[i], posTruth[i], tolerance[i]) << i;
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Frames, AdjustSyntheticScene,
                         testing::Values(SceneCase{"Mono8", 1, pf::Mono8}, SceneCase{"RGB8", 3, pf::RGB8},
                                         SceneCase{"Mono8_padded", 1, pf::Mono8, 64},
                                         SceneCase{"RGB8_padded", 3, pf::RGB8, 36}),
                         [](const auto& info) { return info.param.name; });

TEST(AdjustSyntheticSceneColour, DarkBlueZeroesChannelTwoOnly) {
    syntheticruler::Layout layout;
    layout.channels = 3;
    layout.darkBlue = 5.0;
    const syntheticruler::Scene s = syntheticruler::makeScene(layout, kFields);
    testframes::Buffer buffer(s.bytes, testframes::info(s.width, s.rows, s.width * 3, 3, pf::RGB8));
    LiveEvaluationInput in;
    // Only the modulation intervals are set: modulation has to work without bar intervals or
    // positions.
    for (const auto& f : s.fields) in.modulationIntervals.push_back(f.interval);
    const auto m = AdjustmentCalculator().computeModulation(buffer.frame(), in);
    ASSERT_EQ(m.size(), 3u);
    // The third field is left out because it is dark in every channel. The bound 0.1 lies well
    // below the expected 0.283 and 0.177, so it only tells an evaluated channel from one set to 0.
    for (int k = 0; k < 2; ++k) {
        EXPECT_GT(m[k][0], 0.1) << k;
        EXPECT_GT(m[k][1], 0.1) << k;
        EXPECT_EQ(m[k][2], 0.0) << k;
    }
}

TEST(AdjustFrames, EmptyOrShortBuffersAreRefused) {
    LiveEvaluationInput in;
    // These intervals fit the claimed width of 8, so the refusal can only be due to the missing
    // pixels.
    in.barSearchIntervals = {{1, 4}};
    in.modulationIntervals = {{1, 4}};
    const AdjustmentCalculator calc;
    // The buffer holds one row of an image that claims two: read as empty, never past the end.
    testframes::Buffer shortBuffer(std::vector<std::uint8_t>(8 * 3, 100), testframes::info(8, 2, 24, 3, pf::RGB8));
    testframes::Buffer none({}, testframes::info(8, 2, 8, 1, pf::Mono8));
    for (auto* b : {&shortBuffer, &none}) {
        EXPECT_EQ(messageOf([&] { calc.findBarPositions(b->frame(), in); }), kEmpty);
        EXPECT_EQ(messageOf([&] { calc.computeModulation(b->frame(), in); }), kEmpty);
    }
    // A missing frame is reported just like one without pixels.
    EXPECT_EQ(messageOf([&] { calc.findBarPositions(nullptr, in); }), kEmpty);
}

}  // namespace
