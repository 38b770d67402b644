// The info icon with its style and balloon, and the diagram view: icon resources,
// balloon placement inside the active window, hover replacing the balloon, SVG
// loading and scaling, and the grey picture of a disabled diagram.
#include <memory>

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsSvgItem>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "plugin_base/BalloonWidget.h"
#include "plugin_base/InfoIcon.h"
#include "plugin_base/SvgView.h"
#include "plugin_base/TooltipHoverStyle.h"

namespace {

// The active window every balloon measures itself against.
const QRect kWindow(100, 80, 600, 400);

// Builds the event on the stack and delivers it with sendEvent, so the widget's hover handling has
// finished by the time this returns and the real pointer never moves. The point (4, 4) lies inside
// the 16 by 16 icon.
void enter(QWidget* widget) {
    QEnterEvent event(QPointF(4, 4), QPointF(4, 4), widget->mapToGlobal(QPointF(4, 4)));
    QCoreApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// The viewBox repeats the given size, so one unit of the body is one pixel at natural size. The
// body goes in last, so a percent sign in it is not taken for the width or height.
QString svg(int width, int height, const QString& body) {
    return QStringLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %1 %2\">%3"
               "</svg>")
        .arg(width)
        .arg(height)
        .arg(body);
}

// Grey means exactly equal channels, without tolerance. An image without pixels also counts as
// grey, so a caller must know that it has a real picture.
bool isGrey(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() != c.green() || c.green() != c.blue()) return false;
        }
    }
    return true;
}

}  // namespace

