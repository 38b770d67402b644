// The arithmetic of the edit widgets and the feature tree editors, kept apart
// from the widgets so that it can be checked without a screen.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>

#include <optional>

namespace brindle::panels {

// Value of a slider position under the logarithmic mapping of value range [a, b]
// onto positions [p0, p1]. ln is undefined for a bound <= 0, so such a range maps
// linearly; an empty position range gives `a`.
int logSliderValue(int position, int a, int b, int p0, int p1);
// The inverse: the position that shows value `x`.
int logSliderPosition(int x, int a, int b, int p0, int p1);

// Factor by which a floating-point slider box scales values to slider integers.
double sliderScaleFactor(double step);

// A double scaled by `factor` as a 32-bit integer, rounded up (`ceil`) or down;
// nullopt when it does not fit.
std::optional<int> scaledBound(double value, double factor, bool ceil);

// Index of the entry nearest to `v` in an ascending list (ties to the lower entry);
// -1 for an empty list.
int nearestValueIndex(const QList<qint64>& values, qint64 v);

// value + delta, saturated at the 64-bit limits.
qint64 saturatingAdd(qint64 value, qint64 delta);

// Where a balloon stands: which corner its arrow is at and its window position.
struct BalloonPlacement {
    bool arrowAtTop = true;
    bool arrowAtLeft = true;
    QPoint windowPos;
};
// `firstHint` decides the corner, `hint` (taken again after the margins were set)
// the position; `screen` is the primary screen's geometry.
BalloonPlacement placeBalloon(QPoint anchor, QSize firstHint, QSize hint, QRect screen);

}  // namespace brindle::panels
