// The line trigger plug-in as the application loads it: the built file through
// QPluginLoader, a recording host and the page camera read through the real VYX.
// Results are read back from the camera's registers, behind the library.
#include <cstdint>
#include <memory>
#include <string>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPluginLoader>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QtTest>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "ObjectNames.h"
#include "plugin_api/ViewerExtensionInterface.h"
#include "plugin_testing/LoadedPage.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/PageRefresh.h"
#include "plugin_testing/RecordingFeature.h"
#include "plugin_testing/RecordingHost.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;
using brindle::qttest::child;

namespace {

const QString kGroup = QStringLiteral("Acquisition Control");

// The values serve both as the content of the selector register and as the index into the
// per-trigger registers. LineStart is 2, so its mode is at 0x3110 + 8 = 0x3118 and its source at
// 0x4440 + 8 = 0x4448.
enum Selector : std::uint32_t { FrameActive = 0, FrameStart = 1, LineStart = 2 };
// A single register shared by the page and the tests. The mode and source registers below are
// arrays with one 32-bit entry per trigger, so the tests can reach an entry without moving the
// selector.
constexpr std::uint64_t kSelectorReg = 0x3100;
constexpr std::uint64_t kModeReg = 0x3110;
constexpr std::uint64_t kSourceReg = 0x4440;
// Also a single register. The format, inverter and inverter switch registers are arrays indexed by
// line, counted from 0.
constexpr std::uint64_t kLineSelectorReg = 0x4484;
constexpr std::uint64_t kLineFormatReg = 0x4490;
constexpr std::uint64_t kEncoderAReg = 0x44B0;
constexpr std::uint64_t kEncoderBReg = 0x44B4;
constexpr std::uint64_t kInverterReg = 0x4500;
// Tells per line whether it has an inverter at all; kInverterReg holds whether the inversion is
// on.
constexpr std::uint64_t kInverterSwitchReg = 0x4520;
constexpr std::uint64_t kEncoderAverageReg = 0x4560;
constexpr std::uint64_t kErrorCodeReg = 0x3040;
// TriggerSource: "Off" 0, "LineN" N, "Encoder0" 12. Lines are LineSelector values N - 1.
constexpr std::uint32_t kEncoder0 = 12;
// Values of the per-line format register; the diagram test's rows use them as plain numbers.
enum Format : std::uint32_t { SingleEnded = 0, RS422 = 1, NoConnect = 2, TTL = 3 };

}  // namespace

