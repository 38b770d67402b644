// The increment grid as its two callers use it: the feature tree's integer editor (nearest
// point) and the pages' writes and range maxima (the point at or below).
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "model/IncrementGrid.h"

namespace {

// Grid points are min plus whole steps of the increment. From min 4 by 8, the value 13 lies
// between 12 and 20 and goes to 12, while 8 is halfway between 4 and 12 and goes up. Below min it
// is not the nearest point that counts: -16 from 0 by 10 is closer to -20, yet -10 is expected.
TEST(IncrementGrid, NearestPointForTheTreeEditor) {
    const struct {
        std::int64_t value, min, increment, expected;
        const char* what;
    } cases[] = {
        {13, 4, 8, 12, "down to the nearer point"},
        {7, 4, 8, 4, "down onto min"},
        {8, 4, 8, 12, "a half goes up"},
        {12, 4, 8, 12, "on the grid"},
        {1, 0, 3, 0, "odd increment, below the half"},
        {2, 0, 3, 3, "odd increment, past the half"},
        {-7, 0, 10, 0, "below min: cut towards min"},
        {-16, 0, 10, -10, "further below min: still towards min"},
        {-20, -100, 30, -10, "negative min"},
        {9, 1, 2, 9, "min no multiple of the increment: its odd values stay"},
        {4, 1, 2, 5, "min no multiple of the increment: a half goes up to the odd point"},
        {-9, -13, 3, -10, "negative min and value, off the grid"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VYX::nearestGridPoint(c.value, c.min, c.increment), c.expected) << c.what;
    }
}

// From min -12.5 by 2.5, the value -3 is 3.8 steps up, so three whole steps give -5. In doubles
// 0.3 / 0.1 comes out just under 3, so a plain floor would lose a step and answer 0.2.
TEST(IncrementGrid, PointAtOrBelowForThePages) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value, min, increment, expected;
        const char* what;
    } cases[] = {
        {1000, 0, 16, 992, "a maximum off the grid is aligned down"},
        {40, 0, 16, 32, "between two points: the lower"},
        {48, 0, 16, 48, "on the grid"},
        {0.3, 0, 0.1, 0.3, "on the grid despite the division's rounding, not 0.2"},
        {0.25, 0, 0.1, 0.2, "between two points: the lower"},
        {10, 0, 0.1, 10, "a maximum on the grid stays, never above it"},
        {1.2345, -5, 0, 1.2345, "no increment: the value"},
        {-1, 0, 0.1, -1.1, "below min the grid goes on (the caller clamps)"},
        {9, 1, 2, 9, "min no multiple of the increment: an odd maximum stays"},
        {8, 1, 2, 7, "min no multiple of the increment: down to the odd point"},
        {7.4, -12.5, 2.5, 5, "an increment above 1 from a negative min"},
        {-3, -12.5, 2.5, -5, "a negative value between two points of a grid above 1"},
    };
    for (const auto& c : cases) {
        // Compared within a few units in the last place, because 3 * 0.1 is not exactly the double
        // 0.3.
        EXPECT_DOUBLE_EQ(VYX::gridPointAtOrBelow(c.value, c.min, c.increment), c.expected) << c.what;
    }
    // NaN equals nothing, not even itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(VYX::gridPointAtOrBelow(nan, 0, 16)));
}

}  // namespace
