/*
 * Keeps a plot's region of interest (ROI) and lets the user edit it on an image window, by
 * dragging a rubber band or through the spin boxes of the top bar. The ROI is held in image pixels
 * behind a mutex, while the band lives in view pixels; the scales and offset set in
 * placeBandFromROI() link the two. A drag runs from mousePress() through mouseMove() to
 * mouseRelease(), which stores the ROI, realigns the band and boxes and tells the plot. A spin box
 * edit runs through onSpinBox() and ends in the same notification.
 */
#include "plots/ROIWindow.h"

#include <algorithm>
#include <cmath>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScreen>
#include <QSpinBox>
#include <QWheelEvent>

#include <brindle/log/log.h>

#include "display/GLImageView.h"
#include "display/ImageViewScrolled.h"
#include "display/ScrollArea.h"
#include "model/QImageContainer.h"
#include "model/qt/ConfigData.h"
#include "plots/ObjectNames.h"
#include "plots/PlotHost.h"

using namespace brindle::plots;

ROIWindow::ROIWindow(PlotHost* plot, QWidget* parent) : QWidget(parent), m_plot(plot) {
    m_imageWindow = std::make_unique<ImageViewScrolled>(std::make_shared<ConfigData>());
    m_imageWindow->getScrollArea()->removeMouseMoveEventFilter();
    // The unique_ptr owns the window, so closing it must not delete it as well.
    m_imageWindow->setAttribute(Qt::WA_DeleteOnClose, false);
    m_imageWindow->setWindowTitle(QString::fromLatin1(names::kImageViewTitle));
    const int side = QGuiApplication::primaryScreen()->size().height() / 2;
    m_imageWindow->setFixedSize(side, side);
    m_view = m_imageWindow->getImageView();
    m_view->setFitToWindow(true);
    m_band = new QRubberBand(QRubberBand::Rectangle, m_view);
    m_mouse = std::make_unique<MousePositionWidget>(this);
    m_filter = std::make_unique<MousePositionWidget::MouseMoveEventFilter>(m_mouse.get(), nullptr);
    m_view->installEventFilter(m_filter.get());

    // The window's given top bar; its spin boxes edit the ROI.
    m_topBar = m_imageWindow->findChild<QWidget*>(QString::fromLatin1(names::kTopBar));
    m_xStart = m_imageWindow->findChild<QSpinBox*>(QString::fromLatin1(names::kXStart));
    m_yStart = m_imageWindow->findChild<QSpinBox*>(QString::fromLatin1(names::kYStart));
    m_width = m_imageWindow->findChild<QSpinBox*>(QString::fromLatin1(names::kWidth));
    m_height = m_imageWindow->findChild<QSpinBox*>(QString::fromLatin1(names::kHeight));
    makeConnections();
    m_topBar->show();
    // There is no ROI to edit yet; mouseRelease() enables the bar once one is drawn.
    m_topBar->setEnabled(false);
}

ROIWindow::~ROIWindow() {
    // Taken off before `m_filter` is destroyed with the other members, so the view cannot call a
    // filter that is being torn down.
    if (m_view) m_view->removeEventFilter(m_filter.get());
}

void ROIWindow::makeConnections() {
    connect(m_mouse.get(), &MousePositionWidget::mousePress, this, &ROIWindow::mousePress);
    connect(m_mouse.get(), &MousePositionWidget::mouseMove, this, &ROIWindow::mouseMove);
    connect(m_mouse.get(), &MousePositionWidget::mouseRelease, this, &ROIWindow::mouseRelease);
    connect(m_imageWindow.get(), &ImageViewScrolled::wheelEventSent, this, &ROIWindow::mouseWheel);
    connect(m_imageWindow.get(), &ImageViewScrolled::keyPressEventSent, this, &ROIWindow::keyPress);
    connect(m_imageWindow.get(), &ImageViewScrolled::keyReleaseEventSent, this, &ROIWindow::keyRelease);
    connect(&m_view->viewrect, &Viewrect::zoomValueChanged, this, &ROIWindow::onZoomValueChanged);
    connect(m_xStart, &QSpinBox::valueChanged, this, [this](int v) { onSpinBox(RoiEdit::XStart, v); });
    connect(m_yStart, &QSpinBox::valueChanged, this, [this](int v) { onSpinBox(RoiEdit::YStart, v); });
    connect(m_width, &QSpinBox::valueChanged, this, [this](int v) { onSpinBox(RoiEdit::Width, v); });
    connect(m_height, &QSpinBox::valueChanged, this, [this](int v) { onSpinBox(RoiEdit::Height, v); });
}

