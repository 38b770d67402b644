// Geometry of the ROI window: the ROI a drag gives on release, the band placed
// from the ROI, the ROI after a spin box change, and the window title.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace brindle::plots {

// The image pixels from the one under the press to the one under the release, both included,
// cut to the image. (The band's widget size divided by the zoom would lose a pixel to rounding.)
QRect roiFromDrag(QPoint pressImage, QPoint releaseImage, QSize image);
// The band over the ROI in widget pixels (scales in widget pixels per image pixel).
QRect bandFromROI(const QRect& roi, double horizontalScale, double verticalScale, QPoint offset);

enum class RoiEdit { XStart, YStart, Width, Height };
// The ROI after one spin box changed to `value`: a start moves its edge (the opposite edge
// stays), a size changes the size; the result is cut to the image, as a drag is.
QRect editROI(const QRect& roi, RoiEdit edit, int value, QSize image);

// "Image view", then " size: W x H" for a shown frame and " ( ROI size: w x h )" with a band.
QString roiWindowTitle(QSize frame, bool bandVisible, const QRect& roi);

}  // namespace brindle::plots
