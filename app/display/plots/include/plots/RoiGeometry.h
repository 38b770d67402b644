// Geometry of the ROI selection dialog: the initial scale, the mapping between widget and
// image pixels, the rectangle a drag makes and the clamping of the result.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace brindle::plots {

// Widget pixels per image pixel so that the image fits 1000 x 800 (small images grow).
double initialRoiDialogScale(QSize image);
// Rounds half away from zero.
QPoint widgetToImage(QPoint widget, QPoint offset, double scale);
QPoint imageToWidget(QPoint image, QPoint offset, double scale);
QSize imageToWidget(QSize size, double scale);
// Start and end inclusive; empty when the end lies left of or above the start.
QRect rectFromDrag(QPoint start, QPoint end);
// Each rectangle moved and cut into the image, at least 1 x 1.
QList<QRect> clampToImage(const QList<QRect>& rois, QSize image);

}  // namespace brindle::plots