// Returns a copy taken under the lock, so a reader on another thread does not see a half-written
// rectangle.
QRect ROIWindow::getRect() const {
    QMutexLocker lock(&m_roiMutex);
    return m_roi;
}

// Only stores. The callers tell the plot afterwards, with the lock released, so that
// onROIChanged() is free to call getRect().
void ROIWindow::storeROI(const QRect& roi) {
    QMutexLocker lock(&m_roiMutex);
    m_roi = roi;
}

void ROIWindow::setRect(const QRect& rect) {
    storeROI(rect);
    m_plot->onROIChanged(true);
}

bool ROIWindow::isBandVisible() const { return m_band->isVisible(); }

QRect ROIWindow::bandGeometry() const { return m_band->geometry(); }

// RGBA8888 is passed on as it is and keeps its alpha; every other format, gray included, becomes
// RGB888.
void ROIWindow::setImage(const QImage& image, bool isStatic) {
    const QImage shown =
        image.format() == QImage::Format_RGBA8888 ? image : image.convertToFormat(QImage::Format_RGB888);
    m_imageWindow->onNewImageData(std::make_shared<QImageContainer>(shown, nullptr, 0), isStatic);
    updateTitle();
}

void ROIWindow::passFrame(BaseImageContainerPtr frame, bool isStatic, bool update) {
    if (update)
        m_imageWindow->onUpdateImageData(std::move(frame), isStatic);
    else
        m_imageWindow->onNewImageData(std::move(frame), false);
}

void ROIWindow::showImageWindow(bool show, const QImage& image) {
    if (!show) {
        m_imageWindow->hide();
        return;
    }
    m_imageWindow->onNewImageData(image, false);
    m_imageWindow->setWindowModality(Qt::WindowModal);
    m_imageWindow->show();
}

QSize ROIWindow::shownFrameSize() const {
    const VYX::vyxImageInfo info = m_view->getDisplayedImageInfo();
    return QSize(static_cast<int>(info.width), static_cast<int>(info.height));
}

// A right press hides the band, so the release that follows finds none and clears the ROI. Other
// buttons record the press point twice: in view pixels for the band and in image pixels for the
// ROI.
void ROIWindow::mousePress(QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
        m_band->hide();
        return;
    }
    m_pressWidget = mouse->position().toPoint();
    m_pressImage = m_view->mapWidgetToImage(m_pressWidget);
    if (mouse->button() == Qt::LeftButton) {
        m_band->hide();
        // Starts empty: a click released without a move leaves it so, and mouseRelease() takes an
        // empty band as no ROI.
        m_band->setGeometry(QRect(m_pressWidget, QSize()));
        m_band->show();
    }
}

void ROIWindow::mouseMove(QEvent* event) {
    if (!m_band->isVisible()) return;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint pos = mouse->position().toPoint();
    // QRect counts both corners as inside: a drag from (30, 20) to (10, 10) gives a band at (10,
    // 10) of 21 x 11 pixels.
    if (mouse->buttons() & Qt::LeftButton) {
        // Built from the smaller and larger corner: QRect::normalized() would make a
        // right-to-left band two pixels narrower than the same band drawn left to right.
        m_band->setGeometry(QRect(QPoint(std::min(m_pressWidget.x(), pos.x()), std::min(m_pressWidget.y(), pos.y())),
                                  QPoint(std::max(m_pressWidget.x(), pos.x()), std::max(m_pressWidget.y(), pos.y()))));
    } else if (mouse->buttons() & Qt::MiddleButton) {
        m_band->move(m_pressWidget - m_lastHover + pos);
    } else {
        m_lastHover = pos;
    }
    updateTitle();
}

