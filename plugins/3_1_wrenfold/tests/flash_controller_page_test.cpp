// The flash controller page plug-in loaded with QPluginLoader on the page camera: the
// trigger-delay limit, the controller presets, the count combos, the refresh of the
// selected pattern, the device error box, and what each edit writes (from the recorder).
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "ObjectNames.h"
#include "plugin_base/PageExtensionRow.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_testing/LoadedPage.h"
#include "plugin_testing/PageCameras.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;
using brindle::qttest::child;
using brindle::qttest::ModalResponder;

namespace {

// The tab group in which the page is expected; the host is asked for the group and for the page by
// this same name.
const QString kGroup = PageExtensionRow::kSpecialFunctions;
// The registers here are reached past the features, to set up states or failures directly. A value
// of 10 in this one appears in the error box title as 0x0000000a.
constexpr std::uint64_t kErrorCodeRegister = 0x3040;
// Writes to this register are made to fail, so that a count edit throws inside the page.
constexpr std::uint64_t kCountRegister = 0x7020;
// Set to 1, it leaves both count combos empty; init puts it back to 0.
constexpr std::uint64_t kZeroMinRegister = 0x7050;
// First of four registers, 4 bytes apart, one per pattern: pattern 3 is at 0x71A8 and holds 300
// after init.
constexpr std::uint64_t kDurationRegister = 0x71A0;

// Works on its own copy, so the recorded list stays whole. Dropping the selector writes lets a
// test state the values written without counting every move of the selector.
QStringList withoutSelector(QStringList writes) {
    writes.removeIf([](const QString& write) { return write.startsWith("LedFlashPatternSelector="); });
    return writes;
}
// Matches the name together with the equals sign, so a feature whose name merely begins the same
// is not picked up. Order and repeats are kept, which the tests rely on to count writes.
QStringList only(const QStringList& writes, const QString& feature) {
    QStringList out;
    for (const QString& write : writes) {
        if (write.startsWith(feature + '=')) out << write;
    }
    return out;
}

}  // namespace

