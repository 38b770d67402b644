// Zoom state of an image view: the image's extent in model units, the scale in widget
// pixels per model unit, the zoomed picture's virtual size and where its top-left
// corner lies in the widget. The scroll area and the status bar read it.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRectF>
#include <QSize>

class Viewrect : public QObject {
    Q_OBJECT

public:
    Viewrect() = default;

    // Scales so that the whole image fits into a widget of this size.
    void fitToSize(QSize widgetSize);
    void setImageSize(QSize size);
    // 100 is one image pixel per widget pixel.
    void setZoomPercent(double percent);

    QRectF border() const { return m_border; }
    QSize virtualSize() const { return m_virtualSize; }
    QPoint virtualPos() const { return m_virtualPos; }
    float scale() const { return m_scale; }
    QSize imageSize() const { return m_imageSize; }

signals:
    void borderChanged(QRectF border_rect);
    void virtualSizeChanged(QSize vsize);
    void virtualPosChanged(QPoint vpos);
    void scaleChanged(float scale);
    void zoomValueChanged(float zoomVal);

public slots:
    void setVirtualPos(QPoint pos);
    void setHorizontalVirtualPos(int hpos);
    void setVerticalVirtualPos(int vpos);
    void setBorder(QRectF border_rect);
    void setScale(float scale);
    // Multiplies the scale, stopping at 1000 %.
    void zoom(double zoom_factor);
    void fitToImageSize();

private:
    void updateVirtualSize();
    void emitZoomValue();
    float oneToOneScale() const;

    QRectF m_border{-1.0, -1.0, 2.0, 2.0};
    QSize m_virtualSize{1, 1};
    QPoint m_virtualPos{0, 0};
    float m_scale = 1.0f;
    QSize m_imageSize{0, 0};
};
