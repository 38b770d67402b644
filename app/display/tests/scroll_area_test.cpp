// The scroll area over a real image view (Xvfb): where the picture lies for a given
// viewport and virtual size, what a resize does to the scroll values, and which drags pan.
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <qttest/QtTestSupport.h>

#include "display/GLImageView.h"
#include "display/ScrollArea.h"

namespace {

struct Range {
    int min;
    int max;
};

// Scroll bars stay out of the way so the viewport is exactly the size asked for.
void setViewportSize(ScrollArea& area, QSize size) { area.resize(area.size() + size - area.viewport()->size()); }

// A picture of `virt` pixels: the view's border has its aspect, the scale its size.
void setVirtualSize(GLImageView* view, QSize virt) {
    view->viewrect.setBorder(
        QRectF(-virt.width() / 200.0, -virt.height() / 200.0, virt.width() / 100.0, virt.height() / 100.0));
    view->viewrect.setScale(100.0f);
}

Range range(const QScrollBar* bar) { return {bar->minimum(), bar->maximum()}; }

}  // namespace

class ScrollAreaTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScrollArea> m_area;

    GLImageView* view() const { return m_area->imageView(); }

    // A shown area whose view has set up GL (which sets its own border first).
    bool showArea(QSize viewportSize, QSize virtualSize) {
        m_area = std::make_unique<ScrollArea>();
        m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_area->resize(viewportSize);
        m_area->show();
        if (!QTest::qWaitForWindowExposed(m_area.get())) return false;
        if (!QTest::qWaitFor([this] { return view()->isValid(); }, 10000)) return false;
        setViewportSize(*m_area, viewportSize);
        if (!QTest::qWaitFor([&] { return m_area->viewport()->size() == viewportSize; }, 10000)) return false;
        setVirtualSize(view(), virtualSize);
        return view()->viewrect.virtualSize() == virtualSize;
    }

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }
    void cleanup() { m_area.reset(); }

    void smallPictureIsCentred() {
        QVERIFY(showArea(QSize(500, 400), QSize(300, 200)));
        QCOMPARE(m_area->viewportPosition(), QPoint(100, 100));
        QCOMPARE(view()->viewrect.virtualPos(), QPoint(100, 100));
        QCOMPARE(range(m_area->horizontalScrollBar()).max, 0);
        QCOMPARE(range(m_area->verticalScrollBar()).max, 0);
        // A zoom that moves the picture elsewhere is brought back to the centre.
        view()->viewrect.setVirtualPos(QPoint(-40, -30));
        QCOMPARE(view()->viewrect.virtualPos(), QPoint(100, 100));
    }

    void largePictureScrolls() {
        QVERIFY(showArea(QSize(500, 400), QSize(1500, 1000)));
        QScrollBar* h = m_area->horizontalScrollBar();
        QScrollBar* v = m_area->verticalScrollBar();
        QCOMPARE(range(h).max, 1000);
        QCOMPARE(range(v).max, 600);
        QCOMPARE(h->pageStep(), 500);
        QCOMPARE(v->pageStep(), 400);
        h->setValue(400);
        v->setValue(300);
        QCOMPARE(view()->viewrect.virtualPos(), QPoint(-400, -300));
        // A zoom about a point sets the position; the bars follow it.
        view()->viewrect.setVirtualPos(QPoint(-120, -80));
        QCOMPARE(h->value(), 120);
        QCOMPARE(v->value(), 80);
    }

    void resizeKeepsTheCentre_data() {
        QTest::addColumn<QSize>("grow");
        QTest::addColumn<QPoint>("values");
        QTest::newRow("wider by 100") << QSize(100, 0) << QPoint(350, 300);
        QTest::newRow("narrower by 100") << QSize(-100, 0) << QPoint(450, 300);
        QTest::newRow("taller by 60") << QSize(0, 60) << QPoint(400, 270);
    }

    void resizeKeepsTheCentre() {
        QFETCH(QSize, grow);
        QFETCH(QPoint, values);
        QVERIFY(showArea(QSize(500, 400), QSize(1500, 1000)));
        m_area->horizontalScrollBar()->setValue(400);
        m_area->verticalScrollBar()->setValue(300);
        setViewportSize(*m_area, QSize(500, 400) + grow);
        QTRY_COMPARE(m_area->viewport()->size(), QSize(500, 400) + grow);
        QCOMPARE(QPoint(m_area->horizontalScrollBar()->value(), m_area->verticalScrollBar()->value()), values);
        QCOMPARE(view()->viewrect.virtualPos(), -values);
    }

    void leftDragPans_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QPoint>("moved");
        QTest::newRow("left alone") << int(Qt::LeftButton) << QPoint(30, 20);
        QTest::newRow("left and right") << int(Qt::LeftButton | Qt::RightButton) << QPoint(0, 0);
        QTest::newRow("right alone") << int(Qt::RightButton) << QPoint(0, 0);
    }

    void leftDragPans() {
        QFETCH(int, buttons);
        QFETCH(QPoint, moved);
        QVERIFY(showArea(QSize(500, 400), QSize(1500, 1000)));
        QScrollBar* h = m_area->horizontalScrollBar();
        QScrollBar* v = m_area->verticalScrollBar();
        h->setValue(400);
        v->setValue(300);
        const auto pressed = Qt::MouseButtons(buttons);
        const Qt::MouseButton button = pressed.testFlag(Qt::LeftButton) ? Qt::LeftButton : Qt::RightButton;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 200), QPointF(1200, 700), button, pressed,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(m_area->viewport(), &press);
        // The mouse goes left and up: the picture follows it, so the values grow.
        QMouseEvent move(QEvent::MouseMove, QPointF(170, 180), QPointF(1170, 680), Qt::NoButton, pressed,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(m_area->viewport(), &move);
        QCOMPARE(QPoint(h->value(), v->value()), QPoint(400, 300) + moved);
        QCOMPARE(view()->viewrect.virtualPos(), -(QPoint(400, 300) + moved));
    }

    void removedFilterLeavesDragsAlone() {
        QVERIFY(showArea(QSize(500, 400), QSize(1500, 1000)));
        m_area->removeMouseMoveEventFilter();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(200, 200), QPointF(1200, 700), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_area->viewport(), &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(170, 180), QPointF(1170, 680), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(m_area->viewport(), &move);
        QCOMPARE(m_area->horizontalScrollBar()->value(), 0);
    }
};

QTEST_MAIN(ScrollAreaTest)
#include "scroll_area_test.moc"
