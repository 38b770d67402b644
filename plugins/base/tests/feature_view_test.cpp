// The feature views and the widget helpers bound to the page camera's real features:
// enabled state by read-only flag and condition, ranges and scaling, which changes
// write (operator input only), texts, tooltips, missing and unavailable features.
#include <climits>
#include <memory>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QEnterEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "plugin_base/BalloonWidget.h"
#include "plugin_base/DoubleSpinBox.h"
#include "plugin_base/FeatureWidgets.h"
#include "plugin_base/InfoIcon.h"
#include "plugin_base/LineEdit.h"
#include "plugin_base/LogSpinBox.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_base/PluginLogger.h"
#include "plugin_base/SpinBox.h"
#include "plugin_base/customSpinBox.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/RecordingFeature.h"
#include "plugin_testing/RecordingHost.h"

using brindle::plugintest::PageCameras;
using brindle::plugintest::RecordingHost;
using brindle::plugintest::WriteLog;

namespace {

// Addresses passed to setReg, which changes a camera value without going through the page's
// manager, so the change never appears in Page::writes(). This one backs TestInteger, whose grid
// is 16.
constexpr std::uint64_t kIntegerRegister = 0x3200;
constexpr std::uint64_t kReadOnlyRegister = 0x3220;
// Written as 0 or 1: 0 makes TestOptional unavailable, 1 makes it available again.
constexpr std::uint64_t kOptionalSwitchRegister = 0x331C;

// A page: a form the views bind to, the feature manager over recorded features and the
// file's logger leading to a recording host.
class Page {
public:
    // The write log is created first and then shared with the manager, so writes() reads the same
    // entries that the manager's recorded features add. The camera's features come from index 0,
    // the index used throughout these tests.
    explicit Page(PageCameras& cameras)
        : m_writes(std::make_shared<WriteLog>()),
          manager(brindle::plugintest::recordWrites(cameras.features(0), m_writes)) {
        // Passing the widget to the constructor installs the layout on it, and the widget then
        // owns the layout. The raw pointer is only for access.
        layout = new QVBoxLayout(&widget);
        // The page's own address is the key for the logger, which is a single shared instance. The
        // destructor must pass the same key to detachPage.
        PluginLogger::instance().attachPage(this, host);
    }
    // The destructor body runs before the members are destroyed, so the logger lets go of the page
    // while host still exists.
    ~Page() { PluginLogger::instance().detachPage(this); }

    // The editor is created without a parent. addWidget gives it to the page's widget, which
    // deletes it, so callers must not. Views declared after the Page in a test are destroyed
    // before it, while their editors still exist.
    template <class T>
    T* add() {
        auto* editor = new T;
        layout->addWidget(editor);
        return editor;
    }
    QStringList writes() const { return m_writes->entries(); }
    // Reduces each recorded "Log" call to its argument at index 1, the message text. The tests
    // compare only these texts, in the order in which they were logged.
    QStringList logs() const {
        QStringList lines;
        for (const auto& call : host.callsOf(QStringLiteral("Log"))) lines << call.value(1);
        return lines;
    }
    // Forgets both records, so that later checks see only what happens from here on. Used once a
    // test has prepared its values through the recorded manager or provoked messages on purpose.
    void clear() {
        m_writes->clear();
        host.clearCalls();
    }

