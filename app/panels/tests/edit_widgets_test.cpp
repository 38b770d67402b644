// The edit widgets, the balloon tip and the search field: their arithmetic,
// corrections, validators and placement.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

#include <qttest/QtTestSupport.h>

#include "panels/BalloonTip.h"
#include "panels/ComboBox.h"
#include "panels/DoubleSliderBox.h"
#include "panels/DoubleSpinBox.h"
#include "panels/EditMath.h"
#include "panels/HexDoubleLineEdit.h"
#include "panels/HexIntLineEdit.h"
#include "panels/LongLongSpinBox.h"
#include "panels/PanelsSetup.h"
#include "panels/SearchLineEdit.h"
#include "panels/Slider.h"
#include "panels/SliderBox.h"
#include "panels/SpinBox.h"

using namespace brindle::panels;

namespace {

// Replaces the editor's text and presses Enter, as an operator would.
void typeAndEnter(QAbstractSpinBox* box, const QString& text) {
    // Selecting everything first makes the typed text replace the old one, suffix included. The
    // keys pass the box's validator one by one as in real typing; Return goes to the box itself.
    auto* edit = box->findChild<QLineEdit*>();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// An empty string stands for no balloon, so a missing one fails the comparison instead of
// dereferencing null.
QString balloonText() { return BalloonTip::current() ? BalloonTip::current()->message() : QString(); }

}  // namespace

// Exercises the panels' editors from outside: values go in through setters, typed keys, wheel
// events or slider moves, and come back from the paired control, the validator or the balloon.
// Number boxes, sliders and their double versions are checked for scaling, snapping and
// saturation. Corrections of typed values surface in BalloonTip, which keeps one current balloon
// for the whole application, so cleanup hides it after each test. Table-driven tests take their
// cases from the _data method of the same name.
class EditWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        brindle::panels::initialize();
    }
    // Runs after each test function, so a balloon left over from one test cannot satisfy or
    // disturb the next.
    void cleanup() { BalloonTip::hideCurrent(); }

    void scaleFactorFollowsStep_data() {
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("sliderStep");
        // The slider counts in whole numbers, so its step is the box's step times the factor: 0.05
        // * 1e5 = 5000. The other rows follow alike, down to 1e-8 * 1e11 = 1000.
        QTest::newRow("0.05") << 0.05 << 1e5 << 5000;
        QTest::newRow("2") << 2.0 << 1.0 << 2;
        QTest::newRow("0.5") << 0.5 << 1e4 << 5000;
        QTest::newRow("1e-8") << 1e-8 << 1e11 << 1000;
    }
    void scaleFactorFollowsStep() {
        QFETCH(double, step);
        QFETCH(double, factor);
        QFETCH(int, sliderStep);
        DoubleSliderBox box;
        box.setSingleStep(step);
        QCOMPARE(box.factor(), factor);
        QCOMPARE(box.slider()->singleStep(), sliderStep);
    }

    // Exposure times: logarithmic positions 0..99; a lower bound of 0 has no
    // logarithm and maps linearly instead of turning -inf into an int.
    void logarithmicEnds_data() {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("position");
        QTest::addColumn<double>("value");
        QTest::newRow("first position, lower bound") << 10.0 << 1000000.0 << 0 << 10.0;
        QTest::newRow("last position, upper bound") << 10.0 << 1000000.0 << 99 << 1000000.0;
        // 10 to 1000000 spans five decades, and 33 / 99 is a third of them: 10^2.667 is about
        // 464.16, which the step of 1 brings to 464.
        QTest::newRow("a third of the way: 10^(1 + 5/3)") << 10.0 << 1000000.0 << 33 << 464.0;
        QTest::newRow("minimum 0: first position") << 0.0 << 990.0 << 0 << 0.0;
        // Linear mapping: 990 * 50 / 99 = 500.
        QTest::newRow("minimum 0: linear middle") << 0.0 << 990.0 << 50 << 500.0;
        QTest::newRow("minimum 0: last position") << 0.0 << 990.0 << 99 << 990.0;
    }
    void logarithmicEnds() {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, position);
        QFETCH(double, value);
        DoubleSliderBox box;
        box.setSingleStep(1.0);
        // The last two arguments are the slider's ends, so positions run from 0 to 99.
        box.setRange(min, max, 0.0, 99.0);
        QVERIFY(box.slider()->isLogarithmic());
        box.slider()->setValue(position);
        QCOMPARE(box.value(), value);
        // Now the other direction, from value to position: both ends must land exactly on the
        // slider's ends, also when the minimum is 0.
        box.setValue(max);
        QCOMPARE(box.slider()->value(), 99);
        box.setValue(min);
        QCOMPARE(box.slider()->value(), 0);
    }

    void valueListSnapsAndWraps() {
        SliderBox box;
        box.setRange(0, 100);
        // With a list the slider moves over the indices 0 to 3 and no longer over the values; the
        // spin box still takes values.
        box.setValueList({1, 2, 4, 8});
        QCOMPARE(box.slider()->minimum(), 0);
        QCOMPARE(box.slider()->maximum(), 3);
        const struct {
            qlonglong typed;
            qlonglong value;
            int index;
        } cases[] = {{5, 4, 2}, {6, 4, 2}, {7, 8, 3}, {1, 1, 0}, {3, 2, 1}};
        for (const auto& c : cases) {
            box.spinBox()->setValue(c.typed);
            QCOMPARE(box.value(), c.value);
            QCOMPARE(box.slider()->value(), c.index);
        }
        box.slider()->setValue(1);
        QCOMPARE(box.value(), 2);

        LongLongSpinBox spin;
        // Given out of order on purpose: limits and steps follow the sorted list 1, 2, 4, 8.
        spin.setValueList({8, 1, 4, 2});
        QCOMPARE(spin.minimum(), 1);
        QCOMPARE(spin.maximum(), 8);
        spin.setValue(8);
        // Upwards from the last entry wraps to the first. Downwards from the first does not wrap,
        // so the next step leaves 1 in place. A step of 2 then moves two entries on, to 4.
        spin.stepBy(1);
        QCOMPARE(spin.value(), 1);
        spin.stepBy(-1);
        QCOMPARE(spin.value(), 1);
        spin.stepBy(2);
        QCOMPARE(spin.value(), 4);
    }

    void steppingSaturatesAndStaysInRange() {
        LongLongSpinBox spin;
        spin.setMinimum(0);
        spin.setMaximum(100);
        spin.setSingleStep(10);
        spin.setValue(95);
        // 95 + 10 would pass 100. The step is refused as a whole and not cut to the maximum, so 95
        // stays; downwards there is room, giving 85.
        spin.stepBy(1);
        QCOMPARE(spin.value(), 95);
        spin.stepBy(-1);
        QCOMPARE(spin.value(), 85);

        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        constexpr qint64 kMin = std::numeric_limits<qint64>::min();
        // Plain signed addition would overflow here, which is undefined behaviour in C++. The sum
        // stops at the type's end instead; sums that fit are untouched.
        QCOMPARE(saturatingAdd(kMax - 5, 10), kMax);
        QCOMPARE(saturatingAdd(kMin + 5, -10), kMin);
        QCOMPARE(saturatingAdd(5, -10), qint64(-5));
        LongLongSpinBox wide;
        wide.setMinimum(kMin);
        wide.setMaximum(kMax);
        wide.setSingleStep(1000);
        wide.setValue(kMax - 1);
        // kMax - 1 plus 1000 saturates to kMax. That equals the maximum and is in range, so this
        // step is taken, unlike the one from 95 above.
        wide.stepBy(1);
        QCOMPARE(wide.value(), kMax);
    }

    void outOfRangeEntriesAreCorrectedWithABalloon() {
        QWidget window;
        window.resize(300, 200);
        // The boxes are children of the window on the stack, which deletes them.
        auto* longBox = new LongLongSpinBox(&window);
        longBox->setSuffix(" us");
        longBox->setMinimum(0);
        longBox->setMaximum(1000);
        longBox->setValue(5);
        auto* spin = new SpinBox(&window);
        spin->setRange(0, 255);
        auto* pair = new DoubleSliderBox(&window);
        pair->setSingleStep(1.0);
        pair->setRange(1, 100, 0, 0);
        window.show();

        // Unlike a step beyond the range, a typed value beyond it is set to the limit: 5000
        // becomes 1000, and the balloon names both limits.
        typeAndEnter(longBox, "5000 us");
        QCOMPARE(longBox->value(), 1000);
        QCOMPARE(longBox->findChild<QLineEdit*>()->text(), QString("1000 us"));
        QCOMPARE(balloonText(), QString("Minimum:0 Maximum:1000"));

        typeAndEnter(spin, "300");
        QCOMPARE(spin->value(), 255);
        QCOMPARE(balloonText(), QString("Minimum:0 Maximum:255"));

        typeAndEnter(pair->spinBox(), "150");
        QCOMPARE(pair->value(), 100.0);
        // The double box writes its limits with four decimals, where the integer boxes write none.
        QCOMPARE(balloonText(), QString("Minimum: 1.0000 Maximum:100.0000"));

        // Never two balloons: each correction replaced the one before.
        const auto tops = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(tops.begin(), tops.end(),
                               [](QWidget* w) { return qobject_cast<BalloonTip*>(w) != nullptr && w->isVisible(); }),
                 1);
    }

    void decimalCommaIsTakenThroughGermanWriting() {
        DoubleSpinBox spin;
        // In English the comma separates thousands and is no decimal sign, so the box has to
        // handle it itself; the result must be 2.5 and not 25.
        spin.setLocale(QLocale(QLocale::English));
        spin.setRange(0, 10);
        spin.setDecimals(4);
        spin.show();
        QString text = "2,5";
        int pos = 3;
        // Intermediate would do as well. Invalid would not, because the editor drops a keystroke
        // that leads to it and the comma could never be typed.
        QVERIFY(spin.validate(text, pos) != QValidator::Invalid);
        typeAndEnter(&spin, "2,5");
        QCOMPARE(spin.value(), 2.5);
        QVERIFY(!spin.invalidEntry());
    }

    void hexValidators_data() {
        QTest::addColumn<bool>("doubleEdit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("state");
        QTest::newRow("0x and four digits") << false << "0x1aF3" << int(QValidator::Acceptable);
        QTest::newRow("decimal") << false << "12345" << int(QValidator::Acceptable);
        // Intermediate, since an operator has to pass through this text on the way to a number;
        // Invalid would block the x. A trailing point in the double editor is let through for the
        // same reason.
        QTest::newRow("0x alone") << false << "0x" << int(QValidator::Intermediate);
        QTest::newRow("0x and nine digits") << false << "0x123456789" << int(QValidator::Invalid);
        QTest::newRow("digits and a letter") << false << "12a" << int(QValidator::Invalid);
        QTest::newRow("double: point number") << true << "12.5" << int(QValidator::Acceptable);
        QTest::newRow("double: leading point") << true << ".5" << int(QValidator::Acceptable);
        QTest::newRow("double: trailing point") << true << "12." << int(QValidator::Intermediate);
        QTest::newRow("double: two points") << true << "1.2.3" << int(QValidator::Invalid);
        QTest::newRow("double: hex") << true << "0xFF" << int(QValidator::Acceptable);
    }
    void hexValidators() {
        QFETCH(bool, doubleEdit);
        QFETCH(QString, text);
        QFETCH(int, state);
        HexIntLineEdit hexInt;
        HexDoubleLineEdit hexDouble;
        // The cast gives both branches a common type; two unrelated subclass pointers would not
        // compile in a conditional expression.
        QLineEdit* edit = doubleEdit ? static_cast<QLineEdit*>(&hexDouble) : &hexInt;
        int pos = 0;
        QCOMPARE(int(edit->validator()->validate(text, pos)), state);
    }

    void isHexadecimal() {
        HexIntLineEdit edit;
        // A capital X counts as the prefix too. 0x1f and 31 are the same number, so it is the
        // writing that decides and not the value.
        edit.setText("0X1f");
        QVERIFY(edit.isHexadecimal());
        edit.setText("31");
        QVERIFY(!edit.isHexadecimal());
    }

    void wheelWithoutFocusKeepsTheSelection() {
        QWidget window;
        auto* combo = new ComboBox(&window);
        combo->addItems({"a", "b", "c"});
        combo->setCurrentIndex(1);
        window.show();
        // One notch downwards, 120 units of angle, which would move a plain QComboBox on to the
        // next entry.
        QWheelEvent wheel(QPointF(5, 5), combo->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(combo, &wheel);
        QVERIFY(!combo->hasFocus());
        QCOMPARE(combo->currentIndex(), 1);
        // Left unaccepted, the event can travel on to a parent, so a surrounding scroll area still
        // scrolls.
        QVERIFY(!wheel.isAccepted());
    }

    // A known 800 x 600 screen: the corner of the arrow and where the balloon stands.
    void balloonPlacement_data() {
        QTest::addColumn<QPoint>("anchor");
        QTest::addColumn<bool>("top");
        QTest::addColumn<bool>("left");
        QTest::addColumn<QPoint>("windowPos");
        const QSize hint(200, 60);
        Q_UNUSED(hint);
        // The window starts 18 pixels left of the anchor, 100 - 18 = 82, and its top is at the
        // anchor's height.
        QTest::newRow("room below and right") << QPoint(100, 100) << true << true << QPoint(82, 100);
        // 580 + 60 passes the screen's height of 600, so the balloon stands above the anchor: 580
        // - 60 = 520, with the arrow at the bottom.
        QTest::newRow("near the bottom") << QPoint(100, 580) << false << true << QPoint(82, 520);
        // 200 pixels do not fit to the right of 790. The window is held at 597 and ends at 797,
        // inside the screen, with the arrow on the right.
        QTest::newRow("near the right") << QPoint(790, 100) << true << false << QPoint(597, 100);
        QTest::newRow("bottom right corner") << QPoint(790, 590) << false << false << QPoint(597, 530);
        // 5 - 18 would be -13, off the screen; the window is held at 2 instead.
        QTest::newRow("left edge") << QPoint(5, 100) << true << true << QPoint(2, 100);
    }
    void balloonPlacement() {
        QFETCH(QPoint, anchor);
        QFETCH(bool, top);
        QFETCH(bool, left);
        QFETCH(QPoint, windowPos);
        const QRect screen(0, 0, 800, 600);
        const auto p = placeBalloon(anchor, QSize(200, 60), QSize(200, 60), screen);
        QCOMPARE(p.arrowAtTop, top);
        QCOMPARE(p.arrowAtLeft, left);
        QCOMPARE(p.windowPos, windowPos);
        // QRect::right() is left + width - 1, here 799, so the balloon has to end at 798 or
        // before.
        QVERIFY(p.windowPos.x() + 200 <= screen.right() - 1);
    }

    void balloonOnTheScreen() {
        // The same rules on the real screen: five pixels from the bottom right corner there is no
        // room below or to the right, so both arrow flags must be false.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        BalloonTip::showMessage(3, "Invalid Value", "Minimum:0 Maximum:1000",
                                QPoint(screen.right() - 5, screen.bottom() - 5), true);
        BalloonTip* first = BalloonTip::current();
        QVERIFY(first);
        QVERIFY(!first->arrowAtTop());
        QVERIFY(!first->arrowAtLeft());
        QVERIFY(first->geometry().right() <= screen.right() - 2);
        QVERIFY(first->geometry().bottom() <= screen.bottom());
        brindle::qttest::saveScreenshot(first, "panels", "balloon_bottom_right");

        // QPointer turns null when its object is deleted. Checked without running the event loop,
        // it shows that the next showMessage deletes the old balloon at once, so first must not be
        // used after that call.
        QPointer<BalloonTip> watch(first);
        BalloonTip::showMessage(1, "Title", "Second", QPoint(10, 10), true);
        QVERIFY(watch.isNull());
        QVERIFY(BalloonTip::current() && BalloonTip::current()->arrowAtTop());

        // Without title and text no balloon is made, yet the current one still goes away.
        BalloonTip::showMessage(1, QString(), QString(), QPoint(10, 10), true);
        QVERIFY(BalloonTip::current() == nullptr);

        // A mouse press anywhere closes the balloon.
        BalloonTip::showMessage(1, "Title", "Third", QPoint(10, 10), true);
        QWidget other;
        other.show();
        QTest::mouseClick(&other, Qt::LeftButton);
        QTRY_VERIFY(BalloonTip::current() == nullptr);
    }

    void wideMessageWraps() {
        const int limit = QGuiApplication::primaryScreen()->availableGeometry().width() / 3;
        // The replacement puts a space after each run of 20 letters. Word wrap needs such break
        // points; 400 letters in one piece would offer none.
        BalloonTip balloon(0, "Title", QString(400, QChar('w')).replace(QRegularExpression("(w{20})"), "\\1 "));
        auto labels = balloon.findChildren<QLabel*>();
        bool wrapped = false;
        // One and the same label has to wrap and be exactly a third of the available screen width.
        for (QLabel* label : labels) wrapped = wrapped || (label->wordWrap() && label->width() == limit);
        QVERIFY(wrapped);
    }

    void searchFieldEmitsPatterns() {
        SearchLineEdit field;
        field.show();
        QSignalSpy spy(&field, &SearchLineEdit::searchWordEntered);
        field.setText("Gain(");
        // One setText gives one signal, not one per character.
        QCOMPARE(spy.count(), 1);
        auto expression = spy.takeFirst()[0].value<QRegularExpression>();
        QCOMPARE(expression.pattern(), QString("Gain("));
        // The open parenthesis makes the pattern invalid, and it is emitted all the same,
        // unescaped. A receiver has to ask isValid() before using the expression.
        QVERIFY(!expression.isValid());
        QVERIFY(expression.patternOptions() & QRegularExpression::CaseInsensitiveOption);

        field.setText("g.in");
        expression = spy.takeFirst()[0].value<QRegularExpression>();
        // The point matches any character, case is ignored and the match may lie anywhere, so
        // "g.in" finds the "Gain" in "AnalogGain".
        QVERIFY(expression.match("AnalogGain").hasMatch());

        QTest::mouseClick(field.button(), Qt::LeftButton);
        QCOMPARE(field.text(), QString());
        // Clearing by button emits once, with an empty pattern, so that a receiver learns that the
        // search has ended.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.takeFirst()[0].value<QRegularExpression>().pattern(), QString());
        // With the field empty the button no longer clears (nothing to emit).
        QTest::mouseClick(field.button(), Qt::LeftButton);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(field.placeholderText(), QString("Search for feature...."));
        QVERIFY(field.focusPolicy() == Qt::NoFocus);
        QVERIFY(!QIcon(":/discovery.png").isNull());
        QVERIFY(!QIcon(":/search_line_edit_clear.png").isNull());
    }
};

QTEST_MAIN(EditWidgetsTest)
#include "edit_widgets_test.moc"