// One camera serves all tests. Qt Test calls init before each test function and each data row, so
// a test may change features freely through m_camera and load its own page afterwards. A page
// reads the camera while it is being built, so the state it should start from must be set before
// LoadedPage is constructed.
class FlashControllerPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Called before any page is loaded, so that a connection that Qt warns about fails the run
        // instead of leaving a control silently dead.
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        m_camera = std::make_unique<FeatureManager>(m_cameras->features(0));
        m_camera->setString("DeviceSerialNumber", "40001");
    }
    void cleanupTestCase() {
        // The feature manager works on features taken from the cameras, so it is released before
        // them.
        m_camera.reset();
        m_cameras.reset();
    }

    // Flash off, four patterns: output k of pattern j on for 10 j + k, off delay 5 j,
    // duration 100 j; the line trigger free running, its delay 0.
    void init() {
        // Undoes what single tests leave behind: the error code 10 and the missing count range.
        m_cameras->setReg(0, kErrorCodeRegister, 0);
        m_cameras->setReg(0, kZeroMinRegister, 0);
        m_camera->setValue("LedFlashEnable", 0);
        m_camera->setValue("LedFlashNumberOfPattern", 4);
        for (int pattern = 1; pattern <= 4; ++pattern) {
            // The selector moves first, since the on-times and the off delay that follow go to the
            // selected pattern. Pattern 3 gets the on-times 31 to 34 and the off delay 15.
            m_camera->setString("LedFlashPatternSelector", flash::patternEntry(pattern));
            for (int output = 1; output <= 4; ++output)
                m_camera->setValue(flash::onTime(output), 10 * pattern + output);
            m_camera->setValue("LedFlashPatternOffDelay", 5 * pattern);
            // Set through the register, where the address itself names the pattern and the
            // selector plays no part.
            m_cameras->setReg(0, kDurationRegister + 4 * (pattern - 1), 100 * pattern);
        }
        // Pattern 1 is the known starting point; the edit tests expect the selector to come back
        // to it.
        m_camera->setString("LedFlashPatternSelector", flash::patternEntry(1));
        m_camera->setValue("LedFlashSequenceTime", 500);
        m_camera->setString("LedFlashFrameControl", "ImageFrame");
        m_camera->setString("TriggerSelector", "LineStart");
        m_camera->setString("TriggerMode", "Off");
        m_camera->setValue("TriggerDelayLines", 0);
    }

    // The expected numbers follow from init: output 2 of pattern 3 is 10 * 3 + 2 = 32, and basic
    // box 3 shows output 3 of pattern 3, thus 33. Since no two of these on-times are equal, a box
    // wired to the wrong output or pattern shows up.
    void FlashControllerPageIsBuiltFromTheCamera() {
        LoadedPage loaded(FLASH_PLUGIN, *m_cameras);
        QVERIFY(loaded.added());
        QCOMPARE(loaded.host.group(kGroup)->tabText(0), flash::kTabTitle);
        QWidget* page = loaded.page(kGroup);
        QCOMPARE(child<QDoubleSpinBox>(page, "sb_ch2Pattern3")->value(), 32.0);
        // The limit comes from the camera's feature; a QDoubleSpinBox left at Qt's default would
        // stop at 99.99.
        QCOMPARE(child<QDoubleSpinBox>(page, "sb_ch2Pattern3")->maximum(), 3000.0);
        QCOMPARE(child<QDoubleSpinBox>(page, "sb_onTimeCh3")->value(), 33.0);
        QCOMPARE(child<QDoubleSpinBox>(page, "sb_OffDelPattern4")->value(), 20.0);
        QCOMPARE(child<QDoubleSpinBox>(page, "sb_durationPattern2")->value(), 200.0);
        QCOMPARE(child<QDoubleSpinBox>(page, "sb_durationCh4")->value(), 400.0);
        for (const char* name : {"cb_numBscFlshPattern", "cb_numAdvFlshPattern"}) {
            auto* combo = child<QComboBox>(page, name);
            QStringList items;
            for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
            QCOMPARE(items, QStringList({"1", "2", "3", "4"}));
        }
        // Flash off: only the count is written back, as read, and the selector put back.
        QCOMPARE(withoutSelector(loaded.writes()), QStringList{"LedFlashNumberOfPattern=4"});
        // Every box of the form tracks no keystrokes.
        for (auto* box : page->findChildren<QDoubleSpinBox*>()) QVERIFY(!box->keyboardTracking());
    }

    void FlashControllerPageWithoutCountRangeHasEmptyCombos() {
        // Takes the range of the count away before the page is built, because the combos are
        // filled during construction.
        m_cameras->setReg(0, kZeroMinRegister, 1);
        LoadedPage loaded(FLASH_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        QCOMPARE(child<QComboBox>(page, "cb_numBscFlshPattern")->count(), 0);
        QCOMPARE(child<QComboBox>(page, "cb_numAdvFlshPattern")->count(), 0);
    }

    void FlashControllerPageWithoutFlashIsNoPage() {
        LoadedPage loaded(FLASH_PLUGIN, *m_cameras, 0, LoadedPage::drop("LedFlashEnable"));
        QVERIFY(!loaded.added());
        // A camera without a flash is no error: no page, no error line, no empty group.
        QCOMPARE(loaded.logs(), QStringList());
        QVERIFY(!loaded.host.group(kGroup));
    }

    // The two rows sit on either side of the limit, so an off-by-one in the comparison fails one
    // of them.
    void FlashControllerPageTriggerDelayLimit_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("entered");
        QTest::newRow("16382") << 16382 << true;
        QTest::newRow("16383") << 16383 << false;
    }
    void FlashControllerPageTriggerDelayLimit() {
        QFETCH(int, delay);
        QFETCH(bool, entered);
        m_camera->setValue("TriggerDelayLines", delay);
        LoadedPage loaded(FLASH_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        // Switched on elsewhere: the refresh at show enters the advanced mode, unless the
        // delay is too long.
        m_camera->setValue("LedFlashEnable", 1);
        // Drops what was recorded so far, so that the checks below see the writes caused by
        // showing the page.
        loaded.clear();
        loaded.host.pageTabs()->show();
        QCOMPARE(child<QCheckBox>(page, "chk_enableAdv")->isChecked(), entered);
        QCOMPARE(child<QWidget>(page, "ct_advFlashSettings")->isEnabled(), entered);
        // Entering the mode writes the enable feature again although the camera already has it on.
        // A refused entry writes nothing, neither on nor off.
        QCOMPARE(only(loaded.writes(), "LedFlashEnable"), entered ? QStringList{"LedFlashEnable=true"} : QStringList{});
    }

    // The presets need an exact match: 20.0 is the long one, while 20.5 already counts as custom
    // and leaves the box editable.
    void FlashControllerPagePresetFollowsTheOffDelay_data() {
        QTest::addColumn<double>("offDelay");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("editable");
        QTest::newRow("1.0") << 1.0 << flash::kPresetShort << false;
        QTest::newRow("20.0") << 20.0 << flash::kPresetLong << false;
        QTest::newRow("20.5") << 20.5 << flash::kPresetCustom << true;
    }
    void FlashControllerPagePresetFollowsTheOffDelay() {
        QFETCH(double, offDelay);
        QFETCH(QString, preset);
        QFETCH(bool, editable);
        // Reaches pattern 1 alone, where init left the selector, and that is the pattern the
        // refresh looks at.
        m_camera->setValue("LedFlashPatternOffDelay", offDelay);
        LoadedPage loaded(FLASH_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        loaded.host.pageTabs()->show();
        auto* combo = child<QComboBox>(page, "cb_flashCtrl");
        // Polled, since the refresh need not be finished when show returns.
        QTRY_COMPARE_WITH_TIMEOUT(combo->currentText(), preset, 10000);
        // The box's own state: its panel is off while the flash is.
        QCOMPARE(
            child<QDoubleSpinBox>(page, "sb_offDelayBasic")->isEnabledTo(child<QWidget>(page, "ct_basicFlashSettings")),
            editable);
        // Showing a preset must not act like choosing one, which would write the off delay to all
        // patterns.
        QCOMPARE(only(loaded.writes(), "LedFlashPatternOffDelay"), QStringList{});
        if (preset != flash::kPresetCustom) return;
        // "Custom" shown stays whatever the value.
        // The sequence time, written after it, tells that the refresh has seen the off delay.
        m_camera->setValue("LedFlashPatternOffDelay", 1.0);
        m_camera->setValue("LedFlashSequenceTime", 750);
        QTRY_COMPARE_WITH_TIMEOUT(child<QDoubleSpinBox>(page, "sb_seqTimeBasic")->value(), 750.0, 10000);
        QCOMPARE(combo->currentText(), flash::kPresetCustom);
    }

    // The camera is changed behind the page's back, with the selector on pattern 3. The new value
    // must land in that pattern's cell alone: pattern 2 keeps 22 for output 2, and so does basic
    // box 2, which shows output 2 of pattern 2.
    void FlashControllerPageRefreshesTheSelectedPattern() {
        m_camera->setValue("LedFlashEnable", 1);
        LoadedPage loaded(FLASH_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        QVERIFY(child<QCheckBox>(page, "chk_enableAdv")->isChecked());
        loaded.host.pageTabs()->show();
        QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(page, "ct_advFlashSettings")->isEnabled(), 10000);
        m_camera->setString("LedFlashPatternSelector", flash::patternEntry(3));
        m_camera->setValue(flash::onTime(2), 77);
        QTRY_COMPARE_WITH_TIMEOUT(child<QDoubleSpinBox>(page, "sb_ch2Pattern3")->value(), 77.0, 10000);
        QCOMPARE(child<QDoubleSpinBox>(page, "sb_ch2Pattern2")->value(), 22.0);
        QCOMPARE(child<QDoubleSpinBox>(page, "sb_onTimeCh2")->value(), 22.0);
    }

    // The count of 3.7 shows the cast in onPatternCountChanged: after the failed write the combo
    // goes back to the whole number 3.
    void FlashControllerPageFailedCountWriteShowsTheDeviceError() {
        m_camera->setValue("LedFlashNumberOfPattern", 3.7);
        LoadedPage loaded(FLASH_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        auto* combo = child<QComboBox>(page, "cb_numAdvFlshPattern");
        // Has to exist before the edit that fails, because the error box is modal and would
        // otherwise wait for a user.
        ModalResponder responder;
        m_cameras->setReg(0, kErrorCodeRegister, 10);
        // Armed for a single write and therefore set again before the second edit below.
        m_cameras->failWrites(0, kCountRegister, 1);
        loaded.clear();
        combo->setCurrentText("2");
        QCOMPARE(combo->currentText(), QStringLiteral("3"));
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.seen().first().title, QStringLiteral("DeviceErrorCode: 0x0000000a"));
        QCOMPARE(loaded.logs(0).size(), 1);
        QVERIFY(loaded.logs(0).first().startsWith(flash::kAdvancedCountEditFailed));
        // Code 0: the failure is logged, no box.
        m_cameras->setReg(0, kErrorCodeRegister, 0);
        m_cameras->failWrites(0, kCountRegister, 1);
        responder.clear();
        // The combo went back to 3 after the first failure, so choosing 2 is a change again and
        // reaches the handler.
        combo->setCurrentText("2");
        QCOMPARE(loaded.logs(0).size(), 2);
        QCOMPARE(responder.count(), 0);
    }

    void FlashControllerPageEdits_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("writes");
        // The full list in order, selector included: pattern 2 is selected, all four outputs are
        // written with only the second nonzero, and the selector returns to pattern 1.
        QTest::newRow("sb_onTimeCh2 15") << "onTimeCh2"
                                         << QStringList{"LedFlashPatternSelector=LedFlashPattern2",
                                                        "LedFlashOut1OnTime=0",
                                                        "LedFlashOut2OnTime=15",
                                                        "LedFlashOut3OnTime=0",
                                                        "LedFlashOut4OnTime=0",
                                                        "LedFlashPatternSelector=LedFlashPattern1"};
        QTest::newRow("sb_ch2Pattern3 42")
            << "ch2Pattern3"
            << QStringList{"LedFlashPatternSelector=LedFlashPattern3", "LedFlashOut2OnTime=42",
                           "LedFlashPatternSelector=LedFlashPattern1"};
        // One write per pattern; the selector moves between them are filtered out before
        // comparing.
        QTest::newRow("RQ005918") << "presetLong"
                                  << QStringList{"LedFlashPatternOffDelay=20", "LedFlashPatternOffDelay=20",
                                                 "LedFlashPatternOffDelay=20", "LedFlashPatternOffDelay=20"};
        // The third write comes from the check box of the advanced panel, which drives the same
        // feature as the basic one.
        QTest::newRow("frame control") << "frameControl"
                                       << QStringList{"LedFlashFrameControl=ImageFrame",
                                                      "LedFlashFrameControl=Continuous",
                                                      "LedFlashFrameControl=ImageFrame"};
        // A count edit writes the count and nothing else; the selector is not moved.
        QTest::newRow("basic count 2") << "basicCount2" << QStringList{"LedFlashNumberOfPattern=2"};
    }
    void FlashControllerPageEdits() {
        QFETCH(QString, action);
        QFETCH(QStringList, writes);
        LoadedPage loaded(FLASH_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        loaded.clear();
        if (action == "onTimeCh2") child<QDoubleSpinBox>(page, "sb_onTimeCh2")->setValue(15);
        if (action == "ch2Pattern3") child<QDoubleSpinBox>(page, "sb_ch2Pattern3")->setValue(42);
        if (action == "presetLong") {
            // A combo reports only changes of its text, so it is set to Custom first to make
            // choosing the preset a real change. The writes of this preparation are cleared before
            // the step under test.
            child<QComboBox>(page, "cb_flashCtrl")->setCurrentText(flash::kPresetCustom);
            loaded.clear();
            child<QComboBox>(page, "cb_flashCtrl")->setCurrentText(flash::kPresetLong);
            QVERIFY(!child<QDoubleSpinBox>(page, "sb_offDelayBasic")->isEnabled());
        }
        if (action == "frameControl") {
            // setChecked emits only when the state changes, so the expected first write also shows
            // that the box started unchecked.
            child<QCheckBox>(page, "chk_genFlashSignals")->setChecked(true);
            child<QCheckBox>(page, "chk_genFlashSignals")->setChecked(false);
            child<QCheckBox>(page, "chk_genFlashSigAdv")->setChecked(true);
        }
        if (action == "basicCount2") child<QComboBox>(page, "cb_numBscFlshPattern")->setCurrentText("2");
        QStringList written = loaded.writes();
        if (action == "presetLong") written = withoutSelector(written);
        QCOMPARE(written, writes);
    }

    // Covers the limit from both sides, the change from the advanced mode, and a count below four,
    // where the patterns beyond it must keep their on-times.
    void FlashControllerPageBasicModeSwitch_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("advancedFirst");
        QTest::addColumn<int>("count");
        QTest::newRow("at 16383: refused") << 16383 << false << 4;
        QTest::newRow("at 16382") << 16382 << false << 4;
        QTest::newRow("while advanced") << 0 << true << 4;
        QTest::newRow("count 2") << 0 << false << 2;
    }
    void FlashControllerPageBasicModeSwitch() {
        QFETCH(int, delay);
        QFETCH(bool, advancedFirst);
        QFETCH(int, count);
        m_camera->setValue("TriggerDelayLines", delay);
        m_camera->setValue("LedFlashEnable", advancedFirst ? 1 : 0);
        m_camera->setValue("LedFlashNumberOfPattern", count);
        LoadedPage loaded(FLASH_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        loaded.clear();
        // Both outcomes open a modal box from within setChecked, the refusal or the notice about
        // the common off delay, so the responder must be in place first.
        ModalResponder responder;
        child<QCheckBox>(page, "chk_enableBasic")->setChecked(true);
        QVERIFY(responder.waitForCount(1));
        if (delay > flash::kTriggerDelayLimit) {
            QCOMPARE(responder.seen().first().title, flash::kTriggerDelayTitle);
            QVERIFY(!child<QCheckBox>(page, "chk_enableBasic")->isChecked());
            // Taking the check mark back must not write the enable feature either, which the
            // blocked signal in the handler ensures.
            QCOMPARE(loaded.writes(), QStringList{});
            return;
        }
        QCOMPARE(responder.seen().first().title, flash::kUnifiedTitle);
        // A single write, even when coming from the advanced mode: the flash is not switched off
        // in between.
        QCOMPARE(only(loaded.writes(), "LedFlashEnable"), QStringList{"LedFlashEnable=true"});
        QVERIFY(!child<QCheckBox>(page, "chk_enableAdv")->isChecked());
        QVERIFY(child<QWidget>(page, "ct_basicFlashSettings")->isEnabled());
        // The largest of 5, 10, 15 and 20 goes to all four patterns. The row with a count of 2
        // expects four writes as well, since the off delays are unified over the selector's
        // entries.
        QCOMPARE(only(loaded.writes(), "LedFlashPatternOffDelay"),
                 QStringList(4, QStringLiteral("LedFlashPatternOffDelay=20")));
        // Pattern i keeps output i; the others of the first count patterns are 0.
        const int cleared = count;
        for (int pattern = 1; pattern <= 4; ++pattern) {
            for (int output = 1; output <= 4; ++output) {
                // With a count of 2, output 1 of pattern 2 becomes 0, output 2 of pattern 2 stays
                // 22, and output 1 of pattern 3 keeps 31 because that pattern is beyond the count.
                const double expected = (pattern <= cleared && output != pattern) ? 0.0 : 10 * pattern + output;
                QCOMPARE(onTimeOf(pattern, output), expected);
            }
        }
    }

    // A round trip from advanced to basic and back. The basic mode overwrites the camera's off
    // delays with one value, so the originals survive only in the advanced cells, and the way back
    // has to write them from there.
    void FlashControllerPageOffDelaysSurviveTheModes() {
        // Off delays 5, 12, 8 and one beyond Qt's 99.99 in pattern 4.
        const double delays[] = {5, 12, 8, 150};
        for (int pattern = 1; pattern <= 4; ++pattern) setOffDelay(pattern, delays[pattern - 1]);
        m_camera->setValue("LedFlashEnable", 1);
        LoadedPage loaded(FLASH_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        // A box limited to 99.99 would clamp 150 here, and entering the advanced mode would then
        // write the clamped value to the camera.
        QCOMPARE(child<QDoubleSpinBox>(page, "sb_OffDelPattern4")->value(), 150.0);
        loaded.host.pageTabs()->resize(860, 1400);
        loaded.host.pageTabs()->show();
        QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(page, "ct_advFlashSettings")->isEnabled(), 10000);
        QVERIFY(!brindle::qttest::saveScreenshot(loaded.host.pageTabs(), "pages", "3_1_wrenfold-advanced").isEmpty());
        // Building and showing the page in advanced mode must leave the off delays as they were.
        for (int pattern = 1; pattern <= 4; ++pattern) QCOMPARE(offDelayOf(pattern), delays[pattern - 1]);

        ModalResponder responder;
        loaded.clear();
        child<QCheckBox>(page, "chk_enableBasic")->setChecked(true);
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(only(loaded.writes(), "LedFlashPatternOffDelay"),
                 QStringList(4, QStringLiteral("LedFlashPatternOffDelay=150")));
        QVERIFY(!brindle::qttest::saveScreenshot(loaded.host.pageTabs(), "pages", "3_1_wrenfold").isEmpty());

        loaded.clear();
        // The writes are expected in pattern order, one each, with the values from before the
        // basic mode.
        child<QCheckBox>(page, "chk_enableAdv")->setChecked(true);
        QCOMPARE(only(loaded.writes(), "LedFlashPatternOffDelay"),
                 QStringList({"LedFlashPatternOffDelay=5", "LedFlashPatternOffDelay=12", "LedFlashPatternOffDelay=8",
                              "LedFlashPatternOffDelay=150"}));
        for (int pattern = 1; pattern <= 4; ++pattern) QCOMPARE(offDelayOf(pattern), delays[pattern - 1]);
    }

    // The mode is switched on while the selector still stands on LineStart, where init left it,
    // and the selector moves to FrameStart afterwards. The page therefore has to select the line
    // trigger to learn its mode, and must put FrameStart back.
    void FlashControllerPageSequenceTimeFollowsTheLineTrigger() {
        m_camera->setString("TriggerMode", "On");
        m_camera->setString("TriggerSelector", "FrameStart");
        LoadedPage loaded(FLASH_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        QVERIFY(!child<QDoubleSpinBox>(page, "sb_seqTimeBasic")->isEnabled());
        QCOMPARE(m_camera->getString("TriggerSelector"), QStringLiteral("FrameStart"));
        // A failing mode read leaves the selector where it was, too.
        auto failing = std::make_shared<bool>(true);
        // Makes the mode read throw after the selector has been moved, which is when putting it
        // back is easiest to miss.
        LoadedPage failed(FLASH_PLUGIN, *m_cameras, 0, LoadedPage::failTextReads("TriggerMode", failing));
        QCOMPARE(m_camera->getString("TriggerSelector"), QStringLiteral("FrameStart"));
        // The lines are joined before searching, so the test does not depend on how many other
        // errors are logged or in what order.
        QVERIFY(failed.logs(0).join('\n').contains(flash::kSequenceAccessFailed));
    }

private:
    // Moves the selector and leaves it there, so it belongs after the checks on the page's own
    // writes.
    double onTimeOf(int pattern, int output) {
        m_camera->setString("LedFlashPatternSelector", flash::patternEntry(pattern));
        return m_camera->getValueAsDouble(flash::onTime(output));
    }
    double offDelayOf(int pattern) {
        m_camera->setString("LedFlashPatternSelector", flash::patternEntry(pattern));
        return m_camera->getValueAsDouble("LedFlashPatternOffDelay");
    }
    // Puts the selector back, unlike the two readers above, so a page loaded afterwards still
    // starts on pattern 1.
    void setOffDelay(int pattern, double value) {
        const QString saved = m_camera->getString("LedFlashPatternSelector");
        m_camera->setString("LedFlashPatternSelector", flash::patternEntry(pattern));
        m_camera->setValue("LedFlashPatternOffDelay", value);
        m_camera->setString("LedFlashPatternSelector", saved);
    }

    // Declared before m_camera, so even without cleanupTestCase the feature manager would be
    // destroyed first.
    std::unique_ptr<PageCameras> m_cameras;
    std::unique_ptr<FeatureManager> m_camera;
};

// Creates the QApplication that the page's widgets need before any test runs.
QTEST_MAIN(FlashControllerPageTest)
#include "flash_controller_page_test.moc"
