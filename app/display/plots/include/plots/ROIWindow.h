// The controller of a plot's region of interest: it owns the "Image view" window in which
// the operator drags a rubber band or types the rectangle, and keeps the ROI in image
// pixels. The worker reads the ROI from its own thread, so it is handed over under a lock.
#pragma once

#include <QImage>
#include <QMutex>
#include <QRect>
#include <QWidget>

#include "model/BaseImageContainer.h"

class Plot;

class ROIWindow : public QWidget {
    Q_OBJECT

public:
    explicit ROIWindow(Plot* plot);
    ~ROIWindow() override;

    // A copy: the worker thread reads it while the GUI thread may change it.
    QRect getRect() const;
    void setRect(const QRect& rect);
    void setImage(const QImage& image, bool isStatic);
    // Keeps the image window in step with the plot's input (`update`: as an update of the picture).
    void passFrame(BaseImageContainerPtr frame, bool isStatic, bool update);
    // Shows the image window over this picture, or hides it.
    void showImageWindow(bool show, const QImage& image);

private:
    Plot* m_plot;
    mutable QMutex m_roiMutex;
    QRect m_roi;
};