// All tests share one camera set, and each opens its own page on it. The usual order is to prepare
// registers, open the page, clear what was recorded while it was built, act on a widget, then
// compare registers and host calls. Registers set after opening reach the page only when it reads
// them again, often through refresh().
class LineTriggerPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        m_cameras->modelManager(0).setString("DeviceSerialNumber", "40001");
        // Loading here makes a missing or unloadable plug-in stop the run with the loader's own
        // message, before a test tries to open a page.
        QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
        m_extension = qobject_cast<ViewerExtensionInterface*>(m_loader.instance());
        QVERIFY(m_extension);
    }
    // The last page is already gone by now, because cleanup() runs after each test; a page refers
    // to these cameras and must not outlive them.
    void cleanupTestCase() { m_cameras.reset(); }

    // Every test starts with the line and frame triggers off, lines 1 and 2 single ended
    // with inverters, encoder inputs off, and the selector on the frame trigger.
    void init() {
        // Source 1 is Line1. Tests that expect an untouched source therefore compare with 1.
        for (std::uint32_t selector : {FrameActive, FrameStart, LineStart}) {
            set(kModeReg, selector, 0);
            set(kSourceReg, selector, 1);
        }
        for (std::uint32_t line = 0; line < 8; ++line) {
            set(kLineFormatReg, line, SingleEnded);
            set(kInverterSwitchReg, line, line < 2 ? 1 : 0);
            set(kInverterReg, line, 0);
        }
        reg(kEncoderAReg, 0);
        reg(kEncoderBReg, 0);
        reg(kEncoderAverageReg, 0);
        reg(kLineSelectorReg, 0);
        // Written directly, so it takes effect whatever selection the previous test left behind.
        reg(kSelectorReg, FrameStart);
        reg(kErrorCodeReg, 0);
        // A test may have left the camera as a slave, and then the next page would show nothing
        // but the notice.
        m_cameras->modelManager(0).setString("MasterSlaveMode", "Master");
    }
    // Drops the page before init() rewrites the registers for the next test.
    void cleanup() { m_page.reset(); }

    void theInputSignalBoxOffersNoEncoderAndTheTabIsLineTrigger() {
        QWidget* page = openPage();
        QVERIFY(page);
        QCOMPARE(m_page->host.group(kGroup)->tabText(0), QStringLiteral("Line Trigger"));
        auto* box = child<QComboBox>(page, "cb_lineInputSignal");
        QVERIFY(box->count() > 0);
        // findText() gives -1 when no entry has the text. The encoder is chosen through its own
        // radio button, not through this box.
        QCOMPARE(box->findText(QStringLiteral("Encoder 0")), -1);
        QVERIFY(box->findText(QStringLiteral("Line 4")) >= 0);
        brindle::qttest::saveScreenshot(m_page->host.pageTabs(), "pages", "line_trigger_internal");
    }

    void unreadableLinesDeclineThePage() {
        // Makes reading the line selector fail while the page is being built, which its
        // constructor answers by raising.
        m_cameras->failReads(0, kLineSelectorReg, 1);
        QVERIFY(!openPage());
        const QStringList logs = m_page->logs();
        // One failure has to give one log line, not one per feature that could not be read.
        QCOMPARE(logs.size(), 1);
        QVERIFY2(logs.at(0).startsWith("0:Failed to initialize page: "), qPrintable(logs.at(0)));
        // Both outcomes mean that no tab was added: the group was never created, or it has no
        // tabs.
        QVERIFY(!m_page->host.group(kGroup) || m_page->host.group(kGroup)->count() == 0);
    }

    // The frame trigger holds Line2; what the line trigger may take.
    void aLineUsedByTheFrameTriggerIsRefused_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<std::uint32_t>("frameSource");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<std::uint32_t>("lineSource");
        QTest::addColumn<std::uint32_t>("lineMode");
        // The line trigger is already on in this row, so a refusal must leave mode 1 and the
        // source 1 from init().
        QTest::newRow("input signal Line 2") << "input" << 2u << true << 1u << 1u;
        // The encoder mode is refused before the trigger is switched on, so the mode stays 0.
        QTest::newRow("encoder from Line 2") << "encoder" << 2u << true << 1u << 0u;
        // Line9 is accepted although the frame trigger's source is 9 as well; this row fixes that
        // exception to the refusal.
        QTest::newRow("input signal Line 9 on Line9") << "input9" << 9u << false << 9u << 1u;
    }
    void aLineUsedByTheFrameTriggerIsRefused() {
        QFETCH(QString, how);
        QFETCH(std::uint32_t, frameSource);
        QFETCH(bool, refused);
        QFETCH(std::uint32_t, lineSource);
        QFETCH(std::uint32_t, lineMode);
        set(kModeReg, FrameStart, 1);
        set(kSourceReg, FrameStart, frameSource);
        QWidget* page = openPage();
        QVERIFY(page);
        m_page->host.clearCalls();
        // Answers and records modal boxes. Without it, a box opened by the page would block the
        // test in its own event loop.
        brindle::qttest::ModalResponder responder;
        if (how == "encoder") {
            // The encoder source is chosen before the mode, because the conflict lies in the line
            // feeding the encoder and not in the source "Encoder0" itself.
            child<QComboBox>(page, "cb_encoderSourceA")->setCurrentText(QStringLiteral("Line 2"));
            // Moves the selector away behind the page, so the page cannot rely on the selection it
            // made earlier.
            reg(kSelectorReg, FrameActive);
            child<QRadioButton>(page, "rb_triggerModeEncoderSignal")->click();
            // A refused switch must also put the radio buttons back to the mode that is really
            // active.
            QVERIFY(child<QRadioButton>(page, "rb_triggerModeinternal")->isChecked());
        } else {
            set(kModeReg, LineStart, 1);
            child<QRadioButton>(page, "rb_triggerModeInputSignal")->click();
            reg(kSelectorReg, FrameActive);
            // The click above makes host calls of its own; clearing them leaves only those caused
            // by the change of line.
            m_page->host.clearCalls();
            child<QComboBox>(page, "cb_lineInputSignal")->setCurrentText(how == "input9" ? "Line 9" : "Line 2");
        }
        // An accepted line must not open a box either.
        QCOMPARE(responder.count(), refused ? 1 : 0);
        const auto logs = m_page->host.callsOf("Log");
        if (refused) {
            QCOMPARE(responder.seen().at(0).title, QStringLiteral("Marlo Failed to set data!"));
            QVERIFY(responder.seen().at(0).text.contains("Line2"));
            const QString prefix = how == "encoder" ? QStringLiteral("Error in enabling external encoder trigger mode")
                                                    : QStringLiteral("Error in setting the input signal source");
            // Argument 0 of a recorded Log call is the level and argument 1 the text. Only the
            // start is compared, since a reason may follow.
            QVERIFY(!logs.isEmpty() && logs.at(0).value(1).startsWith(prefix));
        }
        QCOMPARE(get(kSourceReg, LineStart), lineSource);
        QCOMPARE(get(kModeReg, LineStart), lineMode);
        // The frame trigger must keep its source whatever the line trigger does.
        QCOMPARE(get(kSourceReg, FrameStart), frameSource);
        // A refusal leaves the shared selector where it was.
        if (refused && how == "input") QCOMPARE(reg(kSelectorReg), std::uint32_t(FrameActive));
    }

    void line3IsKeptForTheMasterSlaveRole() {
        m_cameras->modelManager(0).setString("MasterSlaveMode", "AutoSelect (Master)");
        set(kModeReg, LineStart, 1);
        set(kSourceReg, LineStart, 4);
        reg(kSelectorReg, LineStart);
        QWidget* page = openPage();
        QVERIFY(page);
        auto* box = child<QComboBox>(page, "cb_lineInputSignal");
        QCOMPARE(box->currentText(), QStringLiteral("Line 4"));
        QVERIFY(child<QRadioButton>(page, "rb_triggerModeInputSignal")->isChecked());
        m_page->host.clearCalls();
        box->setCurrentText(QStringLiteral("Line 3"));
        const auto notices = m_page->host.callsOf("sendNotification");
        QCOMPARE(notices.size(), 1);
        // Compares all arguments, so a changed level, title or text fails here.
        QCOMPARE(notices.at(0), QStringList({"1", brindle::linetrigger::kPin3Title, brindle::linetrigger::kPin3Text}));
        QCOMPARE(get(kSourceReg, LineStart), 4u);
        QCOMPARE(box->currentText(), QStringLiteral("Line 4"));
    }

    void invertSignalNeedsTheLinesInverter_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("line with an inverter") << "Line 2" << true;
        QTest::newRow("line without an inverter") << "Line 5" << false;
    }
    void invertSignalNeedsTheLinesInverter() {
        QFETCH(QString, line);
        QFETCH(bool, enabled);
        set(kInverterReg, 1, 1);
        set(kModeReg, LineStart, 1);
        set(kSourceReg, LineStart, line.back().digitValue());
        // Without this the page would read the frame trigger's source, which init() set to Line1.
        reg(kSelectorReg, LineStart);
        QWidget* page = openPage();
        QVERIFY(page);
        QCOMPARE(child<QComboBox>(page, "cb_lineInputSignal")->currentText(), line);
        auto* invert = child<QCheckBox>(page, "ck_invertInputSignal");
        QCOMPARE(invert->isEnabled(), enabled);
        // The enabled column serves for the check mark too, because the only line here with an
        // inverter is also the only inverted one.
        QCOMPARE(invert->isChecked(), enabled);
        if (enabled) brindle::qttest::saveScreenshot(m_page->host.pageTabs(), "pages", "line_trigger_input_signal");
    }

    void aLineRateChangeShowsTheNewExposureTimeAtOnce() {
        m_cameras->modelManager(0).setFloat("AcquisitionLineRate", 1000.0);
        m_cameras->modelManager(0).setFloat("ExposureTime", 500.0);
        QWidget* page = openPage();
        QVERIFY(page);
        auto* exposure = child<QDoubleSpinBox>(page, "sb_ExposureTime");
        // Confirms the starting value, so the 250 below can only come from the later read.
        QCOMPARE(exposure->value(), 500.0);
        // The camera shortens the exposure for the faster rate.
        m_cameras->modelManager(0).setFloat("ExposureTime", 250.0);
        // No refresh() follows: the page itself must read the exposure again after writing the
        // rate.
        child<QDoubleSpinBox>(page, "sb_LineRate")->setValue(2000.0);
        QCOMPARE(exposure->value(), 250.0);
    }

    void aSlaveCameraSeesOnlyTheNotice_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("locked");
        // Both slave spellings lock the page; the autoselected master differs from the second only
        // in the brackets and must not.
        QTest::newRow("Slave") << "Slave" << true;
        QTest::newRow("AutoSelect (Slave)") << "AutoSelect (Slave)" << true;
        QTest::newRow("AutoSelect (Master)") << "AutoSelect (Master)" << false;
    }
    void aSlaveCameraSeesOnlyTheNotice() {
        QFETCH(QString, mode);
        QFETCH(bool, locked);
        m_cameras->modelManager(0).setString("MasterSlaveMode", mode.toStdString());
        QWidget* page = openPage();
        QVERIFY(page);
        // isHidden() tells whether the widget itself was hidden, so the state of its parents does
        // not disturb the check.
        QCOMPARE(!child<QGroupBox>(page, "gb_LTUnavailable")->isHidden(), locked);
        for (const char* group : {"gb_internalTrigger", "gb_externalEncoderSignal", "gb_externalInputSignal"}) {
            QCOMPARE(child<QGroupBox>(page, group)->isHidden(), locked);
        }
        if (locked && mode == "Slave")
            brindle::qttest::saveScreenshot(m_page->host.pageTabs(), "pages", "line_trigger_slave");
        // While locked no other change reaches the page, until the role changes.
        m_cameras->modelManager(0).setString("TriggerSelector", "LineStart");
        // With the selector on LineStart, the mode on and the source still Line1, the camera is in
        // input signal mode.
        m_cameras->modelManager(0).setString("TriggerMode", "On");
        refresh(page, {"TriggerMode"});
        // The unlocked row must follow at once, while a locked page ignores the change.
        QCOMPARE(child<QRadioButton>(page, "rb_triggerModeInputSignal")->isChecked(), !locked);
        m_cameras->modelManager(0).setString("MasterSlaveMode", "Master");
        refresh(page, {"MasterSlaveMode"});
        // The earlier TriggerMode change was dropped while the page was locked, so it is reported
        // again once the role has been refreshed.
        refresh(page, {"TriggerMode"});
        QVERIFY(child<QRadioButton>(page, "rb_triggerModeInputSignal")->isChecked());
    }

    void encoderSourcesExcludeEachOther() {
        reg(kEncoderAReg, 1);
        reg(kEncoderBReg, 2);
        // Decimal 26 is 0x1a; the box is expected to show it as eight hexadecimal digits,
        // 0x0000001a.
        reg(kErrorCodeReg, 26);
        QWidget* page = openPage();
        QVERIFY(page);
        auto* boxA = child<QComboBox>(page, "cb_encoderSourceA");
        auto* boxB = child<QComboBox>(page, "cb_encoderSourceB");
        QCOMPARE(boxA->currentText(), QStringLiteral("Line 1"));
        QCOMPARE(boxB->currentText(), QStringLiteral("Line 2"));
        // Looks up the entry's item in the box's model, where a single entry can be disabled. The
        // text must exist: findText() would otherwise give -1, and there is no item to ask.
        const auto enabled = [](QComboBox* box, const QString& text) {
            auto* model = qobject_cast<QStandardItemModel*>(box->model());
            return model->item(box->findText(text))->isEnabled();
        };
        QVERIFY(!enabled(boxA, "Line 2"));
        QVERIFY(!enabled(boxB, "Line 1"));
        // "Off" is exempt from the exclusion, otherwise the two inputs could not both be switched
        // off.
        QVERIFY(enabled(boxA, "Off") && enabled(boxB, "Off"));
        QVERIFY(enabled(boxA, "Line 3"));
        // Forcing the other box's line: the camera's error, nothing written.
        m_page->clear();
        brindle::qttest::ModalResponder responder;
        // A user cannot pick a disabled entry, but setCurrentText() selects it all the same, so
        // this reaches the page's own check.
        boxA->setCurrentText(QStringLiteral("Line 2"));
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.seen().at(0).title, QStringLiteral("Marlo Failed to set data"));
        QVERIFY2(responder.seen().at(0).text.endsWith("Error code from the device: 0x0000001a"),
                 qPrintable(responder.seen().at(0).text));
        // The register alone would not show a write that was later undone; the recorded writes do.
        QVERIFY(m_page->writes().filter("EncoderSource").isEmpty());
        QCOMPARE(reg(kEncoderAReg), 1u);
        // A code of 0 still shows the box; "Off" in both is allowed.
        reg(kErrorCodeReg, 0);
        // Going back to the line the camera still holds is no conflict, so the count stays at 1.
        boxA->setCurrentText(QStringLiteral("Line 1"));
        QCOMPARE(responder.count(), 1);
        boxB->setCurrentText(QStringLiteral("Line 1"));
        QCOMPARE(responder.count(), 2);
        // The box depends on the conflict between the sources, not on the camera reporting a code.
        QVERIFY(responder.seen().at(1).text.endsWith("0x00000000"));
        boxA->setCurrentText(QStringLiteral("Off"));
        boxB->setCurrentText(QStringLiteral("Off"));
        QCOMPARE(responder.count(), 2);
        QCOMPARE(reg(kEncoderAReg), 0u);
        QCOMPARE(reg(kEncoderBReg), 0u);
    }

    void aCameraWithoutErrorCodeLogsInsteadOfTheBox() {
        reg(kEncoderAReg, 1);
        reg(kEncoderBReg, 2);
        // Takes the error code out of the features the page receives, so building the message
        // fails.
        QWidget* page = openPage(LoadedPage::drop("DeviceErrorCode"));
        QVERIFY(page);
        m_page->host.clearCalls();
        brindle::qttest::ModalResponder responder;
        child<QComboBox>(page, "cb_encoderSourceA")->setCurrentText(QStringLiteral("Line 2"));
        QCOMPARE(responder.count(), 0);
        const auto logs = m_page->host.callsOf("Log");
        // The failure ends in one log line naming the feature and does not escape from the slot.
        QCOMPARE(logs.size(), 1);
        QCOMPARE(logs.at(0).value(0), QStringLiteral("0"));
        QVERIFY2(logs.at(0).value(1).contains("DeviceErrorCode"), qPrintable(logs.at(0).value(1)));
    }

    void theWiringDiagramFollowsTheFormats_data() {
        QTest::addColumn<std::uint32_t>("formatA");
        QTest::addColumn<std::uint32_t>("formatB");
        QTest::addColumn<bool>("channelB");
        QTest::addColumn<bool>("shown");
        QTest::newRow("both single ended") << 0u << 0u << true << true;
        QTest::newRow("both rs422") << 1u << 1u << true << true;
        // Two channels in different formats have no common wiring picture, so the diagram
        // disappears.
        QTest::newRow("mixed") << 0u << 1u << true << false;
        // An unconnected line has nothing to wire, even as the only channel.
        QTest::newRow("one no connect") << 2u << 0u << false << false;
        QTest::newRow("one ttl") << 3u << 0u << false << true;
        QTest::newRow("one single ended") << 0u << 0u << false << true;
    }
    void theWiringDiagramFollowsTheFormats() {
        QFETCH(std::uint32_t, formatA);
        QFETCH(std::uint32_t, formatB);
        QFETCH(bool, channelB);
        QFETCH(bool, shown);
        set(kLineFormatReg, 0, formatA);
        set(kLineFormatReg, 1, formatB);
        reg(kEncoderAReg, 1);
        reg(kEncoderBReg, channelB ? 2 : 0);
        QWidget* page = openPage();
        QVERIFY(page);
        // The encoder container is disabled in internal mode, which would make isEnabled() false
        // for everything in it. isEnabledTo() ignores the container's own state and tests only the
        // box's.
        QCOMPARE(
            child<QComboBox>(page, "cb_lineFormatB")->isEnabledTo(child<QWidget>(page, "externalModeEncoderContainer")),
            channelB);
        auto* diagram = child<QLabel>(page, "l_svgView");
        QCOMPARE(!diagram->isHidden(), shown);
        if (shown) QCOMPARE(diagram->pixmap().width(), 650);
        // Of the rows, only "both single ended" meets this, so one picture is saved.
        if (shown && channelB && formatA == SingleEnded) {
            // Opening the page must have moved the selector from FrameStart to LineStart; the
            // refresh below depends on that to show the encoder mode.
            QCOMPARE(reg(kSelectorReg), std::uint32_t(LineStart));
            set(kModeReg, LineStart, 1);
            set(kSourceReg, LineStart, kEncoder0);
            refresh(page, {"TriggerMode"});
            brindle::qttest::saveScreenshot(m_page->host.pageTabs(), "pages", "line_trigger_encoder");
        }
    }

    void anEncoderAverageOutsideTheTableIsLogged() {
        // Register value 1 is shown as "2": the box shows the average, not the number stored.
        reg(kEncoderAverageReg, 1);
        QWidget* page = openPage();
        QVERIFY(page);
        auto* box = child<QComboBox>(page, "cb_encoderAverage");
        QCOMPARE(box->currentText(), QStringLiteral("2"));
        m_page->host.clearCalls();
        // Written behind the library, with a value for which the page has no entry.
        reg(kEncoderAverageReg, 3);
        refresh(page, {"EncoderAverage"});
        // The whole list is compared, so a second log line or an added reason fails too.
        const QList<QStringList> logged{{"0", "Error in configure encoder average value in plugin"}};
        QCOMPARE(m_page->host.callsOf("Log"), logged);
        // An unknown value leaves the last valid entry standing instead of emptying the box.
        QCOMPARE(box->currentText(), QStringLiteral("2"));
    }

    void aModeSetOutsideThePageIsShownWithoutASwitch() {
        QWidget* page = openPage();
        QVERIFY(page);
        QVERIFY(child<QRadioButton>(page, "rb_triggerModeinternal")->isChecked());
        set(kModeReg, LineStart, 1);
        set(kSourceReg, LineStart, 6);
        reg(kSelectorReg, LineStart);
        // Forgets the writes made while the page was built, so those found below come from the
        // refresh alone.
        m_page->clear();
        refresh(page, {"TriggerSelector", "TriggerMode", "TriggerSource"});
        QVERIFY(child<QRadioButton>(page, "rb_triggerModeInputSignal")->isChecked());
        QCOMPARE(child<QComboBox>(page, "cb_lineInputSignal")->currentText(), QStringLiteral("Line 6"));
        QVERIFY(child<QWidget>(page, "externalModeInputContainer")->isEnabled());
        // Only the active mode's controls may be enabled, even when the mode was set from outside.
        QVERIFY(!child<QWidget>(page, "internalModeContainer")->isEnabled());
        const QStringList writes = m_page->writes();
        // Showing a mode must not write it back. Writes of TriggerSelector are not checked, as the
        // page may need them to read.
        QVERIFY2(writes.filter("TriggerMode").isEmpty() && writes.filter("TriggerSource").isEmpty(),
                 qPrintable(writes.join('|')));
        QCOMPARE(get(kSourceReg, LineStart), 6u);
    }

