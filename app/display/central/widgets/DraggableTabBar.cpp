/*
 * Lets tabs be dragged within a tab bar or to another one in the same application. A press starts
 * the drag at once and packs a point into the mime data; the bar that receives the drop decodes
 * it, looks up the tab at that point in the source bar and moves the page over. m_pressPosition,
 * set by the press, also serves as the origin for the distance check during the move.
 */
#include "display/central/DraggableTabBar.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>

#include "display/central/ObjectNames.h"
#include "display/central/CustomTabWidget.h"
#include "display/central/TabDrag.h"

namespace central = brindle::display::central;

DraggableTabBar::DraggableTabBar(QWidget* parent) : QTabBar(parent) {}

// Gives null if the parent is not a CustomTabWidget, so callers have to test the result.
CustomTabWidget* DraggableTabBar::tabWidget() const { return qobject_cast<CustomTabWidget*>(parentWidget()); }

void DraggableTabBar::mousePressEvent(QMouseEvent* event) {
    const int index = tabAt(event->position().toPoint());
    CustomTabWidget* owner = tabWidget();
    if (owner == nullptr) {
        return;
    }
    owner->setCurrentIndex(index);
    m_pressPosition = event->position().toPoint();
    QWidget* page = owner->widget(index);
    // A press beside the tabs gives index -1, which has no page, so no drag starts.
    if (page == nullptr) {
        return;
    }
    const QPoint point = m_pressPosition - page->pos();
    auto* mime = new QMimeData;
    mime->setData(central::names::kTabMimeType, central::encodeTabDragPoint(point));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setHotSpot(point);
    // Blocks until the drag ends. A drop on one of our bars runs takeTab inside this call, so the
    // index and page found above may be out of date afterwards.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void DraggableTabBar::acceptDrag(QDropEvent* event) {
    // Within one bar the action is forced to a move; from elsewhere the action that the drag
    // proposes is taken.
    if (event->source() == this) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void DraggableTabBar::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasFormat(central::names::kTabMimeType)) {
        event->ignore();
        return;
    }
    acceptDrag(event);
}

void DraggableTabBar::dragMoveEvent(QDragMoveEvent* event) {
    // Measured from the last press on this bar, as horizontal plus vertical distance. With the
    // limit of 30 set by CustomTabWidget, a move by (20, 10) is still ignored and one by (20, 11)
    // is accepted.
    const QPoint moved = event->position().toPoint() - m_pressPosition;
    if (!event->mimeData()->hasFormat(central::names::kTabMimeType) ||
        moved.manhattanLength() <= QApplication::startDragDistance()) {
        event->ignore();
        return;
    }
    acceptDrag(event);
}

void DraggableTabBar::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasFormat(central::names::kTabMimeType)) {
        event->ignore();
        return;
    }
    // A drag from another process (or one whose source is gone) carries the format but no
    // tab bar of ours to take the tab from.
    auto* source = qobject_cast<DraggableTabBar*>(event->source());
    const auto point = central::decodeTabDragPoint(event->mimeData()->data(central::names::kTabMimeType));
    if (source == nullptr || !point || !takeTab(source, *point, event->position().toPoint())) {
        event->ignore();
        return;
    }
    acceptDrag(event);
}

// Moves the tab under sourcePoint in the source bar to dropPosition in this one. Returns false,
// with nothing changed, if either tab widget or the tab is not found.
bool DraggableTabBar::takeTab(DraggableTabBar* source, QPoint sourcePoint, QPoint dropPosition) {
    CustomTabWidget* from = source != nullptr ? source->tabWidget() : nullptr;
    CustomTabWidget* to = tabWidget();
    const int dragged = source != nullptr ? source->tabAt(sourcePoint) : -1;
    if (from == nullptr || to == nullptr || dragged < 0) {
        return false;
    }
    QWidget* page = from->widget(dragged);
    const QString text = from->tabText(dragged);
    // removeTab does not delete the page, so it can be inserted again below. The text has to be
    // read before this.
    from->removeTab(dragged);
    // Looked up after the removal, because in a move within one bar the tabs behind the dragged
    // one have shifted down by one.
    const int index = tabAt(dropPosition);
    if (index < 0) {
        to->addTab(page, text);
    } else {
        to->insertTab(index, page, text);
        to->setCurrentIndex(index);
    }
    emit to->numTabChanged();
    if (from->count() > 0) {
        emit from->numTabChanged();
    } else {
        emit from->allTabsRemoved();
    }
    return true;
}