    RecordingHost host;

private:
    // Must stay declared above manager: members are initialised in declaration order, and the
    // constructor passes this pointer on while building manager. Below it, recordWrites would
    // receive a pointer that is not constructed yet.
    std::shared_ptr<WriteLog> m_writes;

public:
    FeatureManager manager;
    // Declared after manager and so destroyed before it: the editors go away while the manager
    // they were bound to is still there.
    QWidget widget;
    QVBoxLayout* layout = nullptr;
};

// One view of any kind, owned as its own class.
struct AnyView {
    // makeView fills exactly one of these four pointers. Keeping the concrete type gives tests
    // access to members such as LogSpinBox::spinBox(), and deletes the view as the class it was
    // created as.
    std::unique_ptr<DoubleSpinBox> doubleView;
    std::unique_ptr<SpinBox> spinView;
    std::unique_ptr<LogSpinBox> logView;
    std::unique_ptr<LineEdit> lineView;
    // Does not own: points at the view held by whichever pointer above is set. The view lives on
    // the heap, so this address stays valid when AnyView is returned or moved.
    FeatureView* view = nullptr;
};

// Builds the named kind on a fresh editor in the page, so that table-driven tests can treat the
// kinds alike through FeatureView. A name that matches none of the three spin box kinds yields a
// LineEdit.
AnyView makeView(Page& page, const QString& kind, const QString& feature, bool readOnly,
                 const std::vector<QWidget*>& related = {}) {
    AnyView any;
    if (kind == "DoubleSpinBox") {
        // The last two arguments are the step and the decimal exponent. Exponent 0 shows the
        // feature's value unscaled.
        any.doubleView = std::make_unique<DoubleSpinBox>(page.add<QDoubleSpinBox>(), page.manager, feature, related,
                                                         readOnly, 0.01, 0);
        any.view = any.doubleView.get();
    } else if (kind == "SpinBox") {
        // The final true is the hide flag: an unavailable feature hides its editor instead of only
        // disabling it.
        any.spinView = std::make_unique<SpinBox>(page.add<QSpinBox>(), page.manager, feature, related, readOnly, true);
        any.view = any.spinView.get();
    } else if (kind == "LogSpinBox") {
        // Takes a plain QWidget rather than a spin box. The box the operator uses is reached
        // through spinBox().
        any.logView = std::make_unique<LogSpinBox>(page.add<QWidget>(), page.manager, feature, related, readOnly, true);
        any.view = any.logView.get();
    } else {
        any.lineView = std::make_unique<LineEdit>(page.add<QLineEdit>(), page.manager, feature, related, readOnly);
        any.view = any.lineView.get();
    }
    return any;
}

// Gives the editor real keyboard focus, which DoubleSpinBox needs before it writes. By default a
// failed check returns only from this helper; the failure is recorded, but the calling test goes
// on.
void focus(QWidget& window, QWidget* editor) {
    window.show();
    QApplication::setActiveWindow(&window);
    // Focus is given only inside an active window, so activation has to be complete before
    // setFocus can take effect.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    editor->setFocus();
    // Focus may arrive through the event loop, so this polls instead of checking once.
    QTRY_VERIFY(editor->hasFocus());
}

}  // namespace

