// The mouse position strip: which fields a pixel fills, which fields a channel count
// shows, and the filter that turns a view's mouse events into signals.
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <qttest/QtTestSupport.h>

#include "display/MousePositionWidget.h"
#include "display/ObjectNames.h"

using brindle::qttest::child;

namespace {

// X and Y come first, then red, green, blue and alpha. The six entries of an expected row have to
// follow this order.
const QStringList kFields = {"lineEditXCoord", "lineEditYCoord", "lineEditRVal",
                             "lineEditGVal",   "lineEditBVal",   "lineEditAVal"};
// hiddenOnes() keeps this order and QCOMPARE on lists minds it, so an expected subset has to name
// its widgets in the order they have here.
const QStringList kCollapsible = {"labelFrameNr_4", "lineEditGVal",   "labelFrameNr_5",
                                  "lineEditBVal",   "labelFrameNr_6", "lineEditAVal"};

QStringList fieldTexts(MousePositionWidget& w) {
    QStringList texts;
    for (const QString& name : kFields) texts << child<QLineEdit>(&w, name)->text();
    return texts;
}

QStringList hiddenOnes(MousePositionWidget& w) {
    QStringList hidden;
    for (const QString& name : kCollapsible)
        if (child<QWidget>(&w, name)->isHidden()) hidden << name;
    return hidden;
}

// Counts what reaches the watched widget, to show the filter lets everything through.
class Watched : public QWidget {
public:
    int received = 0;

protected:
    // An event filter runs before event(), so a filter that returned true would swallow the event
    // and leave the count where it was.
    bool event(QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
            e->type() == QEvent::MouseMove || e->type() == QEvent::Wheel)
            ++received;
        return QWidget::event(e);
    }
};

}  // namespace

class MousePositionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void setPixelInfo_data() {
        QTest::addColumn<QList<quint32>>("values");
        QTest::addColumn<QStringList>("expected");
        // Every field says "old" before; the position is (12, 34).
        QTest::newRow("none clears all") << QList<quint32>{} << QStringList{"", "", "", "", "", ""};
        // The one sample goes to the red field and the other three keep their text: a field
        // without a sample is left alone here, not cleared.
        QTest::newRow("grey") << QList<quint32>{7} << QStringList{"12", "34", "7", "old", "old", "old"};
        // Two samples fit neither grey, RGB nor RGBA, so the position moves on while the four
        // sample fields stay as they were.
        QTest::newRow("two: position only")
            << QList<quint32>{5, 6} << QStringList{"12", "34", "old", "old", "old", "old"};
        QTest::newRow("rgb") << QList<quint32>{1, 2, 3} << QStringList{"12", "34", "1", "2", "3", "old"};
        // 4095 comes back in full decimal, so a 12-bit sample is not scaled down to 8 bits.
        QTest::newRow("rgba") << QList<quint32>{1, 2, 3, 4095} << QStringList{"12", "34", "1", "2", "3", "4095"};
        QTest::newRow("five: position only")
            << QList<quint32>{1, 2, 3, 4, 5} << QStringList{"12", "34", "old", "old", "old", "old"};
    }

    void setPixelInfo() {
        QFETCH(QList<quint32>, values);
        QFETCH(QStringList, expected);
        MousePositionWidget w;
        // The seed text tells an untouched field ("old") from a cleared one (""). In empty fields
        // both would look the same.
        for (const QString& name : kFields) child<QLineEdit>(&w, name)->setText("old");
        w.setPixelInfo(MousePixelInfo{12, 34, std::vector<std::uint32_t>(values.begin(), values.end())});
        QCOMPARE(fieldTexts(w), expected);
    }

    void numChannels_data() {
        QTest::addColumn<int>("before");  // 0: a fresh widget
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("firstLabel");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("grey") << 0 << 1 << "Grey " << kCollapsible;
        // Going from one channel to three has to bring back the green and blue widgets that grey
        // hid, while the alpha pair stays hidden.
        QTest::newRow("rgb after grey") << 1 << 3 << " R " << QStringList{"labelFrameNr_6", "lineEditAVal"};
        QTest::newRow("rgba after grey") << 1 << 4 << " R " << QStringList{};
        QTest::newRow("rgb after rgba") << 4 << 3 << " R " << QStringList{"labelFrameNr_6", "lineEditAVal"};
        QTest::newRow("two after grey: unchanged") << 1 << 2 << "Grey " << kCollapsible;
        // Also pins the starting state of the form: the colour label, with all six collapsible
        // widgets showing, which a count of two then leaves as it is.
        QTest::newRow("two on a fresh strip: unchanged") << 0 << 2 << " R " << QStringList{};
        QTest::newRow("zero after rgb: unchanged") << 3 << 0 << " R " << QStringList{"labelFrameNr_6", "lineEditAVal"};
    }

    void numChannels() {
        QFETCH(int, before);
        QFETCH(int, channels);
        QFETCH(QString, firstLabel);
        QFETCH(QStringList, hidden);
        MousePositionWidget w;
        w.show();
        // A collapsed widget must give its space away even where the form kept it.
        for (const QString& name : kCollapsible) {
            // The flag is switched on first, so the check further down can pass only if the strip
            // itself switches it off. sizePolicy() returns a copy, hence the write back.
            QWidget* widget = child<QWidget>(&w, name);
            QSizePolicy policy = widget->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            widget->setSizePolicy(policy);
        }
        // 0 in this column means that no earlier call is made. A channel count of 0 is tested
        // through the other column, in the row that starts from 3.
        if (before != 0) w.onNumChannelsChanged(before);
        w.onNumChannelsChanged(channels);
        QCOMPARE(child<QLabel>(&w, "labelFrameNr_3")->text(), firstLabel);
        QCOMPARE(hiddenOnes(w), hidden);
        if (channels == 1) {
            for (const QString& name : kCollapsible)
                QVERIFY2(!child<QWidget>(&w, name)->sizePolicy().retainSizeWhenHidden(), qPrintable(name));
        }
    }

    void formFields() {
        MousePositionWidget w;
        QCOMPARE(w.objectName(), QString("mousePositionWidget"));
        for (const QString& name : kFields) {
            auto* field = child<QLineEdit>(&w, name);
            QVERIFY2(!field->isEnabled() && !field->hasFrame(), qPrintable(name));
        }
        w.show();
        w.setPixelInfo(MousePixelInfo{1023, 4095, {4095, 2048, 17, 255}});
        QVERIFY(!brindle::qttest::saveScreenshot(&w, "display", "mouse_position_rgba").isEmpty());
        w.onNumChannelsChanged(1);
        w.setPixelInfo(MousePixelInfo{12, 7, {255}});
        // The new label text is laid out when the posted layout request runs.
        auto* first = child<QLabel>(&w, "labelFrameNr_3");
        QTRY_VERIFY(first->width() >= first->sizeHint().width());
        QVERIFY(!brindle::qttest::saveScreenshot(&w, "display", "mouse_position_grey").isEmpty());
    }

    // A change of channels finds the first label with room for its new text at once, before the
    // layout pass it asks for: the row around the strip may keep the strip's old size meanwhile.
    void channelLabelHasRoomBeforeTheNextLayout_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("channels");
        QTest::newRow("grey on a fresh strip") << 0 << 1;
        QTest::newRow("grey after rgb") << 3 << 1;
        QTest::newRow("rgb after grey") << 1 << 3;
    }

    void channelLabelHasRoomBeforeTheNextLayout() {
        QFETCH(int, before);
        QFETCH(int, channels);
        MousePositionWidget w;
        // Applied before the window is shown, so the first layout already settles on this state.
        // The later change then starts from widths made for the old label text.
        if (before != 0) w.onNumChannelsChanged(before);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
        // No event may be processed between this call and the measurement below. A run of the
        // event loop would let the layout pass widen the label and so cover up one that was too
        // narrow at first.
        w.onNumChannelsChanged(channels);
        auto* first = child<QLabel>(&w, "labelFrameNr_3");
        // The advance covers the spaces in the text too. It is compared with contentsRect(), which
        // leaves out the label's frame and margins, as only that inner part can hold text.
        const int needed = first->fontMetrics().horizontalAdvance(first->text());
        QVERIFY2(first->contentsRect().width() >= needed, qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3")
                                                                         .arg(first->text())
                                                                         .arg(needed)
                                                                         .arg(first->contentsRect().width())));
    }

    void filterSignalsAndPasses_data() {
        QTest::addColumn<int>("type");
        QTest::newRow("press") << int(QEvent::MouseButtonPress);
        QTest::newRow("release") << int(QEvent::MouseButtonRelease);
        QTest::newRow("move") << int(QEvent::MouseMove);
        QTest::newRow("wheel") << int(QEvent::Wheel);
    }

    void filterSignalsAndPasses() {
        QFETCH(int, type);
        MousePositionWidget w;
        Watched view;
        // w is declared before view, so it is destroyed after it and outlives the widget whose
        // events feed its signals.
        view.installEventFilter(new MousePositionWidget::MouseMoveEventFilter(&w, &view));
        QSignalSpy press(&w, &MousePositionWidget::mousePress);
        QSignalSpy release(&w, &MousePositionWidget::mouseRelease);
        QSignalSpy move(&w, &MousePositionWidget::mouseMove);
        QSignalSpy wheel(&w, &MousePositionWidget::mouseWheel);
        const QPointF at(5, 6);
        if (type == QEvent::Wheel) {
            QWheelEvent e(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            // sendEvent() delivers before it returns and does not take the event over, so an event
            // on the stack is enough and the spies are filled by the time they are compared.
            QCoreApplication::sendEvent(&view, &e);
        } else {
            QMouseEvent e(QEvent::Type(type), at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&view, &e);
        }
        // All four spies are checked in every row: a press has to give 1, 0, 0, 0, so a filter
        // that raises a second signal fails as well.
        QCOMPARE(press.count(), type == QEvent::MouseButtonPress ? 1 : 0);
        QCOMPARE(release.count(), type == QEvent::MouseButtonRelease ? 1 : 0);
        QCOMPARE(move.count(), type == QEvent::MouseMove ? 1 : 0);
        QCOMPARE(wheel.count(), type == QEvent::Wheel ? 1 : 0);
        QCOMPARE(view.received, 1);
    }
};

QTEST_MAIN(MousePositionTest)
#include "mouse_position_test.moc"