private:
    // Goes to the camera's memory directly, so neither the selectors nor a value cached by the
    // library can affect the result.
    std::uint32_t reg(std::uint64_t address) const { return m_cameras->reg(0, address); }
    void reg(std::uint64_t address, std::uint32_t value) const { m_cameras->setReg(0, address, value); }
    // Entries are four bytes apart: index 2 from 0x4440 is 0x4448.
    std::uint32_t get(std::uint64_t base, std::uint32_t index) const { return reg(base + 4 * index); }
    void set(std::uint64_t base, std::uint32_t index, std::uint32_t value) const { reg(base + 4 * index, value); }

    // Builds and shows the page with every write recorded; null when it was refused.
    QWidget* openPage(const brindle::plugintest::LoadedPage::Adjust& adjust = {}) {
        // The page reads the camera during construction, so the registers must be prepared before
        // this call. A page from an earlier call is replaced.
        m_page = std::make_unique<LoadedPage>(QStringLiteral(LINE_TRIGGER_PLUGIN), *m_cameras, 0, adjust);
        // m_page is kept even when the page was refused, so that the test can still read its log
        // and host.
        if (!m_page->added()) return nullptr;
        // A fixed size keeps the saved pictures comparable between runs.
        m_page->host.pageTabs()->resize(760, 960);
        m_page->host.pageTabs()->show();
        return m_page->page(kGroup);
    }

    static void refresh(QWidget* page, const QStringList& names) { brindle::plugintest::refreshPage(page, names); }

    // Declared before m_page, so it is also destroyed after the page that refers to it.
    std::unique_ptr<PageCameras> m_cameras;
    QPluginLoader m_loader{QStringLiteral(LINE_TRIGGER_PLUGIN)};
    // Belongs to the loader and must not be deleted here.
    ViewerExtensionInterface* m_extension = nullptr;
    std::unique_ptr<LoadedPage> m_page;
};

// The moc output is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(LineTriggerPageTest)
#include "line_trigger_test.moc"
