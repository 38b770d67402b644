/*
 * Turns mouse drags and typed values into ROIs cut to the image, and an ROI into the band drawn
 * over the view. It also builds the window title.
 */
#include "plots/RoiWindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace brindle::plots {

// Sorting the corners lets a drag run in any direction. Both ends count: x from 30 to 10 gives
// left 10, width 21. A drag wholly outside the image yields an empty rect.
QRect roiFromDrag(QPoint pressImage, QPoint releaseImage, QSize image) {
    const QRect rect(QPoint(std::min(pressImage.x(), releaseImage.x()), std::min(pressImage.y(), releaseImage.y())),
                     QPoint(std::max(pressImage.x(), releaseImage.x()), std::max(pressImage.y(), releaseImage.y())));
    return rect.intersected(QRect(QPoint(0, 0), image));
}

// Position and size are rounded up separately: x 3, width 5 at scale 0.5 and offset 10 gives x 12,
// width 3.
QRect bandFromROI(const QRect& roi, double horizontalScale, double verticalScale, QPoint offset) {
    return QRect(static_cast<int>(std::ceil(roi.x() * horizontalScale + offset.x())),
                 static_cast<int>(std::ceil(roi.y() * verticalScale + offset.y())),
                 static_cast<int>(std::ceil(roi.width() * horizontalScale)),
                 static_cast<int>(std::ceil(roi.height() * verticalScale)));
}

QRect editROI(const QRect& roi, RoiEdit edit, int value, QSize image) {
    QRect r = roi;
    switch (edit) {
        // Moving a start keeps the opposite edge: x 10, width 20 with XStart 15 leaves width 15.
        // Width and Height keep the start instead.
        case RoiEdit::XStart: r.setLeft(value); break;
        case RoiEdit::YStart: r.setTop(value); break;
        case RoiEdit::Width: r.setWidth(value); break;
        case RoiEdit::Height: r.setHeight(value); break;
    }
    // Past the image the worker's copy would pad the ROI with zeros.
    return r.intersected(QRect(QPoint(0, 0), image));
}

QString roiWindowTitle(QSize frame, bool bandVisible, const QRect& roi) {
    QString title = QStringLiteral("Image view");
    if (frame.width() > 0 && frame.height() != 0) {
        title += QStringLiteral(" size: %1 x %2").arg(frame.width()).arg(frame.height());
        if (bandVisible) title += QStringLiteral(" ( ROI size: %1 x %2 )").arg(roi.width()).arg(roi.height());
    }
    return title;
}

}  // namespace brindle::plots
