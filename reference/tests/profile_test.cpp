// Column profiles: averaging, segment table, extrapolation, trimmed mean, words.
#include "core.h"
#include "test_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace quillfen;
using quillfen_test::baseParams;
using quillfen_test::TestImage;

namespace {

// ---- line averaging ----------------------------------------------------

struct AverageCase {
    const char* name;
    BuilderKind kind;
    int32_t bits;
    uint32_t line0, line1;  // the two lines' sample
    int32_t expected;
};
std::ostream& operator<<(std::ostream& os, const AverageCase& c) { return os << c.name; }

class LineAveraging : public ::testing::TestWithParam<AverageCase> {};

// The divisor from lineDivisor covers both the line count and the scaling to the builder's range,
// so averaging takes a single division. For General at 8 bits the sum 21 becomes 21 / 2 x 4 = 42.
TEST_P(LineAveraging, ScalesTheMeanAndRoundsHalvesUp) {
    const AverageCase& c = GetParam();
    TestImage img(4, 2, 0, 1, c.bits, [&](int y, int, int) { return y == 0 ? c.line0 : c.line1; });
    const SampleReader reader = makeReader(c.kind, img.record);
    const auto values = averageLines(reader, 4, 0, 2, lineDivisor(c.kind, 2, c.bits));
    // General delivers three planes even for a grey image, hence the reader's plane count rather
    // than the image's channel count.
    ASSERT_EQ(values.size(), size_t(4 * reader.planes));
    for (int32_t v : values) EXPECT_EQ(v, c.expected);
}

// Scaling comes before rounding: at 10 bits 300.5 x 64 = 19232, where rounding first would give
// 301 x 64 = 19264. A half is left to round in the cases that keep the plain mean: 300.5 becomes
// 301, and 7.5 becomes 8 because 14 bits are not scaled.
INSTANTIATE_TEST_SUITE_P(Divisors, LineAveraging,
                         ::testing::Values(
                             // General: four times the mean.
                             AverageCase{"General8", BuilderKind::General, 8, 10, 11, 42},
                             AverageCase{"General16", BuilderKind::General, 16, 300, 301, 1202},
                             // Tolm: 256 times the mean for 8 bits, the mean otherwise.
                             AverageCase{"Tolm8", BuilderKind::Tolm, 8, 10, 11, 2688},
                             AverageCase{"Tolm12", BuilderKind::Tolm, 12, 300, 301, 301},
                             // Kirt: mean scaled to 16 bits for 8, 10 and 12 bits.
                             AverageCase{"Kirt8", BuilderKind::InterleavedKirt, 8, 10, 11, 2688},
                             AverageCase{"Kirt10", BuilderKind::InterleavedKirt, 10, 300, 301, 19232},
                             AverageCase{"Kirt12", BuilderKind::PlaneKirt, 12, 300, 301, 4808},
                             AverageCase{"Kirt16", BuilderKind::PlaneKirt, 16, 300, 301, 301},
                             AverageCase{"Kirt16Exact", BuilderKind::PlaneKirt, 16, 300, 302, 301},
                             AverageCase{"Kirt14", BuilderKind::PlaneKirt, 14, 7, 8, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OrderCase {
    const char* name;
    BuilderKind kind;
    int32_t layout;
    int32_t channels;
    // A line of 3 pixels takes 3 x 2 bytes x this factor, so the pitch tells a grey line from a
    // colour line of the same width.
    int32_t pitchFactor;            // line pitch in samples per pixel
    std::vector<int32_t> expected;  // values of pixel 0
};
std::ostream& operator<<(std::ostream& os, const OrderCase& c) { return os << c.name; }

class SampleOrder : public ::testing::TestWithParam<OrderCase> {};

// Each stored value names the sample it came from, so the expected list spells out which sample
// feeds each plane. One line and a divisor of 1 leave the values unchanged.
TEST_P(SampleOrder, ReadsPlanesFromTheirSamples) {
    const OrderCase& c = GetParam();
    // Sample c of every pixel is c + 1; Kirt 16-bit keeps the raw mean.
    TestImage img(
        3, 1, c.layout, c.channels, 16, [](int, int, int ch) { return uint32_t(ch + 1); }, 3 * 2 * c.pitchFactor);
    const SampleReader reader = makeReader(c.kind, img.record);
    const auto values = averageLines(reader, 3, 0, 1, 1.0f);
    std::vector<int32_t> first(values.begin(), values.begin() + reader.planes);
    EXPECT_EQ(first, c.expected);
}

// {3, 2, 1} means that plane 0 is read from the third sample: blue, green, red storage is turned
// into red, green, blue. General copies a grey sample into its three planes, while Tolm and Kirt
// keep a single plane.
INSTANTIATE_TEST_SUITE_P(Layouts, SampleOrder,
                         ::testing::Values(OrderCase{"GeneralRgb", BuilderKind::General, 1, 3, 3, {1, 2, 3}},
                                           OrderCase{"GeneralBgr", BuilderKind::General, 0, 3, 3, {3, 2, 1}},
                                           // A 16-bit grey line (pitch 2 x width) is grey, not colour.
                                           OrderCase{"GeneralGrey16", BuilderKind::General, 0, 1, 1, {1, 1, 1}},
                                           OrderCase{"TolmGrey16", BuilderKind::Tolm, 0, 1, 1, {1}},
                                           OrderCase{"TolmBgr", BuilderKind::Tolm, 2, 3, 3, {3, 2, 1}},
                                           OrderCase{"KirtMono", BuilderKind::PlaneKirt, 0, 1, 1, {1}},
                                           OrderCase{"KirtRgb", BuilderKind::InterleavedKirt, 1, 3, 3, {1, 2, 3}},
                                           OrderCase{"KirtRgbIr", BuilderKind::PlaneKirt, 2, 4, 4, {1, 2, 3, 4}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- segment table -----------------------------------------------------

quillfenReferenceParameters withSegments(std::initializer_list<std::tuple<bool, uint32_t, uint32_t>> segs,
                                         int32_t first = 0, int32_t last = 0) {
    auto p = baseParams(QUILLFEN_GENERATION_KIRT, 0, 1);
    int k = 0;
    for (auto [en, start, width] : segs) {
        p.segmentEnabled[k] = en ? 1 : 0;
        p.segmentStart[k] = start;
        p.segmentWidth[k] = width;
        ++k;
    }
    p.firstValidPixel = first;
    p.lastValidPixel = last;
    return p;
}

TEST(SegmentTable, SortsEnabledSegmentsAndMeasuresTheGap) {
    auto p = withSegments({{true, 500, 1000}, {true, 100, 300}, {false, 7, 0}, {false, 0, 0}});
    // The record is rewritten in place as well: its slots are sorted and its valid pixels
    // recomputed, so it describes the same segments as the returned layout.
    const SegmentLayout layout = applySegmentTable(p, 1300);
    ASSERT_EQ(layout.enabled.size(), 2u);
    EXPECT_EQ(layout.enabled[0].start, 100u);
    EXPECT_EQ(layout.enabled[1].start, 500u);
    EXPECT_EQ(p.segmentStart[0], 100u);
    EXPECT_EQ(p.segmentWidth[0], 300u);
    EXPECT_EQ(p.segmentStart[1], 500u);
    EXPECT_EQ(p.segmentWidth[1], 1000u);
    // Disabled slots get start 65000, which puts them behind the enabled ones; their own starts 7
    // and 0 would otherwise sort first.
    EXPECT_EQ(p.segmentStart[2], 65000u);
    EXPECT_EQ(p.segmentStart[3], 65000u);
    // W = width + gap 100; the valid range spans both segments.
    EXPECT_EQ(layout.effectiveWidth, 1400);
    EXPECT_EQ(p.firstValidPixel, 100);
    EXPECT_EQ(p.lastValidPixel, 1499);
}

struct RangeCase {
    const char* name;
    std::vector<std::tuple<bool, uint32_t, uint32_t>> segs;
    int32_t width, first, last;
    int64_t expectedW;
    int32_t expectedFirst, expectedLast;
};
std::ostream& operator<<(std::ostream& os, const RangeCase& c) { return os << c.name; }

class SegmentRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SegmentRange, RewritesTheValidPixels) {
    const RangeCase& c = GetParam();
    auto p = baseParams(QUILLFEN_GENERATION_KIRT, 0, 1);
    for (size_t k = 0; k < c.segs.size(); ++k) {
        p.segmentEnabled[k] = std::get<0>(c.segs[k]);
        p.segmentStart[k] = std::get<1>(c.segs[k]);
        p.segmentWidth[k] = std::get<2>(c.segs[k]);
    }
    p.firstValidPixel = c.first;
    p.lastValidPixel = c.last;
    const SegmentLayout layout = applySegmentTable(p, c.width);
    EXPECT_EQ(layout.effectiveWidth, c.expectedW);
    EXPECT_EQ(p.firstValidPixel, c.expectedFirst);
    EXPECT_EQ(p.lastValidPixel, c.expectedLast);
}

// The last valid pixel is first + W - 1, not the end of the last segment: with the overlap it is 0
// + 200 - 1 = 199, although the second segment ends at 179. Three segments have two gaps of 10, so
// W = 30 + 20 = 50. In CappedLast, W = 200000 - 10 = 199990 comes from the caller's value, before
// the cap.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentRange,
    ::testing::Values(RangeCase{"NoneEnabledKeepsRecord", {}, 200, 7, 9, 200, 7, 9},
                      RangeCase{"OneSegment", {{true, 50, 200}}, 200, 0, 0, 200, 50, 249},
                      RangeCase{"OverlapHasNoGap", {{true, 0, 100}, {true, 80, 100}}, 200, 0, 0, 200, 0, 199},
                      RangeCase{"ThreeWithGaps", {{true, 0, 10}, {true, 20, 10}, {true, 40, 10}}, 30, 0, 0, 50, 0, 49},
                      // A large last valid pixel widens W and is capped at 99998.
                      RangeCase{"CappedLast", {{true, 10, 100}}, 100, 0, 200000, 199990, 10, 99998}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- edge extrapolation ------------------------------------------------

TEST(Extrapolation, WindowIsAQuarterOfTheSpanUpTo40Then20) {
    // Integer division with a floor of 1: 3 / 4 is raised to 1, 8 gives 2, 40 gives 10. Just above
    // 40 the window jumps from 10 to 20.
    const struct {
        int64_t span, window;
    } cases[] = {{0, 1}, {1, 1}, {3, 1}, {8, 2}, {40, 10}, {41, 20}, {44, 20}, {500, 20}};
    for (const auto& c : cases) {
        EXPECT_EQ(extrapolationWindow(c.span).window, c.window) << "span " << c.span;
    }
}

// One plane: zeros up to position 119, 100 from 120 on.
std::vector<int32_t> stepProfile(int32_t width) {
    std::vector<int32_t> v(size_t(width), 0);
    for (int32_t x = 120; x < width; ++x) v[size_t(x)] = 100;
    return v;
}

struct LeftCase {
    int32_t extrapolationWidth;
    int32_t at0, at50;
};
std::ostream& operator<<(std::ostream& os, const LeftCase& c) { return os << "width " << c.extrapolationWidth; }

class LeftExtrapolation : public ::testing::TestWithParam<LeftCase> {};

TEST_P(LeftExtrapolation, ContinuesTheSlopeOfTheReferenceWindows) {
    const LeftCase& c = GetParam();
    auto p = baseParams(QUILLFEN_GENERATION_KIRT, 0, 1);
    // The flag means off, so 0 turns this side on.
    p.leftExtrapolationOff = 0;
    p.leftEdge = 100;
    p.extrapolationWidth = c.extrapolationWidth;
    auto values = stepProfile(300);
    // The range check comes first because extrapolate reads the whole window: here positions 100
    // to at most 143, well inside 300.
    ASSERT_EQ(checkExtrapolation(p, 300), QUILLFEN_OK);
    extrapolate(values, 1, 300, p);
    // Positions left of the edge are rebuilt as edge value - slope x distance: with slope 5 that
    // is 0 - 5 x 100 = -500 at position 0 and 0 - 5 x 50 = -250 at 50; with slope 2.5 it is -250
    // and -125. Negative results stay in the values and are dealt with when the builders make
    // words.
    EXPECT_EQ(values[0], c.at0);
    EXPECT_EQ(values[50], c.at50);
    EXPECT_EQ(values[100], 0);  // the left edge keeps its value
    EXPECT_EQ(values[101], 0);  // right of it nothing changes
    EXPECT_EQ(values[120], 100);
}

// A window of 10 averages 20 neighbouring positions: for width 40 these are 100 to 119 and 120 to
// 139. For width 44, positions 100 to 139 hold the value 100 in 20 of 40 places, mean 50, and 104
// to 143 in 24 of 40, mean 60.
INSTANTIATE_TEST_SUITE_P(Windows, LeftExtrapolation,
                         ::testing::Values(
                             // Width 40: windows of 10, means 0 and 100 over 20 positions: slope 5.
                             LeftCase{40, -500, -250},
                             // Width 44: windows of 20, means 50 (100..139) and 60 (104..143), slope 10 / 4.
                             LeftCase{44, -250, -125}),
                         [](const auto& info) { return "Width" + std::to_string(info.param.extrapolationWidth); });

TEST(Extrapolation, WidthZeroUsesTheNeighboursWithDivisorMinusOne) {
    auto p = baseParams(QUILLFEN_GENERATION_KIRT, 0, 1);
    p.leftExtrapolationOff = 0;
    p.leftEdge = 100;
    p.extrapolationWidth = 0;
    std::vector<int32_t> values(200);
    for (int x = 0; x < 200; ++x) values[size_t(x)] = 10 * x;
    extrapolate(values, 1, 200, p);
    // m1 = mean(100, 101) = 1005, m2 = mean(98, 99) = 985, slope = -20 / -1 = 20.
    EXPECT_EQ(values[100], 1000);
    EXPECT_EQ(values[99], 980);
    EXPECT_EQ(values[0], 1000 - 2000);
}

TEST(Extrapolation, RightSideRunsToTheEndOfTheLinePerPlane) {
    auto p = baseParams(QUILLFEN_GENERATION_KIRT, 0, 1);
    p.rightExtrapolationOff = 0;
    p.rightEdge = 150;
    p.extrapolationWidth = 40;
    // Two planes: a rising ramp and a constant, with junk right of the edge.
    std::vector<int32_t> values(2 * 200);
    for (int x = 0; x < 200; ++x) {
        // The junk right of the edge must not enter the slope, so the windows have to end at
        // position 150 or before. Each plane gets its own slope: 3 for the ramp and 0 for the
        // constant.
        values[size_t(2 * x)] = x <= 150 ? 3 * x : 7;
        values[size_t(2 * x + 1)] = x <= 150 ? 500 : 0;
    }
    ASSERT_EQ(checkExtrapolation(p, 200), QUILLFEN_OK);
    extrapolate(values, 2, 200, p);
    for (int x = 150; x < 200; ++x) {
        EXPECT_EQ(values[size_t(2 * x)], 3 * x) << x;
        EXPECT_EQ(values[size_t(2 * x + 1)], 500) << x;
    }
}

struct BadWindowCase {
    const char* name;
    bool left;
    int32_t edge, extrapolationWidth, width;
};
std::ostream& operator<<(std::ostream& os, const BadWindowCase& c) { return os << c.name; }

class BadExtrapolationWindow : public ::testing::TestWithParam<BadWindowCase> {};

TEST_P(BadExtrapolationWindow, IsRejected) {
    const BadWindowCase& c = GetParam();
    auto p = baseParams(QUILLFEN_GENERATION_KIRT, 0, 1);
    (c.left ? p.leftExtrapolationOff : p.rightExtrapolationOff) = 0;
    (c.left ? p.leftEdge : p.rightEdge) = c.edge;
    p.extrapolationWidth = c.extrapolationWidth;
    EXPECT_EQ(checkExtrapolation(p, c.width), QUILLFEN_BAD_EXTRAPOLATION);
}

// Positions run from 0 to 299, so an edge at 300 is outside on either side. A left window at 290
// with width 40 would reach 329, and a right one ending at 10 with width 50 would start below 0.
// LeftBeforeStart has width 0, whose second window lies left of the edge and so before position 0.
INSTANTIATE_TEST_SUITE_P(Cases, BadExtrapolationWindow,
                         ::testing::Values(BadWindowCase{"WidthTwoHasNoDivisor", true, 100, 2, 300},
                                           BadWindowCase{"LeftWindowPastTheLine", true, 290, 40, 300},
                                           BadWindowCase{"LeftEdgeOutside", true, 300, 4, 300},
                                           BadWindowCase{"LeftBeforeStart", true, 0, 0, 300},
                                           BadWindowCase{"NegativeWidth", true, 100, -5, 300},
                                           BadWindowCase{"RightWindowBeforeStart", false, 10, 50, 300},
                                           BadWindowCase{"RightEdgeOutside", false, 300, 8, 300},
                                           BadWindowCase{"RightWidthTwo", false, 100, 2, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- trimmed-mean correction -------------------------------------------

TEST(TrimmedMean, RanksFrom45To95PercentEnterTheTrimmedMean) {
    // Ten lines. Column 0 holds 1..10 shuffled, column 1 a constant, column 2 zeros.
    const int order[10] = {7, 2, 10, 1, 5, 9, 3, 8, 4, 6};
    TestImage img(3, 10, 0, 1, 8, [&](int y, int x, int) -> uint32_t { return x == 0 ? order[y] : x == 1 ? 9 : 0; });
    auto p = baseParams(QUILLFEN_GENERATION_KIRT, 0, 10);
    const SampleReader reader = makeReader(BuilderKind::PlaneKirt, img.record);
    // Ranks count from 0 and both ends are included: 45 and 95 percent of 10 lines are 4.5 and
    // 9.5, cut to 4 and 9. A factor is the trimmed mean over the plain mean of its column; column
    // 2 has a plain mean of 0, and there the factor 1 replaces the division.
    const auto f = trimmedMeanFactors(reader, 3, p);
    // n = 10: ranks 4..9 are the values 5..10, mean 7.5; the column mean is 5.5.
    EXPECT_DOUBLE_EQ(f[0], 7.5 / 5.5);
    EXPECT_DOUBLE_EQ(f[1], 1.0);
    EXPECT_DOUBLE_EQ(f[2], 1.0);  // no mean to compare with
}

TEST(TrimmedMean, OnlyColumnsBetweenTheEdgesAreCorrected) {
    TestImage img(6, 20, 1, 3, 8, [](int y, int, int c) { return uint32_t(y * (c + 1)); });
    auto p = baseParams(QUILLFEN_GENERATION_KIRT, 0, 20);
    // Both edges belong to the corrected range: columns 2 and 3 get a factor, while 0, 1, 4 and 5
    // keep 1.
    p.leftExtrapolationOff = 0;
    p.leftEdge = 2;
    p.rightExtrapolationOff = 0;
    p.rightEdge = 3;
    const SampleReader reader = makeReader(BuilderKind::PlaneKirt, img.record);
    const auto f = trimmedMeanFactors(reader, 6, p);
    // Ranks 9..19 of 0..19 have mean 14, all ranks 9.5, in every plane.
    const std::vector<double> expected = {1.0, 1.0, 14.0 / 9.5, 14.0 / 9.5, 1.0, 1.0};
    // One factor per column, six and not eighteen, shared by the planes. Plane c is the same ramp
    // times c + 1, which cancels out of the ratio.
    ASSERT_EQ(f.size(), expected.size());
    for (size_t i = 0; i < f.size(); ++i) EXPECT_DOUBLE_EQ(f[i], expected[i]) << i;

    // Six pixels of three planes, so index 6 is the first plane of pixel 2 and index 9 that of
    // pixel 3, the two corrected columns.
    std::vector<int32_t> values = {10, 20, 30, 10, 20, 30, 100, 100, 100, 10, 20, 30, 10, 20, 30, 10, 20, 30};
    applyCorrection(values, 3, f);
    EXPECT_EQ(values[6], 147);  // 100 x 14 / 9.5, truncated
    EXPECT_EQ(values[9], 14);   // 10 x 14 / 9.5
    EXPECT_EQ(values[0], 10);
}

// ---- conversions -------------------------------------------------------

TEST(Conversion, NonFiniteGivesZeroAndLargeValuesSaturate) {
    // Casting a non-finite or out-of-range double to an integer is undefined in C++, so these
    // inputs have to be caught before the cast.
    EXPECT_EQ(truncToInt32(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(truncToInt32(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(truncToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(truncToInt32(1e12), INT32_MAX);
    EXPECT_EQ(truncToInt32(-1e12), INT32_MIN);
    // The fraction is dropped towards zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(truncToInt32(-2.9), -2);
    EXPECT_EQ(truncToInt32(2.9), 2);
}

// ---- builders ----------------------------------------------------------

TEST(PlaneKirtBuilder, PlacesColumnsAtTheirSensorPositionsAndFillsTheGap) {
    // 1300 columns in segments (500, 1000) and (100, 300); column x holds x mod 200 + 1.
    TestImage img(1300, 2, 2, 4, 8, [](int, int x, int c) { return uint32_t((x % 200) + 1 + c); });
    for (int32_t kind : {0, 1}) {
        auto p = baseParams(QUILLFEN_GENERATION_KIRT, kind, 2);
        // Targets of 255 make the shading factor 1, so one expected formula serves both kinds and
        // the gap fill is what differs.
        p.targetRed = p.targetGreen = p.targetBlue = p.targetInfrared = 255;
        p.segmentEnabled[0] = 1, p.segmentStart[0] = 500, p.segmentWidth[0] = 1000;
        p.segmentEnabled[1] = 1, p.segmentStart[1] = 100, p.segmentWidth[1] = 300;
        const Build b = buildPlaneKirt(p, img.record, false);
        ASSERT_EQ(b.result, QUILLFEN_OK);
        ASSERT_EQ(b.effectiveWidth, 1400);
        // Four planes, each with 3 head words and 1400 positions: 4 x 1403 = 5612 words.
        ASSERT_EQ(b.words.size(), size_t(4 * 1403));
        const uint16_t fill = kind == 0 ? 0 : 65535;
        // The first word of a block is not its index: block 1 carries 2 and block 2 carries 1,
        // while the samples still follow the block order.
        const uint16_t ids[4] = {0, 2, 1, 3};
        for (int q = 0; q < 4; ++q) {
            const uint16_t* block = &b.words[size_t(q) * 1403];
            EXPECT_EQ(block[0], ids[q]);
            EXPECT_EQ(block[1], 100);
            EXPECT_EQ(block[2], 1499);
            // data[i] is sensor position 100 + i, so the gap from 400 to 499 is data[300] to
            // data[399], and column 300 resumes at data[400].
            const uint16_t* data = block + 3;
            // Sample (x mod 200 + 1 + q) x 256; shading with target 255 keeps it.
            auto expected = [&](int column) { return uint16_t(((column % 200) + 1 + q) * 256); };
            EXPECT_EQ(data[0], expected(0));
            EXPECT_EQ(data[299], expected(299));
            for (int i = 300; i < 400; ++i) ASSERT_EQ(data[i], fill) << "position " << 100 + i;
            EXPECT_EQ(data[400], expected(300));
            EXPECT_EQ(data[1399], expected(1299));
        }
    }
}

struct ShadingCase {
    const char* name;
    int32_t red, green, blue;
    std::vector<uint16_t> kirt;     // interleaved Kirt words of pixel 0
    std::vector<uint16_t> general;  // General words of pixel 0
};
std::ostream& operator<<(std::ostream& os, const ShadingCase& c) { return os << c.name; }

class ShadingWords : public ::testing::TestWithParam<ShadingCase> {};

TEST_P(ShadingWords, FollowTheTargets) {
    const ShadingCase& c = GetParam();
    // Every sample 128: Kirt value 32768, General value 512.
    const TestImage img = quillfen_test::constantImage(4, 1, 1, 3, 8, 128);
    auto p = baseParams(QUILLFEN_GENERATION_KIRT, 1, 1);
    p.targetRed = c.red, p.targetGreen = c.green, p.targetBlue = c.blue;
    const Build kirt = buildInterleavedKirt(p, img.record, false);
    ASSERT_EQ(kirt.result, QUILLFEN_OK);
    EXPECT_EQ(std::vector<uint16_t>(kirt.words.begin(), kirt.words.begin() + 3), c.kirt);
    p.generation = QUILLFEN_GENERATION_GENERAL;
    const Build general = buildGeneral(p, img.record, "");
    ASSERT_EQ(general.result, QUILLFEN_BUILT);
    EXPECT_EQ(std::vector<uint16_t>(general.words.begin(), general.words.begin() + 3), c.general);
}

// Kirt words are 32768 x factor, held at 65535: green 128 gives 32768 x 1.9921875 = 65280, and
// blue 100 would give 83558. General words are held at 1023: 512 x 1.9921875 = 1020, while 512 x
// 2.55 would give 1305. A zero or negative red target zeroes its own plane, but NegativeRed shows
// that green and blue with valid targets keep their own factor.
INSTANTIATE_TEST_SUITE_P(Targets, ShadingWords,
                         ::testing::Values(
                             // factor = 255 / target: 1, 1.9921875, 2.55
                             ShadingCase{"Plain", 255, 128, 100, {32768, 65280, 65535}, {512, 1020, 1023}},
                             // Red 0 gives words 0, and so does every plane falling back to red.
                             ShadingCase{"RedZero", 0, 0, 300, {0, 0, 0}, {0, 0, 0}},
                             // Green and blue outside 1..255 take red's factor.
                             ShadingCase{"FallBackToRed", 128, -4, 256, {65280, 65280, 65280}, {1020, 1020, 1020}},
                             ShadingCase{"NegativeRed", -255, 255, 255, {0, 32768, 32768}, {0, 512, 512}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OffsetWords, NegativeExtrapolatedValuesPerBuilder) {
    // A dark edge: 0 up to pixel 119, 1 from 120 on; the left extrapolation
    // then runs below zero.
    TestImage img(300, 1, 0, 1, 8, [](int, int x, int) { return x < 120 ? 0u : 1u; });
    auto p = baseParams(QUILLFEN_GENERATION_KIRT, 0, 1);
    p.leftExtrapolationOff = 0;
    p.leftEdge = 100;
    p.extrapolationWidth = 40;
    // Kirt values 0 and 256: slope 256 / 20 = 12.8; position 0 gets -1280.
    const Build interleaved = buildInterleavedKirt(p, img.record, false);
    ASSERT_EQ(interleaved.result, QUILLFEN_OK);
    // values keeps the signed result of the extrapolation; the clamp to 0 is applied when the
    // words are made.
    EXPECT_EQ(interleaved.values[0], -1280);
    EXPECT_EQ(interleaved.words[0], 0);  // clamped
    const Build plane = buildPlaneKirt(p, img.record, false);
    ASSERT_EQ(plane.result, QUILLFEN_OK);
    // Index 3 is the first data word after the three head words. The negative value is not clamped
    // here but wraps: 65536 - 1280 = 64256.
    EXPECT_EQ(plane.words[3], uint16_t(-1280));  // low 16 bits
    p.generation = QUILLFEN_GENERATION_GENERAL;
    const Build general = buildGeneral(p, img.record, "");
    // General turns a sample of 1 into 4, so the slope is 4 / 20 = 0.2 and position 0, 100 steps
    // from the edge, gets 0 - 100 x 0.2 = -20.
    EXPECT_EQ(general.values[0], -20);  // values 0 and 4: slope 0.2
    EXPECT_EQ(general.words[0], 0);
}

}  // namespace
