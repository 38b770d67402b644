/*
 * Zooms and pans an image view with the mouse and reports the pixel under the pointer. The move
 * handler remembers the last scene position, which the wheel handler uses to scroll after a zoom.
 * Changes of image size, pan and zoom all end in updateOverview(), which emits a small map of the
 * image with the visible part marked.
 */
#include "plots/ZoomLogic.h"

#include <algorithm>

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

// Tracking makes move events arrive with no button held, as the position report needs.
ZoomLogic::ZoomLogic(QWidget* parent) : QGraphicsView(parent) { setMouseTracking(true); }

void ZoomLogic::setImageSize(int width, int height) {
    m_width = width;
    m_height = height;
    m_wide = width > height;
    updateOverview();
}

void ZoomLogic::mouseMoveEvent(QMouseEvent* event) {
    const QPointF scene = mapToScene(event->position().toPoint());
    m_lastX = static_cast<int>(scene.x());
    m_lastY = static_cast<int>(scene.y());
    if (m_lastX < 0 || m_lastX > m_width - 1 || m_lastY < 0 || m_lastY > m_height - 1) return;
    const QPoint pos(m_lastX, m_lastY);
    // When zoomed in, many view pixels fall on one image pixel; it is reported once.
    if (pos == m_lastReported) return;
    m_lastReported = pos;
    emit xyPosChanged(pos.x(), pos.y());
}

void ZoomLogic::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        m_pressPos = event->position().toPoint();
    } else if (event->button() == Qt::LeftButton) {
        const QPointF scene = mapToScene(event->position().toPoint());
        emit mouseDown(static_cast<int>(scene.x()), static_cast<int>(scene.y()));
    }
}

void ZoomLogic::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::MiddleButton) return;
    // The pan is done in one step on release: dragging 40 pixels to the left adds 40 to the
    // horizontal scroll value.
    const QPoint delta = m_pressPos - event->position().toPoint();
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() + delta.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() + delta.y());
    updateOverview();
}

void ZoomLogic::wheelEvent(QWheelEvent* event) {
    const QPoint delta = event->angleDelta();
    if (delta.y() >= 1) {
        scale(1.5, 1.5);
        m_zoom *= 1.5;
    } else {
        scale(0.6666666666666666, 0.6666666666666666);
        m_zoom /= 1.5;
    }
    // Scrolls to the remembered point at the new zoom: x = 100 at zoom 1.5 gives 150, less the
    // wheel's own horizontal delta.
    horizontalScrollBar()->setValue(static_cast<int>(m_lastX * m_zoom - delta.x()));
    verticalScrollBar()->setValue(static_cast<int>(m_lastY * m_zoom - delta.y()));
    emit updateZoomLabel(static_cast<float>(m_zoom));
    updateOverview();
}

void ZoomLogic::updateOverview() {
    if (m_width == 0 || m_height == 0) return;
    // The longer side of the map is 150 and the other keeps the proportion: 3000 x 2000 gives 150
    // x 100.
    m_overviewRect = m_wide ? QRect(0, 0, 150, 150 * m_height / m_width) : QRect(0, 0, 150 * m_width / m_height, 150);
    const double zoomedWidth = m_width * m_zoom;
    const double zoomedHeight = m_height * m_zoom;
    int x = static_cast<int>(horizontalScrollBar()->value() * m_overviewRect.width() / zoomedWidth);
    int y = static_cast<int>(verticalScrollBar()->value() * m_overviewRect.height() / zoomedHeight);
    int w = static_cast<int>(horizontalScrollBar()->width() * m_overviewRect.width() / zoomedWidth);
    int h = static_cast<int>(verticalScrollBar()->height() * m_overviewRect.height() / zoomedHeight);
    if (x > m_overviewRect.width()) x = m_overviewRect.x();
    if (y > m_overviewRect.height()) y = m_overviewRect.y();
    w = std::min(w, m_overviewRect.width());
    h = std::min(h, m_overviewRect.height());
    // Keeps the marker at least one pixel in size at high zoom.
    if (w == 0) w = 1;
    if (h == 0) h = 1;
    m_viewRect = QRect(x, y, w, h);
    emit updateOverviewMap(m_viewRect, m_overviewRect);
}