// One window serves all cases as the active one, and each case has to leave it without children or
// a layout of its own.
class PluginInfoTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        QVERIFY(m_files.isValid());
        m_window.setGeometry(kWindow);
        m_window.show();
        QApplication::setActiveWindow(&m_window);
        QVERIFY(QTest::qWaitForWindowActive(&m_window));
        // The expected balloon positions are computed from kWindow, so a window placed elsewhere
        // has to fail here and not as a puzzling offset in the placement rows.
        QCOMPARE(m_window.geometry(), kWindow);
    }

    // Every case starts with the window active, whichever window an earlier case showed.
    void init() {
        m_window.activateWindow();
        // Needed before each case and each data row, since one case clears the active window and
        // another shows a window of its own.
        QApplication::setActiveWindow(&m_window);
        QVERIFY(QTest::qWaitForWindowActive(&m_window));
    }

    void iconResourcesAndStyle() {
        for (const char* name : {":/info_16.png", ":/info_active.png"}) {
            const QPixmap picture(QString::fromLatin1(name));
            // A missing resource gives a null pixmap of size 0 by 0, so the size check also covers
            // a wrong resource name.
            QCOMPARE(picture.size(), QSize(16, 16));
        }
        TooltipHoverStyle style;
        QCOMPARE(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
        for (QStyle::StyleHint hint : {QStyle::SH_ToolTip_FallAsleepDelay, QStyle::SH_Menu_SubMenuPopupDelay,
                                       QStyle::SH_Widget_ShareActivation}) {
            // Only the wake-up delay is the style's own; the other hints must give what the
            // application's style gives.
            QCOMPARE(style.styleHint(hint), QApplication::style()->styleHint(hint));
        }
        QWidget anchor;
        InfoIcon icon(&anchor);
        QCOMPARE(icon.size(), QSize(16, 16));
        QVERIFY(icon.testAttribute(Qt::WA_Hover));
        QCOMPARE(icon.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
        QCOMPARE(icon.anchor(), &anchor);
    }

    void balloonPlacement_data() {
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<bool>("below");
        QTest::addColumn<bool>("pointerLeft");
        QTest::addColumn<QString>("horizontal");  // where the balloon's left edge lands
        // Below while anchor.y + height + 8 < the window's height (its height, not its bottom).
        QTest::newRow("below, pointer left") << QPoint(200, 150) << true << true << "pointer at the centre";
        QTest::newRow("above, pointer left") << QPoint(200, 390) << false << true << "pointer at the centre";
        // The anchor is 40 wide, so its centre is at 580, right of the window's middle at 400; x =
        // 200 puts it at 220, on the left.
        QTest::newRow("below, pointer right") << QPoint(560, 150) << true << false << "pointer at the centre";
        QTest::newRow("above, pointer right") << QPoint(560, 390) << false << false << "pointer at the centre";
        // The centre is at 60, so a tip 21 pixels in would put the left edge at 39, outside the
        // window that starts at 100. The balloon moves to 102 instead.
        QTest::newRow("pushed in on the left") << QPoint(40, 150) << true << true << "R.left + 2";
        // The centre is at 710, so the right end would reach 731, past the window's last column
        // 699. The left edge becomes 697 minus the width.
        QTest::newRow("pushed in on the right") << QPoint(690, 150) << true << false << "R.right - 2 - width";
    }
    void balloonPlacement() {
        QFETCH(QPoint, anchor);
        QFETCH(bool, below);
        QFETCH(bool, pointerLeft);
        QFETCH(QString, horizontal);
        const QSize anchorSize(40, 20);
        BalloonWidget balloon(anchor, anchorSize, "A message of some length", nullptr);
        // No show() comes before this: the constructor itself decides whether the balloon appears.
        QVERIFY(balloon.isVisible());
        QCOMPARE(balloon.message(), QStringLiteral("A message of some length"));
        QCOMPARE(balloon.placement().below, below);
        QCOMPARE(balloon.placement().pointerLeft, pointerLeft);
        const QSize size = balloon.size();
        // The side facing the anchor has 8 pixels more margin than the opposite one, 11 against 3,
        // which keeps the text clear of the pointer.
        QCOMPARE(balloon.contentsMargins(), below ? QMargins(4, 11, 4, 3) : QMargins(4, 3, 4, 11));
        // The balloon touches the anchor without a gap: an anchor at y = 150 and 20 high puts its
        // top at 170.
        QCOMPARE(balloon.y(), below ? anchor.y() + anchorSize.height() : anchor.y() - size.height());
        const int centre = anchor.x() + anchorSize.width() / 2;
        // The pointer's tip is 21 pixels from the balloon's near end.
        const int tip = pointerLeft ? balloon.x() + 21 : balloon.x() + size.width() - 21;
        // A balloon pushed in can no longer point at the anchor's centre, so these rows check the
        // edge and not the tip.
        if (horizontal == "R.left + 2") {
            QCOMPARE(balloon.x(), kWindow.left() + 2);
        } else if (horizontal == "R.right - 2 - width") {
            QCOMPARE(balloon.x(), kWindow.right() - 2 - size.width());
        } else {
            QCOMPARE(tip, centre);
        }
        // The mask holds the pointer: its tip row on the near edge.
        const int tipRow = below ? 0 : size.height() - 1;
        const int tipColumn = pointerLeft ? 21 : size.width() - 1 - 21;
        QVERIFY(balloon.mask().contains(QPoint(tipColumn, tipRow)));
        // Column 2 of the same row lies beside the pointer; a plain rectangular mask would contain
        // it.
        QVERIFY(!balloon.mask().contains(QPoint(2, tipRow)));
    }

    void hoverOpensReplacesAndClosesTheBalloon() {
        QHBoxLayout* layout = new QHBoxLayout(&m_window);
        auto* editor = new QLineEdit;
        layout->addWidget(editor);
        auto* icon = new InfoIcon(editor);
        layout->addWidget(icon);  // beside the editor, as a view puts it
        icon->setMessage("First text");
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));

        enter(icon);
        // A QPointer turns null when its object is deleted, which tells a replaced balloon from
        // one that is merely hidden.
        QPointer<BalloonWidget> first = icon->balloon();
        QVERIFY(first && first->isVisible());
        QCOMPARE(first->message(), QStringLiteral("First text"));
        QCOMPARE(first->parentWidget(), icon);
        icon->setMessage("Second text");
        // An open balloon keeps the text it was made with; a new message shows only in the next
        // one.
        QCOMPARE(first->message(), QStringLiteral("First text"));
        // Pointing at the editor's centre.
        const QPoint anchorTopLeft = editor->mapToGlobal(QPoint(0, 0));
        // The height is measured from the editor, the icon's anchor, and not from the icon that
        // received the event.
        QCOMPARE(first->y(), anchorTopLeft.y() + editor->height());

        enter(icon);
        // No leave came in between and no event loop ran, so the second enter itself must have
        // deleted the old balloon.
        QVERIFY(first.isNull());
        QVERIFY(icon->balloon());
        QCOMPARE(icon->balloon()->message(), QStringLiteral("Second text"));

        QTest::mouseClick(icon->balloon(), Qt::LeftButton);
        // The click only hides the balloon. The icon still holds it, and the leave below deletes
        // it.
        QVERIFY(icon->balloon() && !icon->balloon()->isVisible());  // closed until the leave
        QPointer<BalloonWidget> second = icon->balloon();
        leave(icon);
        QVERIFY(second.isNull());
        QCOMPARE(icon->balloon(), nullptr);
        // The window outlives this case, so its contents go by hand, the icon first while its
        // anchor still exists.
        delete icon;
        delete editor;
        delete layout;
    }

    void noActiveWindowNoBalloon() {
        // The next init() makes the window active again.
        QApplication::setActiveWindow(nullptr);
        QTRY_COMPARE(QApplication::activeWindow(), nullptr);
        BalloonWidget balloon(QPoint(200, 150), QSize(40, 20), "Never shown", nullptr);
        QVERIFY(!balloon.isVisible());
        QWidget anchor;
        InfoIcon icon(&anchor);
        enter(&icon);
        // The icon makes and keeps a balloon even now; only showing it depends on an active
        // window.
        QVERIFY(icon.balloon());
        QVERIFY(!icon.balloon()->isVisible());
    }

    void svgLoadingScalesAndKeepsTheOldDiagramOnFailure() {
        const QString wide = write("wide.svg", svg(400, 200, "<rect width=\"400\" height=\"200\" fill=\"#c03020\"/>"));
        const QString text = write("notes.svg", "not a drawing");
        SvgView view;
        QVERIFY(view.loadSvg(wide, 600));
        QGraphicsSvgItem* item = view.item();
        QVERIFY(item);
        // The width asked for sets the scale in both directions: 600 / 400 = 1.5, so the height of
        // 200 becomes 300.
        QCOMPARE(item->transform().m11(), 1.5);
        QCOMPARE(item->transform().m22(), 1.5);
        QCOMPARE(item->sceneBoundingRect().size(), QSizeF(600, 300));
        QCOMPARE(item->cacheMode(), QGraphicsItem::NoCache);
        QVERIFY(!view.loadSvg(text, 600));
        QVERIFY(!view.loadSvg(m_files.filePath("absent.svg"), 600));
        // Both failures, a file that is no SVG and a path without a file, must leave the same item
        // in the scene.
        QCOMPARE(view.item(), item);
        QCOMPARE(view.scene()->items().size(), 1);
        // A second load replaces the first diagram.
        QVERIFY(view.loadSvg(wide, 200));
        QCOMPARE(view.scene()->items().size(), 1);
        // The item is asked for again after the new load; 200 / 400 = 0.5 halves the height to
        // 100.
        QCOMPARE(view.item()->sceneBoundingRect().size(), QSizeF(200, 100));
    }

    void disabledDiagramIsGreyAndRenewedAfterResize() {
        const QString red = write("red.svg", svg(200, 100, "<rect width=\"200\" height=\"100\" fill=\"#c03020\"/>"));
        const QString corner =
            write("corner.svg", svg(200, 100, "<rect width=\"20\" height=\"20\" fill=\"#2040c0\"/>"));
        SvgView view;
        // Without scroll bars and frame the viewport is as large as the view, so the 200 by 100
        // diagram fills it and (100, 50) is its middle.
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setFrameShape(QFrame::NoFrame);
        view.resize(200, 100);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(view.loadSvg(red, 200));
        // Colour must be there first, otherwise the grey found later would say nothing about
        // disabling.
        QVERIFY(!isGrey(view.viewport()->grab().toImage()));

        view.setEnabled(false);
        QImage grey = view.viewport()->grab().toImage();
        QVERIFY(isGrey(grey));
        const QColor redAsGrey = grey.pixelColor(100, 50);
        // A blank light background would be grey too; the limit shows that the diagram itself was
        // drawn.
        QVERIFY(redAsGrey.lightness() < 200);

        // A diagram with empty parts shows the background there, not the old diagram.
        QVERIFY(view.loadSvg(corner, 200));
        grey = view.viewport()->grab().toImage();
        QVERIFY(isGrey(grey));
        // The blue square covers only 20 by 20 pixels, so (150, 70) is empty in this diagram but
        // was red in the one before.
        QVERIFY2(grey.pixelColor(150, 70).lightness() > redAsGrey.lightness(), "the red diagram still shows");

        view.resize(240, 120);
        QTRY_COMPARE(view.viewport()->size(), QSize(240, 120));
        grey = view.viewport()->grab().toImage();
        // The picture has to follow the new viewport size, not stay at the 200 by 100 made
        // earlier.
        QCOMPARE(grey.size(), QSize(240, 120));
        QVERIFY(isGrey(grey));
    }

private:
    // Returns the full path, or an empty string when the file cannot be opened. The QFile closes
    // on return, so the content is on disk before a view loads it.
    QString write(const QString& name, const QString& content) {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return QString();
        file.write(content.toUtf8());
        return path;
    }

    QTemporaryDir m_files;
    QWidget m_window;
};

// Creates the QApplication before the test object, which the QWidget member needs.
QTEST_MAIN(PluginInfoTest)
#include "info_test.moc"
