// The scroll area around an image view. The zoomed picture never exists in memory: its
// size and position live in the view's Viewrect, and the scroll bars move that position
// instead of pixels. A left-button drag pans; a resize keeps the picture's centre.
#pragma once

#include <QAbstractScrollArea>
#include <QPointF>

class GLImageView;
class QResizeEvent;
class QScrollBar;

class ScrollArea : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Pans with the left button; installed on the viewport when the area is built.
    class MouseMoveEventFilter : public QObject {
    public:
        explicit MouseMoveEventFilter(ScrollArea* area);
        bool eventFilter(QObject* watched, QEvent* event) override;

    private:
        ScrollArea* m_area;
        QPointF m_lastGlobalPos{0.0, 0.0};
    };

    explicit ScrollArea(QWidget* parent = nullptr);

    // The image view that is the viewport.
    GLImageView* imageView() const { return m_view; }
    // Where the picture's top-left corner lies in the viewport: centred when it is
    // smaller, else at minus the scroll value.
    QPoint viewportPosition() const;
    // Lets a left-button drag reach the filters behind (the ROI window's rubber band).
    void removeMouseMoveEventFilter();

protected:
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private slots:
    void setVirtualPos(QPoint vpos);
    void updateScrollBars();
    void updateScrollBar(QScrollBar* bar, int phys, int virt);
    void updateViewportPosition();
    void updateViewportHorizontalPosition(QPoint vpos);
    void updateViewportVerticalPosition(QPoint vpos);

private:
    void makeConnections();
    void keepCentre(const QResizeEvent& event);

    GLImageView* m_view;
    MouseMoveEventFilter* m_dragFilter;
};
