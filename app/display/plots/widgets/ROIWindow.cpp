#include "plots/ROIWindow.h"

#include "plots/Plot.h"

ROIWindow::ROIWindow(Plot* plot) : QWidget(plot->parentWidget()), m_plot(plot) {}

ROIWindow::~ROIWindow() = default;

QRect ROIWindow::getRect() const {
    QMutexLocker lock(&m_roiMutex);
    return m_roi;
}

void ROIWindow::setRect(const QRect& rect) {
    {
        QMutexLocker lock(&m_roiMutex);
        m_roi = rect;
    }
    m_plot->onROIChanged(true);
}

void ROIWindow::setImage(const QImage&, bool) {}

void ROIWindow::passFrame(BaseImageContainerPtr, bool, bool) {}

void ROIWindow::showImageWindow(bool, const QImage&) {}
