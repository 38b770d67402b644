// The controller of a plot's region of interest: it owns the "Image view" window in which
// the operator drags a rubber band or types the rectangle, and keeps the ROI in image
// pixels. It has no visible content of its own. The worker reads the ROI from its own
// thread, so the ROI is handed over under a lock.
#pragma once

#include <memory>

#include <QImage>
#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include "display/MousePositionWidget.h"
#include "model/BaseImageContainer.h"
#include "plots/RoiWindowGeometry.h"

class GLImageView;
class ImageViewScrolled;
class PlotHost;
class QKeyEvent;
class QRubberBand;
class QSpinBox;
class QWheelEvent;

class ROIWindow : public QWidget {
    Q_OBJECT

public:
    // Asks `plot` for its picture and tells it of every ROI change.
    ROIWindow(PlotHost* plot, QWidget* parent);
    ~ROIWindow() override;

    ImageViewScrolled* getImageView() { return m_imageWindow.get(); }
    // A copy: the worker thread reads it while the GUI thread may change it.
    QRect getRect() const;
    void setRect(const QRect& rect);
    void setImage(const QImage& image, bool isStatic);
    // Keeps the image window in step with the plot's input (`update`: as an update of the picture).
    void passFrame(BaseImageContainerPtr frame, bool isStatic, bool update);
    // Shows the image window (window-modal) over this picture, or hides it.
    void showImageWindow(bool show, const QImage& image);
    bool isBandVisible() const;
    QRect bandGeometry() const;

public slots:
    void mousePress(QEvent* event);
    void mouseMove(QEvent* event);
    void mouseRelease(QEvent* event);
    void mouseWheel(QWheelEvent* event);
    void keyPress(QKeyEvent* event);
    void keyRelease(QKeyEvent* event);

private:
    void makeConnections();
    void onZoomValueChanged(float zoom);
    void onSpinBox(brindle::plots::RoiEdit edit, int value);
    void placeBandFromROI();
    void updateSpinBoxes();
    void updateTitle();
    void storeROI(const QRect& roi);
    QSize shownFrameSize() const;

    double m_horizontalScale = 1.0;
    double m_verticalScale = 1.0;
    bool m_control = false;
    QPoint m_pressWidget;
    QPoint m_pressImage;
    QPoint m_lastHover;
    QPoint m_releaseImage;
    QPoint m_offset;
    mutable QMutex m_roiMutex;
    QRect m_roi;
    PlotHost* m_plot;
    std::unique_ptr<ImageViewScrolled> m_imageWindow;
    GLImageView* m_view = nullptr;
    QRubberBand* m_band = nullptr;
    std::unique_ptr<MousePositionWidget> m_mouse;
    std::unique_ptr<MousePositionWidget::MouseMoveEventFilter> m_filter;
    QWidget* m_topBar = nullptr;
    QSpinBox* m_xStart = nullptr;
    QSpinBox* m_yStart = nullptr;
    QSpinBox* m_width = nullptr;
    QSpinBox* m_height = nullptr;
};