// Qt Test runs a slot once per row of the slot with the same name plus "_data". Tests that need a
// page build their own, but the cameras are shared by the whole run, so values left in them carry
// over to later tests and rows.
class PluginFeatureViewTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test. The warning check is installed before the cameras exist, so
    // it also covers connections made while they are being built.
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
    }
    void cleanupTestCase() { m_cameras.reset(); }

    // The two expected columns are separate because initialize() and update() weigh the flag, the
    // condition and the feature's own access differently, depending on the kind of view.
    void readOnlyFlagAndEnableCondition_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("feature");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("condition");
        QTest::addColumn<bool>("enabledAfterInitialize");
        QTest::addColumn<bool>("enabledAfterUpdate");
        QTest::newRow("DoubleSpinBox") << "DoubleSpinBox"
                                       << "TestFloat" << false << true << true << true;
        // Its value update enables it again whenever the feature is writable.
        QTest::newRow("DoubleSpinBox read-only") << "DoubleSpinBox"
                                                 << "TestFloat" << true << true << false << true;
        // The condition counts only at initialize(). The following update() enables the box
        // because TestFloat is writable.
        QTest::newRow("DoubleSpinBox condition false") << "DoubleSpinBox"
                                                       << "TestFloat" << false << false << false << true;
        QTest::newRow("SpinBox") << "SpinBox"
                                 << "TestInteger" << false << true << true << true;
        // Unlike DoubleSpinBox, a SpinBox stays disabled through update() when the flag is set,
        // and the next row shows the same for a false condition.
        QTest::newRow("SpinBox read-only") << "SpinBox"
                                           << "TestInteger" << true << true << false << false;
        QTest::newRow("SpinBox condition false") << "SpinBox"
                                                 << "TestInteger" << false << false << false << false;
        // Here the feature itself refuses writing while flag and condition allow it. initialize()
        // still leaves the box enabled; update() is the step that takes the feature's access into
        // account and disables it.
        QTest::newRow("SpinBox read-only feature") << "SpinBox"
                                                   << "TestReadOnly" << false << true << true << false;
        QTest::newRow("LogSpinBox read-only") << "LogSpinBox"
                                              << "TestInteger" << true << true << false << false;
        QTest::newRow("LineEdit") << "LineEdit"
                                  << "TestString" << false << true << true << true;
        QTest::newRow("LineEdit read-only") << "LineEdit"
                                            << "TestString" << true << true << false << false;
        // LineEdit sits between the other two: update() respects its read-only flag, as in the row
        // above, but not a false condition, so the edit ends up enabled.
        QTest::newRow("LineEdit condition false") << "LineEdit"
                                                  << "TestString" << false << false << false << true;
    }
    void readOnlyFlagAndEnableCondition() {
        QFETCH(QString, kind);
        QFETCH(QString, feature);
        QFETCH(bool, readOnly);
        QFETCH(bool, condition);
        QFETCH(bool, enabledAfterInitialize);
        QFETCH(bool, enabledAfterUpdate);
        Page page(*m_cameras);
        AnyView any = makeView(page, kind, feature, readOnly);
        // Set before initialize(), which already evaluates it. The lambda copies the bool and so
        // does not depend on the fetched variable.
        any.view->setEnableCondition([condition] { return condition; });
        any.view->initialize();
        QCOMPARE(any.view->editor()->isEnabled(), enabledAfterInitialize);
        any.view->update();
        QCOMPARE(any.view->editor()->isEnabled(), enabledAfterUpdate);
        // Changing the enabled state must neither log nor write anything to the camera.
        QCOMPARE(page.logs(), QStringList());
        QCOMPARE(page.writes(), QStringList());
    }

    // With exponent 2 everything shown is the camera's value times 100: 0.25 becomes 25, the range
    // 0 to 1 becomes 0 to 100, and the step of 0.01 becomes 1.
    void doubleSpinBoxScalesByTheExponentAndIgnoresProgramValues() {
        Page page(*m_cameras);
        // Set through the model manager rather than page.manager, so the preparation leaves no
        // entry in the write log.
        m_cameras->modelManager(0).setFloat("TestFactor", 0.25);
        auto* box = page.add<QDoubleSpinBox>();
        DoubleSpinBox view(box, page.manager, "TestFactor", {}, false, 0.01, 2);
        view.update();
        QCOMPARE(box->minimum(), 0.0);
        QCOMPARE(box->maximum(), 100.0);
        QCOMPARE(box->singleStep(), 1.0);
        QCOMPARE(box->value(), 25.0);
        QVERIFY(!box->keyboardTracking());
        box->setValue(60);  // no focus: set by the program
        QCOMPARE(page.writes(), QStringList());
        // If the change had been written, the camera would now hold 0.6, which is 60 divided by
        // 100.
        QCOMPARE(page.manager.getValueAsDouble("TestFactor"), 0.25);
        QCOMPARE(page.logs(), QStringList());
    }

    // The counterpart of the previous test: with focus, a change counts as the operator's and
    // reaches the camera, but only once Return ends the editing.
    void doubleSpinBoxWritesTypedValuesWithFocus() {
        Page page(*m_cameras);
        m_cameras->modelManager(0).setFloat("TestHalfStep", 3.0);
        auto* box = page.add<QDoubleSpinBox>();
        DoubleSpinBox view(box, page.manager, "TestHalfStep", {}, false, 0.1, 0);
        view.update();
        // The feature's own increment of 0.5 wins over the 0.1 passed to the constructor.
        QCOMPARE(box->singleStep(), 0.5);
        focus(page.widget, box);
        // Selects the shown 3 so that the typed text replaces it instead of being added to it.
        box->selectAll();
        QTest::keyClicks(box, "12.34");
        QCOMPARE(page.writes(), QStringList());  // keyboard tracking off: nothing until editing ends
        QTest::keyClick(box, Qt::Key_Return);
        // The camera snaps 12.34 down to 12; the box shows 12 and writes that once more.
        QCOMPARE(page.writes(), QStringList({"TestHalfStep=12", "TestHalfStep=12"}));
        QCOMPARE(page.manager.getValueAsDouble("TestHalfStep"), 12.0);
        QCOMPARE(box->value(), 12.0);
        QCOMPARE(page.logs(), QStringList());
    }

    void spinBoxKeepsItsValueWhenTheCameraValueIsOutOfRange() {
        Page page(*m_cameras);
        m_cameras->setReg(0, kIntegerRegister, 2000);  // beyond the maximum of 1000
        auto* box = page.add<QSpinBox>();
        // A marker that is neither the box's default nor on the grid of 16. Finding it again
        // proves that the view left the value alone.
        box->setValue(7);
        SpinBox view(box, page.manager, "TestInteger", {}, false, true);
        view.initialize();
        // Restored before the checks, because a failing QCOMPARE leaves the function at once and
        // would otherwise pass 2000 on to the following tests. The view has already read the
        // register in initialize().
        m_cameras->setReg(0, kIntegerRegister, 0);
        QCOMPARE(page.logs(), QStringList{"The value is not in range!"});
        QCOMPARE(box->value(), 7);
        // The largest multiple of 16 within 1000: 62 * 16 = 992, while 63 * 16 = 1008 is too
        // large.
        QCOMPARE(box->maximum(), 992);  // aligned onto the grid of 16
        QCOMPARE(box->singleStep(), 16);
        QCOMPARE(page.writes(), QStringList());
    }

    void spinBoxClampsAWideRangeIntoInt() {
        Page page(*m_cameras);
        // 2^40 does not fit the int of a QSpinBox. Its low 32 bits are all zero, so plain
        // narrowing would show 0; the view has to limit value and range to INT_MAX instead.
        // Nothing is logged, as the value is within the feature's own range.
        m_cameras->modelManager(0).setInt("TestWide", std::int64_t(1) << 40);
        auto* box = page.add<QSpinBox>();
        SpinBox view(box, page.manager, "TestWide", {}, false, true);
        view.update();
        QCOMPARE(box->minimum(), 0);
        QCOMPARE(box->maximum(), INT_MAX);
        QCOMPARE(box->value(), INT_MAX);
        QCOMPARE(page.writes(), QStringList());
        QCOMPARE(page.logs(), QStringList());
    }

    // A refresh used to write what it showed back to the camera: a value beyond the
    // range came back clamped, and a read-only feature logged a failed write.
    void integerRefreshesWriteNothingAndOperatorStepsWrite_data() {
        // Each row names the register behind its feature, the messages expected for a value beyond
        // the range and the writes expected from one step up from 64.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("feature");
        QTest::addColumn<std::uint64_t>("reg");
        QTest::addColumn<QStringList>("outOfRangeLogs");
        QTest::addColumn<QStringList>("stepWrites");
        const QStringList notInRange{"The value is not in range!"};
        // SpinBox reports an out-of-range value and steps by the feature's increment: 64 + 16 =
        // 80.
        QTest::newRow("SpinBox") << "SpinBox"
                                 << "TestInteger" << kIntegerRegister << notInRange << QStringList{"TestInteger=80"};
        // LogSpinBox stays silent about an out-of-range value and steps by doubling: 64 * 2 = 128.
        QTest::newRow("LogSpinBox") << "LogSpinBox"
                                    << "TestInteger" << kIntegerRegister << QStringList()
                                    << QStringList{"TestInteger=128"};
        // No write is expected from the step, because update() disables the box for a feature that
        // cannot be written.
        QTest::newRow("SpinBox read-only feature")
            << "SpinBox"
            << "TestReadOnly" << kReadOnlyRegister << notInRange << QStringList();
    }
    void integerRefreshesWriteNothingAndOperatorStepsWrite() {
        QFETCH(QString, kind);
        QFETCH(QString, feature);
        QFETCH(std::uint64_t, reg);
        QFETCH(QStringList, outOfRangeLogs);
        QFETCH(QStringList, stepWrites);
        Page page(*m_cameras);
        m_cameras->setReg(0, reg, 16);
        AnyView any = makeView(page, kind, feature, false);
        // Only kinds with an integer box may appear in the table: anything other than SpinBox is
        // taken to be a LogSpinBox, and for the remaining kinds logView would be null.
        QSpinBox* box = any.spinView ? static_cast<QSpinBox*>(any.spinView->editor()) : any.logView->spinBox();
        any.view->update();
        QCOMPARE(box->value(), 16);
        m_cameras->setReg(0, reg, 64);  // the camera changes the value on its own
        any.view->update();
        QCOMPARE(box->value(), 64);
        QCOMPARE(page.writes(), QStringList());
        QCOMPARE(page.logs(), QStringList());
        m_cameras->setReg(0, reg, 5000);  // beyond the range: the box shows its maximum
        any.view->update();
        QCOMPARE(page.writes(), QStringList());
        QCOMPARE(page.logs(), outOfRangeLogs);
        // Back to a valid value on the grid, so that the step starts from 64 in every row.
        // Clearing afterwards drops the out-of-range message, which has already been checked.
        m_cameras->setReg(0, reg, 64);
        any.view->update();
        page.clear();
        // The operator's step writes (a disabled box takes no keys).
        QTest::keyClick(box, Qt::Key_Up);
        QCOMPARE(page.writes(), stepWrites);
        QCOMPARE(page.logs(), QStringList());
        m_cameras->setReg(0, reg, 0);
    }

    // A step to 33 must not stay on screen. The box returns to the camera's 32, the single
    // recorded write carries 32, and no message is logged.
    void integerWriteRefusedShowsTheCameraValue() {
        Page page(*m_cameras);
        m_cameras->setReg(0, kIntegerRegister, 32);
        auto* box = page.add<QSpinBox>();
        SpinBox view(box, page.manager, "TestInteger", {}, false, true);
        view.update();
        // Has to follow update(), which sets the step to the feature's increment of 16. With that
        // step the key would ask for 48, a value the camera accepts.
        box->setSingleStep(1);  // 33 is off the camera's grid of 16
        QTest::keyClick(box, Qt::Key_Up);
        QCOMPARE(page.writes(), QStringList{"TestInteger=32"});
        QCOMPARE(box->value(), 32);
        QCOMPARE(page.logs(), QStringList());
    }

    // One step up doubles and one step down halves, within the range from 0 to the row's maximum.
    // Halving is integer division, so 7 becomes 3 and 1 becomes 0; doubling 600 gives 1200 and is
    // cut to 1000. A step count other than 1 or -1, such as 2, leaves the value unchanged.
    void customSpinBoxDoublesAndHalves_data() {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("expected");
        QTest::newRow("up doubles") << 1000 << 64 << 1 << 128;
        QTest::newRow("down halves") << 1000 << 64 << -1 << 32;
        QTest::newRow("down from 1") << 1000 << 1 << -1 << 0;
        QTest::newRow("odd halves toward zero") << 1000 << 7 << -1 << 3;
        QTest::newRow("clamped to the maximum") << 1000 << 600 << 1 << 1000;
        QTest::newRow("two steps do nothing") << 1000 << 64 << 2 << 64;
        // Doubling in int overflowed to a negative value.
        QTest::newRow("above 2^30") << INT_MAX << (1 << 30) + 5 << 1 << INT_MAX;
    }
    void customSpinBoxDoublesAndHalves() {
        QFETCH(int, maximum);
        QFETCH(int, start);
        QFETCH(int, steps);
        QFETCH(int, expected);
        customSpinBox box;
        // The range comes first because a Qt spin box limits a value as it is set: under the
        // default maximum of 99, a start of 600 would already be cut.
        box.setRange(0, maximum);
        box.setValue(start);
        box.stepBy(steps);
        QCOMPARE(box.value(), expected);
    }

    // The camera value is given as text for all types, and the test converts it where needed.
    // Booleans appear as On and Off, and numbers without padding zeros.
    void lineEditShowsTheValueAsText_data() {
        QTest::addColumn<QString>("feature");
        QTest::addColumn<QString>("cameraValue");
        QTest::addColumn<QString>("shown");
        QTest::newRow("boolean on") << "TestBoolean"
                                    << "1"
                                    << "On";
        QTest::newRow("boolean off") << "TestBoolean"
                                     << "0"
                                     << "Off";
        QTest::newRow("enumeration") << "TestEnum"
                                     << "Second"
                                     << "Second";
        QTest::newRow("string") << "TestString"
                                << "camera text"
                                << "camera text";
        QTest::newRow("float") << "TestFloat"
                               << "2.5"
                               << "2.5";
        QTest::newRow("integer") << "TestInteger"
                                 << "48"
                                 << "48";
    }
    void lineEditShowsTheValueAsText() {
        QFETCH(QString, feature);
        QFETCH(QString, cameraValue);
        QFETCH(QString, shown);
        Page page(*m_cameras);
        // Strings and enumeration entries are set as text. The other types go through a double, so
        // "1" switches the boolean on and "48" stays a whole number on the grid of TestInteger.
        const int type = page.manager.getType(feature);
        if (type == FeatureManager::kString || type == FeatureManager::kEnumeration) {
            page.manager.setString(feature, cameraValue);
        } else {
            page.manager.setValue(feature, cameraValue.toDouble());
        }
        // The value was prepared through the recorded manager, so its write has to be forgotten
        // before the check that showing writes nothing.
        page.clear();
        auto* edit = page.add<QLineEdit>();
        LineEdit view(edit, page.manager, feature, {}, false);
        view.update();
        QCOMPARE(edit->text(), shown);
        QCOMPARE(page.writes(), QStringList());  // showing is no write
        QCOMPARE(page.logs(), QStringList());
    }

    // LineEdit writes on any change of its text, even one made by setText without focus, which
    // DoubleSpinBox would ignore. The text provider only decides what update() shows; the write
    // still goes to TestString.
    void lineEditWritesEveryChangeAndShowsTheProvidersText() {
        Page page(*m_cameras);
        auto* edit = page.add<QLineEdit>();
        LineEdit view(
            edit, page.manager, "TestString", [] { return QStringLiteral("provided"); }, {}, false);
        view.update();
        QCOMPARE(edit->text(), QStringLiteral("provided"));
        edit->setText("abc");
        QCOMPARE(page.writes(), QStringList{"TestString=abc"});
        QCOMPARE(page.manager.getString("TestString"), QStringLiteral("abc"));
        // A refused write shows the camera's text again.
        LineEdit refusingView(page.add<QLineEdit>(), page.manager, "DeviceErrorMessage", {}, false);
        auto* refusing = static_cast<QLineEdit*>(refusingView.editor());
        refusing->setText("typed");
        QCOMPARE(refusing->text(), QString());
        // A failing write is logged, never thrown into the event loop.
        LineEdit missingView(page.add<QLineEdit>(), page.manager, "Missing", {}, false);
        static_cast<QLineEdit*>(missingView.editor())->setText("typed");
        // The failed write is logged first, then the failed attempt to show the feature's value
        // again. As the log covers the whole page, this also proves that the refused write above
        // logged nothing.
        QCOMPARE(
            page.logs(),
            QStringList({"Failed to set value to feature: Missing Value: typed Err: Feature Missing was not found!",
                         "Failed to init feature UI element: Missing Err: Feature Missing was not found!"}));
    }

    // The rows of the table depend on the type: a string has only its description and name, while
    // an integer adds its limits and increment. The maximum is the aligned 992, not the raw 1000.
    void toolTipTables_data() {
        QTest::addColumn<QString>("feature");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("string") << "DeviceSerialNumber"
                                << "<table><tr><td width=\"100\"><b>Info:</b></td><td>Serial number of the camera"
                                   "</td></tr><tr><td width=\"100\"><b>Feature name:</b></td><td>DeviceSerialNumber"
                                   "</td></tr></table>";
        QTest::newRow("integer")
            << "TestInteger"
            << "<table><tr><td width=\"100\"><b>Info:</b></td><td>Integer on a grid of 16</td></tr>"
               "<tr><td width=\"100\"><b>Feature name:</b></td><td>TestInteger</td></tr>"
               "<tr><td width=\"100\"><b>Min:</b></td><td>0</td></tr>"
               "<tr><td width=\"100\"><b>Max:</b></td><td>992</td></tr>"
               "<tr><td width=\"100\"><b>Increment:</b></td><td>16</td></tr></table>";
    }
    void toolTipTables() {
        QFETCH(QString, feature);
        QFETCH(QString, toolTip);
        Page page(*m_cameras);
        auto* edit = page.add<QLineEdit>();
        LineEdit view(edit, page.manager, feature, {}, true);
        // Called on its own, without initialize() or update(), so the tooltip has to be built
        // straight from the feature.
        view.updateToolTip();
        QCOMPARE(edit->toolTip(), toolTip);
    }

    void missingFeatureHidesEditorAndRelatedWithoutTheirSpace() {
        Page page(*m_cameras);
        auto* label = page.add<QLabel>();
        auto* box = page.add<QSpinBox>();
        // The hide flag is false here, yet both widgets are hidden as soon as the view is
        // constructed. The flag matters only for a feature that exists but is unavailable.
        SpinBox view(box, page.manager, "Missing", {label}, false, false);
        // The casts give the braced list a single element type, which the loop needs. With the
        // retain policy off, the layout closes the gap that the hidden widgets would leave.
        for (QWidget* widget : {static_cast<QWidget*>(box), static_cast<QWidget*>(label)}) {
            QVERIFY(widget->isHidden());
            QVERIFY(!widget->sizePolicy().retainSizeWhenHidden());
        }
        // A later refresh must not bring back the editor of a feature the camera lacks.
        view.update();
        QVERIFY(box->isHidden());
        QVERIFY(label->isHidden());
        QCOMPARE(page.writes(), QStringList());
    }

    // Runs the same switch through two paths: a SpinBox with its related label, and the free
    // function updateWidgetVisibility on plain labels. Both must hide their widgets, give up the
    // space, and show them again after the next explicit update.
    void unavailableFeatureIsHiddenUntilTheCameraMakesItAvailable() {
        Page page(*m_cameras);
        m_cameras->setReg(0, kOptionalSwitchRegister, 0);
        auto* label = page.add<QLabel>();
        auto* box = page.add<QSpinBox>();
        SpinBox view(box, page.manager, "TestOptional", {label}, false, true);
        auto* plain = page.add<QLabel>();
        auto* companion = page.add<QLabel>();
        page.widget.show();
        view.update();
        updateWidgetVisibility(page.manager, "TestOptional", plain, {companion});
        for (QWidget* widget : {static_cast<QWidget*>(box), static_cast<QWidget*>(label), static_cast<QWidget*>(plain),
                                static_cast<QWidget*>(companion)}) {
            QVERIFY(widget->isHidden());
            QVERIFY(!widget->sizePolicy().retainSizeWhenHidden());
        }
        m_cameras->setReg(0, kOptionalSwitchRegister, 1);
        updateWidgetVisibility(page.manager, "TestOptional", plain, {companion});
        QVERIFY(!plain->isHidden());
        QVERIFY(!companion->isHidden());
        view.update();
        QVERIFY(!box->isHidden());
        QVERIFY(!label->isHidden());
        QVERIFY(box->isEnabled());
        // Switches the feature off again for later tests. The remaining checks concern only the
        // recorded writes and messages.
        m_cameras->setReg(0, kOptionalSwitchRegister, 0);
        QCOMPARE(page.writes(), QStringList());
        QCOMPARE(page.logs(), QStringList());
        // A name the camera does not know is the caller's error.
        QVERIFY_THROWS_EXCEPTION(std::exception, updateWidgetVisibility(page.manager, "Missing", plain, {}));
    }

    void widgetHelpers() {
        Page page(*m_cameras);
        auto* widget = page.add<QLabel>();
        auto* related = page.add<QLabel>();
        // The related list may contain null entries, which have to be skipped both when the
        // feature exists and when it is missing.
        hideWidgetsIfFeatureMissing(page.manager, "TestInteger", widget, {related, nullptr});
        QVERIFY(!widget->isHidden());
        hideWidgetsIfFeatureMissing(page.manager, "Missing", widget, {related, nullptr});
        QVERIFY(widget->isHidden());
        QVERIFY(related->isHidden());
        showWidget(widget);
        QVERIFY(!widget->isHidden());
        hideWidget(widget);
        QVERIFY(widget->isHidden());
        // Both helpers accept null and do nothing, so callers can pass optional widgets unchecked.
        hideWidget(nullptr);
        showWidget(nullptr);

        auto* target = page.add<QLineEdit>();
        const int index = page.layout->indexOf(target);
        // With an empty text there is nothing to explain: no icon is made, and the target keeps
        // its parent and its position in the layout.
        QCOMPARE(addInfoIcon(target, QString()), nullptr);
        QCOMPARE(target->parentWidget(), &page.widget);
        QCOMPARE(page.layout->indexOf(target), index);

        InfoIcon* icon = addInfoIcon(target, "Explains the value");
        QVERIFY(icon);
        QCOMPARE(icon->objectName(), QStringLiteral("InfoIcon"));
        QCOMPARE(icon->message(), QStringLiteral("Explains the value"));
        QCOMPARE(icon->anchor(), target);
        QVERIFY(!icon->isHidden());
        // The editor and its icon share a container in the editor's old place.
        QWidget* container = target->parentWidget();
        QCOMPARE(icon->parentWidget(), container);
        // The index was taken before the icon was added, so equality means that the neighbouring
        // widgets have not moved.
        QCOMPARE(page.layout->indexOf(container), index);
        // Not in a layout: no icon, and the widget stays where it is.
        QLineEdit loose;
        QCOMPARE(addInfoIcon(&loose, "text"), nullptr);
    }

    // A view holds two texts, one for normal use and one for when its feature is unavailable.
    // update() selects between them by the current availability, so every change of the switch is
    // followed by an update before the icon is checked.
    void infoTextsFollowTheFeaturesAvailability() {
        Page page(*m_cameras);
        m_cameras->setReg(0, kOptionalSwitchRegister, 1);
        auto* box = page.add<QSpinBox>();
        SpinBox view(box, page.manager, "TestOptional", {}, false, false);
        view.setInfoText("Only some cameras");
        QVERIFY(view.infoIcon());
        QCOMPARE(view.infoIcon()->message(), QStringLiteral("Only some cameras"));
        // Storing the second text while the feature is available must not replace the message
        // being shown.
        view.setUnavailableInfoText("Switched off");
        QCOMPARE(view.infoIcon()->message(), QStringLiteral("Only some cameras"));
        m_cameras->setReg(0, kOptionalSwitchRegister, 0);
        view.update();
        QCOMPARE(view.currentInfoText(), QStringLiteral("Switched off"));
        QCOMPARE(view.infoIcon()->message(), QStringLiteral("Switched off"));
        QVERIFY(!box->isEnabled());
        QVERIFY(!box->isHidden());  // without the hide flag: disabled, not hidden
        view.hideInfoIcon(false);   // an info text exists: stays
        QVERIFY(!view.infoIcon()->isHidden());
        // With true, the icon is hidden even though an info text exists. showInfoIcon() brings it
        // back.
        view.hideInfoIcon(true);
        QVERIFY(view.infoIcon()->isHidden());
        view.showInfoIcon();
        QVERIFY(!view.infoIcon()->isHidden());
        m_cameras->setReg(0, kOptionalSwitchRegister, 1);
        view.update();
        QVERIFY(box->isEnabled());
        QCOMPARE(view.infoIcon()->message(), QStringLiteral("Only some cameras"));
        m_cameras->setReg(0, kOptionalSwitchRegister, 0);
        QCOMPARE(page.writes(), QStringList());
    }

    void screenshotOfEveryViewAndABalloon() {
        Page page(*m_cameras);
        // Prepared through the model manager to keep the write log empty for the final check. With
        // exponent 2, the 0.4 appears as 40.
        m_cameras->modelManager(0).setFloat("TestFactor", 0.4);
        m_cameras->modelManager(0).setInt("TestInteger", 64);
        m_cameras->modelManager(0).setString("TestString", "Line 7");
        page.widget.setWindowTitle("Feature views");
        // The form belongs to the page's layout once added, and addRow places the new widgets
        // under the page's widget, so none of them needs deleting here.
        auto* form = new QFormLayout;
        page.layout->addLayout(form);
        auto* factor = new QDoubleSpinBox;
        auto* integer = new QSpinBox;
        auto* power = new QWidget;
        auto* text = new QLineEdit;
        auto* missingLabel = new QLabel("Missing feature");
        auto* missing = new QSpinBox;
        form->addRow("DoubleSpinBox (TestFactor, %)", factor);
        form->addRow("SpinBox (TestInteger)", integer);
        form->addRow("LogSpinBox (TestInteger)", power);
        form->addRow("LineEdit (TestString)", text);
        form->addRow(missingLabel, missing);
        DoubleSpinBox factorView(factor, page.manager, "TestFactor", {}, false, 0.01, 2);
        SpinBox integerView(integer, page.manager, "TestInteger", {}, false, true);
        LogSpinBox powerView(power, page.manager, "TestInteger", {}, false, true);
        LineEdit textView(text, page.manager, "TestString", {}, true);
        // Left out of the update loop below: the constructor already hides the box and its label,
        // so the picture shows no row for it.
        SpinBox missingView(missing, page.manager, "Missing", {missingLabel}, false, true);
        factorView.setInfoText("Shown as a percentage of the camera's factor");
        for (FeatureView* view : std::initializer_list<FeatureView*>{&factorView, &integerView, &powerView, &textView})
            view->update();
        page.widget.resize(440, 200);
        page.widget.move(100, 20);  // the balloon opens below while the anchor is high in the screen
        page.widget.show();
        QApplication::setActiveWindow(&page.widget);
        QVERIFY(QTest::qWaitForWindowActive(&page.widget));

        InfoIcon* icon = factorView.infoIcon();
        // Simulates the mouse entering the icon, with the position given in local, window and
        // global form. sendEvent delivers at once, so the balloon can be examined on the next
        // line.
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), icon->mapToGlobal(QPointF(4, 4)));
        QCoreApplication::sendEvent(icon, &enter);
        BalloonWidget* balloon = icon->balloon();
        QVERIFY(balloon && balloon->isVisible());
        QVERIFY(balloon->placement().below);
        // The balloon is a window of its own: drawn into the page's picture where it opened.
        const QPoint at = page.widget.mapFromGlobal(balloon->pos());
        // The balloon may reach beyond the page, even to negative coordinates, so the picture
        // covers both rectangles. Drawing is shifted by the area's top left: with a balloon
        // starting at x = -10, the page is drawn at x = 10.
        const QRect area = page.widget.rect().united(QRect(at, balloon->size()));
        QImage picture(area.size(), QImage::Format_ARGB32);
        picture.fill(page.widget.palette().color(QPalette::Window));
        {
            // The enclosing block ends the painter before the picture is saved.
            QPainter painter(&picture);
            painter.drawPixmap(-area.topLeft(), page.widget.grab());
            // Limits drawing to the balloon's mask, so that the page stays visible around its
            // outline instead of being covered by the corners of a rectangle.
            painter.setClipRegion(balloon->mask().translated(at - area.topLeft()));
            painter.drawPixmap(at - area.topLeft(), balloon->grab());
        }
        QVERIFY(!brindle::qttest::saveScreenshot(picture, "pages", "base_views").isEmpty());
        QCOMPARE(page.writes(), QStringList());
    }

private:
    // A pointer, so that the cameras are created in initTestCase and released in cleanupTestCase
    // rather than living as long as the test object.
    std::unique_ptr<PageCameras> m_cameras;
};

// Supplies a main function that creates the QApplication the widgets need. The moc include after
// it is required because the Q_OBJECT class is defined in a source file instead of a header.
QTEST_MAIN(PluginFeatureViewTest)
#include "feature_view_test.moc"
