/*
 * Pins down how AdjustmentCalculator turns ruler dimensions in millimetres into pixel intervals,
 * first through the static geometry functions and then through computeRulerIntervals, which picks
 * the pattern set by mode. Tests start from one of two matching fixtures, change a few fields and
 * compare exact pixel numbers, so the fixtures must keep describing the same ruler. Bad input is
 * expected to surface as std::invalid_argument with a fixed text, which messageOf turns into a
 * comparable string. A ruler that does not fit the field of view is no exception but the single
 * interval {0, 0}.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "adjust/AdjustmentCalculator.h"

namespace {

using brindle::adjust::AdjustmentCalculator;
using brindle::adjust::PixelInterval;
using brindle::adjust::RulePositionArgs;
using brindle::adjust::RulerRecord;
using brindle::adjust::RulerSetup;
using Intervals = std::vector<PixelInterval>;

// The worked example: no tilt, no offsets, magnification 1, 4096 pixels of 10 µm.
RulePositionArgs exampleArgs() {
    // The half field is 4096 × 0.01 / 2 = 20.48 mm. Patterns sit 5 and 15 mm from the centre; a
    // third at 25 mm would fall outside, so 15 mm is the outermost place the tests below expect.
    RulePositionArgs a;
    a.selected_system = 1;
    a.distance_center_to_first_pattern = 5;
    a.distance_pattern_to_pattern = 10;
    a.pattern_width = 2;
    a.center_pattern_width = 1;
    a.safety_margin = 0;
    a.number_of_systems = 1;
    a.number_of_used_pixels = 4096;
    a.pixel_size = 0.01;
    // One offset per system: the list must reach at least up to selected_system, or validation
    // refuses the arguments.
    a.center_offset_pixels = {0};
    a.scheimpflug_args.scale_factor = 1;
    a.scheimpflug_args.focal_length = 100;
    return a;
}

// The same ruler as exampleArgs, seen from the RulerSetup side. Both must agree, because
// WorkedExample compares the two paths with one expected list.
RulerSetup exampleSetup() {
    RulerSetup s;
    // N and modulation values alternate: widths 2 and 3, first distances 5 and 6, pitches 10 and
    // 4. As each pair differs, a mode that reads the wrong half gives other pixels.
    s.rulerRecords = {RulerRecord{2, 3, 5, 6, 10, 4, 4, 0}};
    s.scaleFactor = 1;
    s.numberOfSystems = 1;
    s.numberOfUsedPixels = 4096;
    s.pixelSize = 0.01;
    s.focalLength = 100;
    s.calcData = {1, 1, 1, 0, 1, 0.01, 0.5};
    s.centerOffsetPixels = {0};
    return s;
}

// Returns the text of a std::invalid_argument, or a marker that no real message equals, so refusal
// and acceptance are both checked with one string comparison. An exception of another type is not
// caught here and fails the test.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::invalid_argument& e) {
        return e.what();
    }
    return "<no exception>";
}

TEST(AdjustRulerPositions, WorkedExample) {
    // Outermost patterns at 15 mm: 2048 ∓ 1500 gives the centres 548 and 3548, and the 2 mm width
    // adds 100 pixels to each side. The centre pattern is 1 mm wide, hence 2048 ± 50. The patterns
    // at 5 mm are left out.
    const Intervals expected{{448, 648}, {1998, 2098}, {3448, 3648}};
    EXPECT_EQ(AdjustmentCalculator::computeRulePositions(exampleArgs()), expected);

    const AdjustmentCalculator calc;
    for (int mode : {0, 4}) {
        SCOPED_TRACE(mode);
        RulerSetup setup = exampleSetup();
        // Starts with a foreign entry: the result must replace the list, not append to it.
        Intervals result{{1, 1}};
        EXPECT_EQ(calc.computeRulerIntervals(setup, mode, result), 0);
        EXPECT_EQ(result, expected);
        // The call also writes into the setup: the centre is half of 4096 pixels.
        EXPECT_EQ(setup.centrePixel, 2048.0);
        EXPECT_EQ(setup.patternAspect, 2.0);  // PatternHeight 4 / PatternWidthN 2
    }
}

TEST(AdjustRulerPositions, ValidationMessagesInOrder) {
    const std::string prefix = "Invalid rule position argument. The following condition was violated ";
    // Row k breaks conditions k ... 11 at once: the k-th message must win.
    const std::vector<std::pair<std::function<void(RulePositionArgs&)>, std::string>> breaks = {
        {[](RulePositionArgs& a) { a.selected_system = 0; }, "args.selected_system >= 1"},
        {[](RulePositionArgs& a) { a.number_of_systems = 0; }, "args.selected_system <= args.number_of_systems"},
        {[](RulePositionArgs& a) { a.center_offset_pixels.clear(); },
         "args.selected_system <= args.center_offset_pixels.size()"},
        {[](RulePositionArgs& a) { a.distance_center_to_first_pattern = -1; },
         "args.distance_center_to_first_pattern >= 0"},
        {[](RulePositionArgs& a) { a.distance_pattern_to_pattern = -1; }, "args.distance_pattern_to_pattern >= 0"},
        {[](RulePositionArgs& a) { a.pattern_width = 0; }, "args.pattern_width > 0"},
        {[](RulePositionArgs& a) { a.center_pattern_width = -0.5; }, "args.center_pattern_width >= 0"},
        {[](RulePositionArgs& a) { a.safety_margin = -1; }, "args.safety_margin >= 0"},
        {[](RulePositionArgs& a) { a.number_of_used_pixels = 0; }, "args.number_of_used_pixels > 0"},
        {[](RulePositionArgs& a) { a.pixel_size = std::nan(""); }, "args.pixel_size > 0"},
        {[](RulePositionArgs& a) { a.scheimpflug_args.scale_factor = 0; }, "args.scheimpflug_args.scale_factor > 0"},
    };
    ASSERT_EQ(breaks.size(), 11u);
    // Applying every break from row k to the last leaves the conditions before k intact, so the
    // message proves the order of the checks and not just their presence. A new condition needs
    // its row at the same place as its check.
    for (std::size_t k = 0; k < breaks.size(); ++k) {
        SCOPED_TRACE(breaks[k].second);
        RulePositionArgs a = exampleArgs();
        for (std::size_t j = k; j < breaks.size(); ++j) breaks[j].first(a);
        EXPECT_EQ(messageOf([&] { AdjustmentCalculator::computeRulePositions(a); }), prefix + breaks[k].second);
    }
    // System 2 of 2 passes the check against the number of systems, yet the offset list still
    // holds one entry. The list length is a condition of its own.
    RulePositionArgs twoSystems = exampleArgs();
    twoSystems.selected_system = 2;
    twoSystems.number_of_systems = 2;
    EXPECT_EQ(messageOf([&] { AdjustmentCalculator::validateRulePositionArgs(twoSystems); }),
              prefix + "args.selected_system <= args.center_offset_pixels.size()");
    // Zero is legal for these two: no centre pattern, and a single pattern per side. A pattern
    // width of 0 is refused.
    RulePositionArgs zeros = exampleArgs();
    zeros.center_pattern_width = 0;
    zeros.distance_pattern_to_pattern = 0;
    EXPECT_EQ(messageOf([&] { AdjustmentCalculator::validateRulePositionArgs(zeros); }), "<no exception>");
}

TEST(AdjustRulerPositions, ProjectionThroughTheLens) {
    // No tilt, magnification 1: u = v = 200 and the lens inverts.
    RulePositionArgs a = exampleArgs();
    EXPECT_NEAR(AdjustmentCalculator::zuzaroToObject(a, -20.48), 20.48, 1e-12);
    EXPECT_NEAR(AdjustmentCalculator::objectToZuzaro(a, 7.5), -7.5, 1e-12);

    // The expected value is computed by a closed formula independent of the function. In the first
    // row it reduces to -100 × 3 / 200 = -1.5. The last row negates both distances: their ratio
    // stays positive, so the image is still inverted.
    const struct {
        double a, so, to, sd, td, st, tt;
    } cases[] = {
        {3.0, 0.0, 0.0, 200.0, 100.0, 0.0, 0.0},
        {3.0, 1.0, 0.5, 200.0, 100.0, 0.1, 0.0},
        {-8.0, 0.0, 2.0, 150.0, 300.0, 0.0, -0.2},
        {12.0, -1.0, 0.0, -300.0, -150.0, 0.05, 0.15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.st << " " << c.tt);
        const double s = c.a - c.so;
        const double closed = -c.td * s * std::cos(c.st) / (c.sd * std::cos(c.tt) + s * std::sin(c.tt - c.st));
        EXPECT_NEAR(AdjustmentCalculator::projectThroughLens(c.a, c.so, c.to, c.sd, c.td, c.st, c.tt), c.to + closed,
                    1e-9);
    }
}

TEST(AdjustRulerPositions, PixelIndex) {
    RulePositionArgs a = exampleArgs();
    // The position is given in pixels from the system's centre, not in millimetres: -1600 gives
    // 2048 - 1600 = 448.
    EXPECT_EQ(AdjustmentCalculator::zuzaroToPixelIndex(a, 0.0), 2048);
    EXPECT_EQ(AdjustmentCalculator::zuzaroToPixelIndex(a, -0.5), 2048);  // 2047.5 rounds away from zero
    EXPECT_EQ(AdjustmentCalculator::zuzaroToPixelIndex(a, -1600.0), 448);
    // Second of two systems: its centre lies at 4096 / 4 + 4096 / 2, plus its own offset.
    a.number_of_systems = 2;
    a.selected_system = 2;
    a.center_offset_pixels = {0, 7};
    EXPECT_EQ(AdjustmentCalculator::zuzaroToPixelIndex(a, 0.0), 7 + 1024 + 2048);
    // The coefficients form a polynomial in ascending powers that replaces the position: 2 + 1 ×
    // 100 + 0.001 × 100² = 112. It is not added to the original 100, so the index is 3079 + 112 =
    // 3191.
    a.scheimpflug_args.correction_coefficients = {2.0, 1.0, 0.001, 0.0, 0.0};
    EXPECT_EQ(AdjustmentCalculator::zuzaroToPixelIndex(a, 100.0), 7 + 1024 + 2048 + 2 + 100 + 10);
    // Converting a double outside the int range is undefined in C++, so these values must be
    // refused before the conversion. 3e9 lies beyond 2147483647.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 3e9, -3e9}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(messageOf([&] { AdjustmentCalculator::zuzaroToPixelIndex(exampleArgs(), bad); }),
                  "Invalid rule position: a pixel index is not a 32-bit number.");
    }
}

TEST(AdjustRulerPositions, PatternLists) {
    RulePositionArgs a = exampleArgs();
    a.distance_pattern_to_pattern = 0;  // one pattern per side, and the centre
    // A pitch of 0 must not be divided by. The pattern at 5 mm is then both the first and the
    // outermost: 2048 - 500 = 1548, ± 100.
    EXPECT_EQ(AdjustmentCalculator::computeRulePositions(a), (Intervals{{1448, 1648}, {1998, 2098}, {2448, 2648}}));

    // Pitch 4 fits three patterns on each side of a 20.48 mm half field.
    a = exampleArgs();
    a.distance_pattern_to_pattern = 4;
    a.all_patterns = true;
    a.center_pattern_width = 0;
    const Intervals all = AdjustmentCalculator::computeRulePositions(a);
    std::vector<double> centres;
    // The midpoint hides the interval width, so only the places count here.
    for (const PixelInterval& i : all) centres.push_back((i.start + i.end) / 2.0);
    // Distances of 5, 9, 13 and 17 mm lie 500 to 1700 pixels from 2048; 21 mm would be past the
    // 20.48 mm edge. A centre width of 0 drops the centre pattern.
    EXPECT_EQ(centres, (std::vector<double>{348, 748, 1148, 1548, 2548, 2948, 3348, 3748}));

    a.all_patterns = false;  // the outermost and the first pattern on each side
    // Without a centre pattern the first pattern of each side, at 5 mm, takes its place beside the
    // outermost at 17 mm.
    EXPECT_EQ(AdjustmentCalculator::computeRulePositions(a),
              (Intervals{{248, 448}, {1448, 1648}, {2448, 2648}, {3648, 3848}}));
}

TEST(AdjustRulerIntervals, FieldOfViewTooSmall) {
    RulePositionArgs a = exampleArgs();
    a.distance_center_to_first_pattern = 20;  // 20 + margin 1 > 20.48
    EXPECT_EQ(AdjustmentCalculator::computeRulePositions(a), (Intervals{{0, 0}}));

    const AdjustmentCalculator calc;
    RulerSetup setup = exampleSetup();
    setup.rulerRecords[0].DistanceCenterToFirstPatternN = 20;
    setup.centrePixel = 5;
    Intervals result;
    // In mode 0 a ruler that does not fit returns -1 rather than throwing, and both the {0, 0}
    // list and the centre pixel are still written.
    EXPECT_EQ(calc.computeRulerIntervals(setup, 0, result), -1);
    EXPECT_EQ(result, (Intervals{{0, 0}}));
    EXPECT_EQ(setup.centrePixel, 2048.0);
    setup.centrePixel = 5;
    EXPECT_EQ(calc.computeRulerIntervals(setup, 1, result), 0);  // only modes 0 and 4 report it
    // Mode 1 leaves centrePixel alone, so a caller that needs it must have used mode 0 before.
    EXPECT_EQ(setup.centrePixel, 5.0);
}

TEST(AdjustRulerIntervals, ModesUseTheirWidths) {
    const AdjustmentCalculator calc;
    RulerSetup setup = exampleSetup();
    setup.calcData.safetyN = 2.0;  // N intervals twice as wide, except in modes 4 and 5
    setup.calcData.safetyModulation = 0.5;
    Intervals result;
    ASSERT_EQ(calc.computeRulerIntervals(setup, 0, result), 0);
    // Width 2 × 2.0 = 4 mm, so 200 pixels on each side of 548.
    EXPECT_EQ(result.front(), (PixelInterval{348, 748}));
    ASSERT_EQ(calc.computeRulerIntervals(setup, 4, result), 0);
    EXPECT_EQ(result.front(), (PixelInterval{448, 648}));
    // Modulation patterns: d1 6, pitch 4, width 3 × 0.5; the outermost sits at 18 mm.
    ASSERT_EQ(calc.computeRulerIntervals(setup, 2, result), 0);
    // 18 mm puts the centre at 2048 - 1800 = 248, and 1.5 mm of width adds 75 pixels to each side.
    EXPECT_EQ(result.front(), (PixelInterval{173, 323}));
    ASSERT_EQ(calc.computeRulerIntervals(setup, 3, result), 0);
    // Modulation patterns at 6, 10, 14 and 18 mm on both sides, without a centre pattern.
    EXPECT_EQ(result.size(), 8u);
    ASSERT_EQ(calc.computeRulerIntervals(setup, 5, result), 0);
    // Mode 5 lists the N patterns at 5 and 15 mm on both sides, at the plain 2 mm width and
    // without the centre.
    EXPECT_EQ(result, (Intervals{{448, 648}, {1448, 1648}, {2448, 2648}, {3448, 3648}}));
}

TEST(AdjustRulerIntervals, BadSelectionModeAndNumbersThrow) {
    const AdjustmentCalculator calc;
    // Shared by the cases on purpose: none of them may write to it, so one stray write also fails
    // those that follow.
    Intervals result{{1, 2}};
    const struct {
        const char* name;
        std::function<void(RulerSetup&, int&)> change;
        std::string message;
    } cases[] = {
        {"ruler past the records", [](RulerSetup& s, int&) { s.selectedRuler = 1; },
         "The selected ruler 1 is not among the 1 ruler records."},
        {"negative ruler", [](RulerSetup& s, int&) { s.selectedRuler = -1; },
         "The selected ruler -1 is not among the 1 ruler records."},
        {"no records", [](RulerSetup& s, int&) { s.rulerRecords.clear(); },
         "The selected ruler 0 is not among the 0 ruler records."},
        {"mode 6", [](RulerSetup&, int& m) { m = 6; }, "Invalid ruler interval mode 6."},
        {"mode -1", [](RulerSetup&, int& m) { m = -1; }, "Invalid ruler interval mode -1."},
        {"pixels NaN", [](RulerSetup& s, int&) { s.numberOfUsedPixels = std::nan(""); },
         "Invalid rule position: the number of used pixels is not a 32-bit number."},
        {"no systems", [](RulerSetup& s, int&) { s.numberOfSystems = 0.5; },
         "Invalid rule position argument. The following condition was violated args.selected_system <= "
         "args.number_of_systems"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulerSetup setup = exampleSetup();
        int mode = 0;
        c.change(setup, mode);
        EXPECT_EQ(messageOf([&] { calc.computeRulerIntervals(setup, mode, result); }), c.message);
        EXPECT_EQ(result, (Intervals{{1, 2}}));  // the caller's list keeps its content
    }
}

}  // namespace

// Ruler values a file may hold are stored as they are; the intervals then refuse those that
// would break them, saying why. Patterns closer than a pixel would fill memory with places.
TEST(AdjustRulerIntervals, RecordValuesFromAFileAreRefusedWhereTheyBreakTheIntervals) {
    // These cases run in mode 1. For the tiny pitch the room per side is 20.48 - 5 - 1 (half the
    // width) = 14.48 mm; divided by 0.001 that is 14480 patterns, or 28960 for both sides. A pitch
    // of 0.05 mm fits 289 times per side, far below the 4096 pixel bound.
    const AdjustmentCalculator calc;
    const struct {
        const char* name;
        std::function<void(RulerRecord&)> change;
        std::string message;  // how it starts; empty: computed
    } cases[] = {
        {"negative pitch", [](RulerRecord& r) { r.DistancePatternToPatternN = -10; },
         "Invalid rule position argument. The following condition was violated args.distance_pattern_to_pattern >= 0"},
        {"huge width", [](RulerRecord& r) { r.PatternWidthN = 1e308; },
         "Invalid rule position: the pattern count is not a 32-bit number."},
        {"pitch far below a pixel", [](RulerRecord& r) { r.DistancePatternToPatternN = 1e-3; },
         "Invalid rule position: 28960 patterns in the field of view, more than its 4096 pixels."},
        {"huge offset", [](RulerRecord& r) { r.OffsetRulerCenter = 1e308; },
         "Invalid rule position: the pattern count is not a 32-bit number."},
        {"pitch of a few pixels", [](RulerRecord& r) { r.DistancePatternToPatternN = 0.05; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RulerSetup setup = exampleSetup();
        c.change(setup.rulerRecords[0]);
        Intervals result{{1, 2}};
        const std::string message = messageOf([&] { calc.computeRulerIntervals(setup, 1, result); });
        if (c.message.empty()) {
            EXPECT_EQ(message, "<no exception>");
            EXPECT_LE(result.size(), std::size_t{4096});
        } else {
            EXPECT_EQ(message, c.message);
            // A refusal comes before the list is touched.
            EXPECT_EQ(result, (Intervals{{1, 2}}));
        }
    }
}
