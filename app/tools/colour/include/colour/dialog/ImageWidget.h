// The drawing surface of the ROI selection dialog: shows the image scaled, draws the ROIs
// in blue and turns mouse drags into rectangles in image pixels.
#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QWidget>

namespace Marlo {

class ImageWidget : public QWidget {
    Q_OBJECT

public:
    ImageWidget(const QImage& image, double scale, unsigned maxRois, bool wholeLines, QWidget* parent = nullptr);

    // Fixes the widget's size to the scaled image.
    void updateSize();
    QList<QRect> rois() const { return m_rois; }
    double scale() const { return m_scale; }
    QSize imageSize() const { return m_image.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QPoint toImage(QPointF widgetPos) const;

    QImage m_image;
    double m_scale;
    unsigned m_maxRois;
    QList<QRect> m_rois;
    bool m_dragging = false;
    QPoint m_start;
    QPoint m_end;
    QPoint m_offset;
    bool m_wholeLines;
};

}  // namespace Marlo
