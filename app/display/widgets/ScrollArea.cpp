/*
 * Scrolls and pans a picture drawn by a GLImageView, which serves as the scroll area's viewport.
 * The position lives in two places, the scroll bars and the view's viewrect, and the methods here
 * keep them in step. A change in viewrect arrives through its signals and sets the bars; a bar
 * change arrives in scrollContentsBy and sets viewrect. The scroll bars limit the position, so it
 * is computed again from them after each change.
 */
#include "display/ScrollArea.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>

#include "display/GLImageView.h"

namespace {

// One axis of the picture's place: centred when it fits, else scrolled.
int axisPosition(int viewport, int virtualSize, int scrollValue) {
    // A picture 600 wide in an 800 wide viewport sits at (800 - 600) / 2 = 100. One 1000 wide,
    // scrolled by 50, sits at -50, its left edge outside the viewport.
    return viewport > virtualSize ? (viewport - virtualSize) / 2 : -scrollValue;
}

}  // namespace

ScrollArea::MouseMoveEventFilter::MouseMoveEventFilter(ScrollArea* area) : QObject(area), m_area(area) {}

bool ScrollArea::MouseMoveEventFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove) return QObject::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only the left button alone pans; any chord goes on to the view.
    if (mouse->buttons() != Qt::LeftButton) return false;
    const QPointF global = mouse->globalPosition();
    if (type == QEvent::MouseMove) {
        QScrollBar* h = m_area->horizontalScrollBar();
        QScrollBar* v = m_area->verticalScrollBar();
        // The bar moves against the pointer, so the picture follows the hand: moving 10 pixels
        // right gives last - now = -10, and the bar drops by 10.
        h->setValue(static_cast<int>(h->value() + (m_lastGlobalPos.x() - global.x())));
        v->setValue(static_cast<int>(v->value() + (m_lastGlobalPos.y() - global.y())));
    }
    // A press only records the starting point. Each move stores its own position, so the next one
    // adds just the new distance.
    m_lastGlobalPos = global;
    return true;
}

ScrollArea::ScrollArea(QWidget* parent)
    : QAbstractScrollArea(parent), m_view(new GLImageView(this, QSize())), m_dragFilter(nullptr) {
    setViewport(m_view);
    setMouseTracking(true);
    m_dragFilter = new MouseMoveEventFilter(this);
    // Qt runs the filter installed last first. Coming after setViewport, this one sees mouse
    // events before the scroll area does.
    m_view->installEventFilter(m_dragFilter);
    makeConnections();
}

void ScrollArea::makeConnections() {
    connect(&m_view->viewrect, &Viewrect::virtualSizeChanged, this, &ScrollArea::updateScrollBars);
    connect(&m_view->viewrect, &Viewrect::virtualPosChanged, this, &ScrollArea::setVirtualPos);
}

void ScrollArea::removeMouseMoveEventFilter() { m_view->removeEventFilter(m_dragFilter); }

QPoint ScrollArea::viewportPosition() const {
    const QSize viewportSize = viewport()->size();
    const QSize virtualSize = m_view->viewrect.virtualSize();
    return {axisPosition(viewportSize.width(), virtualSize.width(), horizontalScrollBar()->value()),
            axisPosition(viewportSize.height(), virtualSize.height(), verticalScrollBar()->value())};
}

void ScrollArea::setVirtualPos(QPoint vpos) {
    // Positions and bar values have opposite signs: position -50 is bar value 50. A centred
    // position such as 100 gives -100, which the bar clamps to its minimum.
    horizontalScrollBar()->setValue(-vpos.x());
    verticalScrollBar()->setValue(-vpos.y());
    // Read back from the bars, since they may have clamped the requested position.
    const QPoint p = viewportPosition();
    // The view rectangle reports only real changes, which ends the round trip.
    m_view->viewrect.setHorizontalVirtualPos(p.x());
    m_view->viewrect.setVerticalVirtualPos(p.y());
}

void ScrollArea::updateScrollBars() {
    const QSize viewportSize = viewport()->size();
    const QSize virtualSize = m_view->viewrect.virtualSize();
    updateScrollBar(horizontalScrollBar(), viewportSize.width(), virtualSize.width());
    updateScrollBar(verticalScrollBar(), viewportSize.height(), virtualSize.height());
    // The ranges must be set first, because the position depends on bar values that a new range
    // can clamp.
    updateViewportPosition();
}

void ScrollArea::updateScrollBar(QScrollBar* bar, int phys, int virt) {
    bar->setPageStep(phys);
    // A 1000 wide picture in an 800 wide viewport gives the range 0 to 200. If the picture is
    // smaller, the difference is negative and Qt raises the maximum to 0, so the bar cannot move.
    bar->setRange(0, virt - phys);
}

void ScrollArea::updateViewportPosition() { m_view->viewrect.setVirtualPos(viewportPosition()); }

void ScrollArea::updateViewportHorizontalPosition(QPoint vpos) { m_view->viewrect.setHorizontalVirtualPos(vpos.x()); }

void ScrollArea::updateViewportVerticalPosition(QPoint vpos) { m_view->viewrect.setVerticalVirtualPos(vpos.y()); }

void ScrollArea::scrollContentsBy(int dx, int dy) {
    // No pixels move: the view repaints from the new position.
    const QPoint p = viewportPosition();
    // Only the axis that scrolled is written, so the other keeps its place.
    if (dx != 0) m_view->viewrect.setHorizontalVirtualPos(p.x());
    if (dy != 0) m_view->viewrect.setVerticalVirtualPos(p.y());
}

void ScrollArea::keepCentre(const QResizeEvent& event) {
    const int dx = event.size().width() - event.oldSize().width();
    const int dy = event.size().height() - event.oldSize().height();
    // Taken before updateScrollBars, which may clamp the bars and lose the old position.
    const QPoint before = viewportPosition();
    // Half the growth goes to each side. From 800 to 900 wide with the picture at -300, cx is 50 -
    // 300 = -250, so the bar is set to 250.
    const int cx = dx / 2 + before.x();
    const int cy = dy / 2 + before.y();
    updateScrollBars();
    horizontalScrollBar()->setValue(-cx);
    verticalScrollBar()->setValue(-cy);
    m_view->viewrect.setVirtualPos(viewportPosition());
}

bool ScrollArea::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Paint:
        // Returning false lets the event go on to the view, which does its own painting and wheel
        // handling. Resize does the same once the centre is kept.
        case QEvent::Wheel: return false;
        case QEvent::Resize: keepCentre(*static_cast<QResizeEvent*>(event)); return false;
        default: return QAbstractScrollArea::viewportEvent(event);
    }
}
