// The tab bar of a viewer tab widget: a press starts a drag of the tab, and a tab dragged
// from any viewer tab bar of this program can be dropped here.
#pragma once

#include <QPoint>
#include <QTabBar>

class CustomTabWidget;

class DraggableTabBar : public QTabBar {
    Q_OBJECT

public:
    explicit DraggableTabBar(QWidget* parent = nullptr);

    // Moves the tab found at `sourcePoint` of `source` into this tab bar's tab widget, at the
    // tab under `dropPosition` (appended when there is none). False when nothing was moved.
    bool takeTab(DraggableTabBar* source, QPoint sourcePoint, QPoint dropPosition);

signals:
    void allTabsRemoved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    CustomTabWidget* tabWidget() const;
    void acceptDrag(QDropEvent* event);

    QPoint m_pressPosition;
};