void ROIWindow::mouseRelease(QEvent* event) {
    // With no image in the plot the stored ROI stays as it was and the plot is not told.
    if (m_plot->getLastImage().isNull()) {
        BLOG_WARNING_TAG("ROIWindow::mouseRelease") << "The current image for a plot is empty!";
        return;
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (m_band->isVisible() && !m_band->geometry().isEmpty()) {
        m_releaseImage = m_view->mapWidgetToImage(mouse->position().toPoint());
        // Stored before the next calls, because placeBandFromROI() and updateSpinBoxes() both read
        // the ROI back through getRect().
        storeROI(roiFromDrag(m_pressImage, m_releaseImage, shownFrameSize()));
        placeBandFromROI();
        m_topBar->setEnabled(true);
        updateSpinBoxes();
    } else {
        // A null rectangle stands for no ROI, and with nothing left to edit the top bar is
        // disabled again.
        storeROI(QRect());
        m_band->hide();
        m_topBar->setEnabled(false);
    }
    m_plot->onROIChanged(true);
    updateTitle();
}

// Moves the band onto the stored ROI and refreshes the scales and offset that onSpinBox() uses. It
// does nothing while the band is hidden or Ctrl is held, so the old scales then stay in force.
void ROIWindow::placeBandFromROI() {
    if (!m_band->isVisible() || m_control) return;
    const QSize image = m_view->viewrect.imageSize();
    const QSize zoomed = m_view->viewrect.virtualSize();
    // An image with a zero side keeps the last scales and avoids a division by zero. An image 2000
    // pixels wide shown 500 wide gives a scale of 0.25.
    if (image.width() > 0 && image.height() > 0) {
        m_horizontalScale = double(zoomed.width()) / image.width();
        m_verticalScale = double(zoomed.height()) / image.height();
    }
    m_offset = m_imageWindow->getScrollArea()->viewportPosition();
    m_band->setGeometry(bandFromROI(getRect(), m_horizontalScale, m_verticalScale, m_offset));
}

void ROIWindow::onZoomValueChanged(float) { placeBandFromROI(); }

// With Ctrl held and a band shown, each wheel event changes the band's width and height by 5 view
// pixels and the zoom is left alone; otherwise the event goes to the view's zoom.
void ROIWindow::mouseWheel(QWheelEvent* event) {
    if (m_band->isVisible() && m_control) {
        const int step = event->angleDelta().y() > 0 ? 5 : -5;
        m_band->resize(m_band->width() + step, m_band->height() + step);
        updateSpinBoxes();
        return;
    }
    m_view->zoomWithMouseWheel(event);
}

// The flag set here switches the wheel from zooming to resizing and holds placeBandFromROI() back.
void ROIWindow::keyPress(QKeyEvent* event) {
    if (event->key() == Qt::Key_Control) m_control = true;
}

void ROIWindow::keyRelease(QKeyEvent*) { m_control = false; }

// Applies one box's new value. editROI() works out the ROI within the shown frame, the band is
// moved or resized to match, and the ROI is stored before the plot is told.
void ROIWindow::onSpinBox(RoiEdit edit, int value) {
    const QRect roi = editROI(getRect(), edit, value, shownFrameSize());
    const auto band = [this](int x, int y) {
        // Scales an image point and adds the view offset, rounding up: x = 10 at scale 0.25 with
        // offset 3 is 5.5 and becomes 6.
        return QPoint(static_cast<int>(std::ceil(x * m_horizontalScale + m_offset.x())),
                      static_cast<int>(std::ceil(y * m_verticalScale + m_offset.y())));
    };
    const auto bandSize = [this](int w, int h) {
        return QSize(static_cast<int>(std::ceil(w * m_horizontalScale)),
                     static_cast<int>(std::ceil(h * m_verticalScale)));
    };
    switch (edit) {
        case RoiEdit::XStart: m_band->move(band(value, m_yStart->value())); break;
        case RoiEdit::YStart: m_band->move(band(m_xStart->value(), value)); break;
        case RoiEdit::Width: m_band->resize(bandSize(value, m_height->value())); break;
        case RoiEdit::Height: m_band->resize(bandSize(m_width->value(), value)); break;
    }
    storeROI(roi);
    // Only the edited side is compared with the typed value. If 500 is typed as the width and
    // editROI() returns 300, the test holds; for an edit of x or y both sides compare with
    // themselves and it does not.
    if (roi.width() != (edit == RoiEdit::Width ? value : roi.width()) ||
        roi.height() != (edit == RoiEdit::Height ? value : roi.height())) {
        // Cut at the image: the boxes and the band show the ROI the plot uses.
        updateSpinBoxes();
        placeBandFromROI();
    }
    m_plot->onROIChanged(true);
    updateTitle();
}

void ROIWindow::updateSpinBoxes() {
    const QRect roi = getRect();
    const QSize image = shownFrameSize();
    // setRange() and setValue() can both emit valueChanged, which would lead back into onSpinBox()
    // with half of the boxes updated.
    const QSignalBlocker b1(m_xStart), b2(m_yStart), b3(m_width), b4(m_height);
    // The range is set first, since setValue() clamps to the range in force and a larger new frame
    // would otherwise have its values cut.
    m_xStart->setRange(0, image.width());
    m_xStart->setValue(roi.x());
    m_yStart->setRange(0, image.height());
    m_yStart->setValue(roi.y());
    m_width->setRange(0, image.width());
    m_width->setValue(roi.width());
    m_height->setRange(0, image.height());
    m_height->setValue(roi.height());
}

void ROIWindow::updateTitle() {
    m_imageWindow->setWindowTitle(roiWindowTitle(shownFrameSize(), m_band->isVisible(), getRect()));
}
