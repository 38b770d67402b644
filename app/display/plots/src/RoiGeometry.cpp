/*
 * Converts points and sizes between widget and image pixels, and keeps ROI lists inside the image.
 * A widget position is the image position times the scale, plus the offset.
 */
#include "plots/RoiGeometry.h"

#include <algorithm>
#include <cmath>

namespace brindle::plots {

// The tighter side decides: 2000 x 1000 gives min(0.5, 0.8) = 0.5. Small images are enlarged.
double initialRoiDialogScale(QSize image) { return std::min(1000.0 / image.width(), 800.0 / image.height()); }

QPoint widgetToImage(QPoint widget, QPoint offset, double scale) {
    return {static_cast<int>(std::round((widget.x() - offset.x()) / scale)),
            static_cast<int>(std::round((widget.y() - offset.y()) / scale))};
}

// Rounding makes the round trip inexact below scale 1: image x 3 at 0.5 lands on 2, which maps
// back to 4.
QPoint imageToWidget(QPoint image, QPoint offset, double scale) {
    return {static_cast<int>(std::round(image.x() * scale)) + offset.x(),
            static_cast<int>(std::round(image.y() * scale)) + offset.y()};
}

QSize imageToWidget(QSize size, double scale) {
    return {static_cast<int>(std::round(size.width() * scale)), static_cast<int>(std::round(size.height() * scale))};
}

// Both corners are inclusive, so dragging x from 10 to 19 gives width 10.
QRect rectFromDrag(QPoint start, QPoint end) { return QRect(start, end); }

QList<QRect> clampToImage(const QList<QRect>& rois, QSize image) {
    const int w = image.width();
    const int h = image.height();
    QList<QRect> out;
    for (QRect r : rois) {
        // setLeft() keeps the right edge, so left -5 with width 20 becomes left 0 with width 15.
        // The width limit below depends on this new left.
        r.setLeft(std::clamp(r.left(), 0, std::max(w - 1, 0)));
        r.setTop(std::clamp(r.top(), 0, std::max(h - 1, 0)));
        r.setWidth(std::clamp(r.width(), 1, std::max(w - r.left(), 1)));
        r.setHeight(std::clamp(r.height(), 1, std::max(h - r.top(), 1)));
        out.append(r);
    }
    return out;
}

}  // namespace brindle::plots
