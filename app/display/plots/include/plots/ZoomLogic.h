// A zoom-and-pan view of an image with a small overview map. Registered with the meta-type
// system for completeness of the widget set; no window places one.
#pragma once

#include <QGraphicsView>
#include <QPoint>
#include <QRect>

class ZoomLogic : public QGraphicsView {
    Q_OBJECT

public:
    explicit ZoomLogic(QWidget* parent = nullptr);

    void setImageSize(int width, int height);
    double zoomFactor() const { return m_zoom; }
    QRect overviewRect() const { return m_overviewRect; }
    QRect viewRect() const { return m_viewRect; }

signals:
    void xyPosChanged(int x, int y);
    void updateZoomLabel(float zoom);
    void updateOverviewMap(QRect viewRect, QRect imgRect);
    void mouseDown(int x, int y);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void updateOverview();

    int m_lastX = 0;
    int m_lastY = 0;
    QPoint m_lastReported{-1, -1};
    double m_zoom = 1.0;
    QPoint m_pressPos;
    int m_width = 0;
    int m_height = 0;
    QRect m_viewRect{0, 0, 10, 10};
    QRect m_overviewRect{0, 0, 10, 10};
    bool m_wide = false;
};

Q_DECLARE_METATYPE(ZoomLogic*)
