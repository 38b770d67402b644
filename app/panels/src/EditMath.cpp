/*
 * Holds the arithmetic behind the edit widgets: mapping between slider positions and values,
 * scaling of real bounds to int, choice of the nearest listed value, addition that stops at the
 * 64-bit ends, and placing a balloon window. The functions keep no state. logSliderValue() and
 * logSliderPosition() are inverses apart from rounding, so a change to one formula needs the same
 * change in the other.
 */
#include "panels/EditMath.h"

#include <cmath>
#include <limits>

namespace brindle::panels {

namespace {

constexpr int kArrow = 18;

// A logarithm needs both bounds above zero, and equal bounds or positions would lead to a division
// by zero.
bool linearOnly(int a, int b, int p0, int p1) { return a <= 0 || b <= 0 || p0 == p1 || a == b; }

// Casting a double outside the int range is undefined, so NaN, infinities and values too large
// either way all become the smallest int.
int toInt(double v) {
    if (!std::isfinite(v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(v);
}

}  // namespace

// Steps evenly in the logarithm of the value. With a = 1, b = 100 and positions 0 to 100, position
// 50 gives t = 0.5 and the value 10, where the linear branch would give about 51.
int logSliderValue(int position, int a, int b, int p0, int p1) {
    if (p0 == p1) return a;
    const double t = static_cast<double>(position - p0) / (p1 - p0);
    if (linearOnly(a, b, p0, p1)) return toInt(std::round(a + t * (static_cast<double>(b) - a)));
    return toInt(std::round(std::exp(std::log(a) + t * (std::log(b) - std::log(a)))));
}

int logSliderPosition(int x, int a, int b, int p0, int p1) {
    if (p0 == p1 || a == b) return p0;
    // A value of zero or less has no logarithm and is placed linearly, which may fall outside
    // p0..p1: x = 0 on a 1 to 100 range over positions 0 to 100 gives -1.
    if (linearOnly(a, b, p0, p1) || x <= 0) {
        return toInt(std::round(p0 + (static_cast<double>(x) - a) * (p1 - p0) / (static_cast<double>(b) - a)));
    }
    return toInt(std::round((std::log(x) - std::log(a)) / ((std::log(b) - std::log(a)) / (p1 - p0)) + p0));
}

// The limits ascend, so the first one above step decides. A step of 0.05 is below 0.1 and gives
// 1e5; a step of exactly 0.1 passes that limit and gives 1e4; from 1.0 upwards nothing is scaled.
double sliderScaleFactor(double step) {
    struct Limit {
        double below;
        double factor;
    };
    static constexpr Limit kLimits[] = {{1e-7, 1e11}, {1e-6, 1e10}, {1e-5, 1e9}, {1e-4, 1e8},
                                        {0.001, 1e7}, {0.01, 1e6},  {0.1, 1e5},  {1.0, 1e4}};
    for (const auto& limit : kLimits) {
        if (step < limit.below) return limit.factor;
    }
    return 1.0;
}

// Rounds up or down as asked: 0.25 with factor 10 gives 3 with ceil and 2 without. A result that
// does not fit an int, such as 300000 times 1e4, gives nullopt.
std::optional<int> scaledBound(double value, double factor, bool ceil) {
    const double scaled = ceil ? std::ceil(factor * value) : std::floor(factor * value);
    if (!std::isfinite(scaled) || scaled < std::numeric_limits<int>::min() ||
        scaled > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(scaled);
}

// Expects the values in ascending order. An empty list gives -1, and a v beyond either end gives
// that end's index. A tie goes to the lower neighbour: in {10, 20}, 15 gives index 0 and 16 gives
// index 1.
int nearestValueIndex(const QList<qint64>& values, qint64 v) {
    if (values.isEmpty()) return -1;
    if (v <= values.first()) return 0;
    const int last = static_cast<int>(values.size()) - 1;
    if (v >= values.last()) return last;
    for (int i = 0; i < last; ++i) {
        const qint64 a = values[i];
        const qint64 b = values[i + 1];
        if (a <= v && v <= b) {
            // Distances in double: the neighbours may lie far apart at the 64-bit ends.
            const double da = static_cast<double>(v) - static_cast<double>(a);
            const double db = static_cast<double>(b) - static_cast<double>(v);
            return (v == a || da <= db) ? i : i + 1;
        }
    }
    return last;
}

qint64 saturatingAdd(qint64 value, qint64 delta) {
    qint64 sum = 0;
    if (__builtin_add_overflow(value, delta, &sum)) {
        // A sum overflows only when both operands have the same sign, so the sign of delta tells
        // which end was passed.
        return delta < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    return sum;
}

// firstHint decides on which side the arrow sits, while hint sets the final position. For anchor
// (100, 100), both hints 200 by 80 and a 1920 by 1080 screen at the origin, the arrow is at top
// left and the window starts at (82, 100). Without room below, the window's lower edge is put at
// the anchor instead.
BalloonPlacement placeBalloon(QPoint anchor, QSize firstHint, QSize hint, QRect screen) {
    BalloonPlacement p;
    p.arrowAtTop = anchor.y() + kArrow + firstHint.height() < screen.height();
    p.arrowAtLeft = anchor.x() + firstHint.width() - kArrow < screen.width();
    const int leftX = qMax(anchor.x() - kArrow, screen.left() + 2);
    const int rightX = qMin(anchor.x() - hint.width() + kArrow, screen.right() - hint.width() - 2);
    const int x = p.arrowAtLeft ? leftX : rightX;
    const int y = p.arrowAtTop ? anchor.y() : anchor.y() - hint.height();
    p.windowPos = QPoint(x, y);
    return p;
}

}  // namespace brindle::panels
