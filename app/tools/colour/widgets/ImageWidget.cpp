/*
 * Shows an image at an adjustable zoom and lets the user drag rectangles on it with the left
 * button. Press, move and release share the drag flag and its two end points, and a finished
 * rectangle joins the list that painting draws. Rectangles are kept in image coordinates, so they
 * stay on the same pixels when the wheel changes the scale. Painting also computes the offset of
 * the centred picture, which the mouse handlers use to map positions back to the image.
 */
#include "colour/dialog/ImageWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "plots/RoiGeometry.h"

using namespace brindle::plots;

namespace Marlo {

ImageWidget::ImageWidget(const QImage& image, double scale, unsigned maxRois, bool wholeLines, QWidget* parent)
    : QWidget(parent), m_image(image), m_scale(scale), m_maxRois(maxRois), m_wholeLines(wholeLines) {
    updateSize();
}

void ImageWidget::updateSize() { setFixedSize(imageToWidget(m_image.size(), m_scale)); }

QPoint ImageWidget::toImage(QPointF widgetPos) const { return widgetToImage(widgetPos.toPoint(), m_offset, m_scale); }

void ImageWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSize scaledSize = imageToWidget(m_image.size(), m_scale);
    const QImage scaled = m_image.scaled(scaledSize, Qt::KeepAspectRatio, Qt::FastTransformation);
    m_offset = QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2);
    painter.drawImage(m_offset, scaled);
    // The pen gets thinner as the zoom grows: 1.0 at scale 0.5 and 0.25 at scale 2.
    painter.setPen(
        QPen(QBrush(Qt::blue, Qt::SolidPattern), 0.5 / m_scale, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    auto draw = [&](const QRect& r) {
        painter.drawRect(QRect(imageToWidget(r.topLeft(), m_offset, m_scale), imageToWidget(r.size(), m_scale)));
    };
    for (const QRect& r : m_rois) draw(r);
    if (m_dragging) {
        // Dragging up or to the left puts the end before the start, so the corners are put in
        // order before drawing.
        const QRect current = QRect(m_start, m_end).normalized();
        if (!current.isNull()) draw(current);
    }
}

void ImageWidget::mousePressEvent(QMouseEvent* event) {
    // Once the maximum number of rectangles is stored, further presses start no drag.
    if (event->button() != Qt::LeftButton || m_rois.size() >= static_cast<qsizetype>(m_maxRois)) return;
    const QPoint inWidget = event->position().toPoint() - m_offset;
    // The scaled picture's area relative to its own corner; a press in the margin around it is
    // ignored.
    const QRect area(0, 0, static_cast<int>(m_image.width() * m_scale), static_cast<int>(m_image.height() * m_scale));
    if (!area.contains(inWidget)) return;
    m_dragging = true;
    m_start = m_end = toImage(event->position());
    if (m_wholeLines) m_start = m_end = QPoint(0, m_start.y());
}

void ImageWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return;
    m_end = toImage(event->position());
    update();
}

void ImageWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragging) return;
    m_dragging = false;
    m_end = toImage(event->position());
    // The press set x to 0, so ending at the last column makes the region span the full width: 0
    // to 639 for a 640-pixel image, wherever the mouse was released.
    if (m_wholeLines) m_end = QPoint(m_image.width() - 1, m_end.y());
    const QRect roi = rectFromDrag(m_start, m_end);
    if (!roi.isEmpty()) m_rois.append(roi);
    update();
}

void ImageWidget::wheelEvent(QWheelEvent* event) {
    if (event->angleDelta().y() >= 1)
        m_scale *= 1.15;
    else
        m_scale /= 1.15;
    // The fixed size depends on the scale, so it has to follow each zoom step; one step up and one
    // down cancel out, as 1.15 is multiplied and then divided.
    updateSize();
    update();
}

}  // namespace Marlo
