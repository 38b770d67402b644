// The ROI window with mouse, wheel and key events on its image view (Xvfb, 1920 x 1080).
#include <QPushButton>
#include <QRubberBand>
#include <QSpinBox>
#include <QTest>

#include <qttest/QtTestSupport.h>

#include "PlotTestImages.h"
#include "display/GLImageView.h"
#include "display/ImageViewScrolled.h"
#include "model/qt/ConfigData.h"
#include "plots/HorizontalLinePlot.h"
#include "plots/ObjectNames.h"
#include "plots/ROIWindow.h"

using brindle::qttest::child;
using namespace brindle::plots;

namespace {

constexpr int kWait = 20000;
constexpr int kImageWidth = 400;
constexpr int kImageHeight = 300;

// sendEvent() delivers at once, so the handlers have run when this returns and a test can compare
// right after a drag. button is the one that changed, buttons are those still held: a release
// names its button but holds none.
void mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void drag(QWidget* view, QPoint from, QPoint to) {
    mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // A move changes no button; the left one in the held state is what makes it part of a drag.
    mouse(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    mouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// delta is in eighths of a degree, so 120 is one notch of a usual wheel. The event itself carries
// no modifier, which is why the Control test sends the key press separately.
void wheel(QWidget* target, int delta) {
    QWheelEvent event(QPointF(20, 20), target->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

}  // namespace

// Qt Test runs init() and cleanup() around each test slot, so a test starts with a new plot, an
// open ROI window and a displayed picture, and takes no ROI over from the one before.
class RoiWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void init() {
        m_plot = std::make_unique<HorizontalLinePlot>(std::make_shared<ConfigData>());
        m_plot->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_plot.get()));
        m_frame = plottest::frame(
            plottest::rgb8(kImageWidth, kImageHeight, [](int x, int y) { return qRgb(x % 256, y % 256, 128); }));
        m_plot->onNewImageData(m_frame, true);
        // The ROI window is opened only once the plot has a picture.
        QTRY_VERIFY_WITH_TIMEOUT(!m_plot->getLastImage().isNull(), kWait);
        child<QPushButton>(m_plot.get(), names::kSelectROI)->click();
        m_window = m_plot->getROIWindow()->getImageView();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_view = m_window->getImageView();
        // Drag positions are mapped through the displayed picture, so no test may send one before
        // the view shows the frame.
        QTRY_COMPARE_WITH_TIMEOUT(m_view->getDisplayedImageInfo().width, std::uint32_t(kImageWidth), kWait);
    }
    void cleanup() {
        m_plot.reset();
        m_frame.reset();
    }

    void windowIsHalfTheScreenHigh() {
        // Depends on the screen: half of its 1080 rows is 540, and the width is the same.
        QCOMPARE(m_window->size(), QSize(540, 540));
        QVERIFY(!child<QWidget>(m_window, names::kTopBar)->isEnabled());
    }

    void dragDirectionDoesNotMatter() {
        ROIWindow* roi = m_plot->getROIWindow();
        const QPoint a = pictureTopLeft() + QPoint(40, 30);
        const QPoint b = a + QPoint(120, 80);
        drag(m_view, a, b);
        const QRect forward = roi->getRect();
        QVERIFY(!forward.isEmpty());
        // The ROI is the picture's pixels from the one under the press to the one under the release.
        QCOMPARE(forward, QRect(m_view->mapWidgetToImage(a), m_view->mapWidgetToImage(b)));
        // The same corners in reverse order must give a normalized rectangle, with the same top
        // left corner and a positive size.
        drag(m_view, b, a);
        QCOMPARE(roi->getRect(), forward);
        QVERIFY(roi->isBandVisible());
        QVERIFY(child<QWidget>(m_window, names::kTopBar)->isEnabled());
        QCOMPARE(child<QSpinBox>(m_window, names::kXStart)->value(), forward.x());
        QCOMPARE(child<QSpinBox>(m_window, names::kWidth)->value(), forward.width());
        QVERIFY(m_window->windowTitle().endsWith(
            QString(" ( ROI size: %1 x %2 )").arg(forward.width()).arg(forward.height())));
        // The plot's worker evaluates the ROI: one point per ROI column.
        QTRY_COMPARE_WITH_TIMEOUT(m_plot->getDataCount(), forward.width(), kWait);
    }

    void dragPastTheBorderIsCut() {
        const QPoint start = pictureTopLeft() + QPoint(100, 100);
        // The release lies 50 px outside the widget in both directions, yet the ROI ends at the
        // last pixel of the picture: column 399 and row 299, as right() and bottom() are
        // inclusive.
        drag(m_view, start, QPoint(m_view->width() + 50, m_view->height() + 50));
        const QRect roi = m_plot->getROIWindow()->getRect();
        QVERIFY(!roi.isEmpty());
        QCOMPARE(roi.right(), kImageWidth - 1);
        QCOMPARE(roi.bottom(), kImageHeight - 1);
    }

    void rightClickClears() {
        ROIWindow* roi = m_plot->getROIWindow();
        drag(m_view, pictureTopLeft() + QPoint(10, 10), pictureTopLeft() + QPoint(100, 100));
        QVERIFY(!roi->getRect().isNull());
        const QPoint p = pictureTopLeft() + QPoint(50, 50);
        mouse(m_view, QEvent::MouseButtonPress, p, Qt::RightButton, Qt::RightButton);
        mouse(m_view, QEvent::MouseButtonRelease, p, Qt::RightButton, Qt::NoButton);
        QVERIFY(roi->getRect().isNull());
        QVERIFY(!roi->isBandVisible());
        QVERIFY(!child<QWidget>(m_window, names::kTopBar)->isEnabled());
        // With the ROI gone, the plot goes back to one point for each of the 400 columns.
        QTRY_COMPARE_WITH_TIMEOUT(m_plot->getDataCount(), kImageWidth, kWait);
    }

    void controlWheelResizesTheBand() {
        ROIWindow* roi = m_plot->getROIWindow();
        drag(m_view, pictureTopLeft() + QPoint(10, 10), pictureTopLeft() + QPoint(100, 100));
        const QRect before = roi->getRect();
        const QSize band = roi->bandGeometry().size();
        QTest::keyPress(m_window, Qt::Key_Control);
        wheel(m_window, 120);
        QCOMPARE(roi->bandGeometry().size(), band + QSize(5, 5));
        // A notch is worth 5 px, so two back from band + 5 end at band - 5.
        wheel(m_window, -120);
        wheel(m_window, -120);
        QCOMPARE(roi->bandGeometry().size(), band - QSize(5, 5));
        // The ROI itself changes only at the next release.
        QCOMPARE(roi->getRect(), before);
        // Without Control the wheel zooms the view, and the band is placed over the ROI anew.
        QTest::keyRelease(m_window, Qt::Key_Control);
        const QSize zoomed = m_view->viewrect.virtualSize();
        wheel(m_window, 120);
        QVERIFY(m_view->viewrect.virtualSize().width() > zoomed.width());
        QVERIFY(roi->bandGeometry().width() > band.width());
    }

    void spinBoxesEditTheROI() {
        ROIWindow* roi = m_plot->getROIWindow();
        drag(m_view, pictureTopLeft() + QPoint(10, 10), pictureTopLeft() + QPoint(100, 100));
        auto* xStart = child<QSpinBox>(m_window, names::kXStart);
        auto* width = child<QSpinBox>(m_window, names::kWidth);
        {
            // Puts the box at 10 without its signal, so that this step does not edit the ROI
            // before the rectangle below is set.
            const QSignalBlocker block(xStart);
            xStart->setValue(10);
        }
        roi->setRect(QRect(10, 0, 100, 50));
        // Moving the start keeps the right edge: the ROI covers columns 10 to 109, and from 20 on
        // 90 of them are left.
        xStart->setValue(20);
        QCOMPARE(roi->getRect(), QRect(20, 0, 90, 50));
        QTRY_COMPARE_WITH_TIMEOUT(m_plot->getDataCount(), 90, kWait);
        // A width reaching past the image is cut there: no padding enters the plot.
        width->setValue(kImageWidth);
        // From column 20 up to the last one, 399, there are 380 columns; the box is set back to
        // that number as well.
        QCOMPARE(roi->getRect(), QRect(20, 0, kImageWidth - 20, 50));
        QCOMPARE(width->value(), kImageWidth - 20);
        // The title follows the boxes.
        width->setValue(120);
        // 120 columns from 20 on end at 139, inside the picture, so this width is taken over
        // uncut.
        QCOMPARE(m_window->windowTitle(),
                 QString("Image view size: %1 x %2 ( ROI size: 120 x 50 )").arg(kImageWidth).arg(kImageHeight));
        brindle::qttest::saveScreenshot(m_window, "plots", "roi_window");
    }

private:
    // The corner of the picture in the view's coordinates. Test points are offsets from it, so
    // they hit the picture even where it does not start at the view's own corner.
    QPoint pictureTopLeft() const { return m_view->viewrect.virtualPos(); }

    std::unique_ptr<HorizontalLinePlot> m_plot;
    BaseImageContainerPtr m_frame;
    // Both pointers are set anew by init() and are not owned here.
    ImageViewScrolled* m_window = nullptr;
    GLImageView* m_view = nullptr;
};

QTEST_MAIN(RoiWindowTest)
#include "roi_window_test.moc"
