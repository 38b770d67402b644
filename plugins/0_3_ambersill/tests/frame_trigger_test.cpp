// The frame trigger plug-in as the application loads it: the built file through
// QPluginLoader, a recording host and the page camera read through the real VYX.
// Results are read back from the camera's registers, behind the library, so that
// reading them moves no selector.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPluginLoader>
#include <QRadioButton>
#include <QSpinBox>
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

// The tab title check and openPage() both look the page up on the host under this group name.
const QString kGroup = QStringLiteral("Acquisition Control");

// Register layout of the page camera: per-selector values at base + 4 * selector value.
enum Selector : std::uint32_t { FrameActive = 0, FrameStart = 1, LineStart = 2, FrameBurstStart = 3 };
// A single register, not a row of them: it holds the Selector value itself and is read and written
// with reg(), not with get() and set().
constexpr std::uint64_t kSelectorReg = 0x3100;
// Example of the layout: the mode of FrameBurstStart lies at 0x3110 + 4 * 3 = 0x311C.
constexpr std::uint64_t kModeReg = 0x3110;
constexpr std::uint64_t kDelayReg = 0x4420;
constexpr std::uint64_t kSourceReg = 0x4440;
constexpr std::uint64_t kActivationReg = 0x4450;
constexpr std::uint64_t kDetectionReg = 0x4460;
constexpr std::uint64_t kExtendReg = 0x4470;
constexpr std::uint64_t kLineSelectorReg = 0x4484;
// Indexed by the line selector, not by the trigger selector. The eight lines fill 0x4490 to
// 0x44AC, just below kEncoderAReg.
constexpr std::uint64_t kLineFormatReg = 0x4490;
// Holds a line number in the same numbering as the trigger source, so 1 means Line1.
constexpr std::uint64_t kEncoderAReg = 0x44B0;
// Setting this to 1 before the page opens makes it offer the Frame Burst Start item.
constexpr std::uint64_t kBurstSwitchReg = 0x3418;
constexpr std::uint64_t kHeightReg = 0x3404;
constexpr std::uint64_t kLedFlashReg = 0x7000;
// TriggerSource values: "Off" 0, "LineN" N, "Encoder0" 12; activation: rising 0 .. level low 3.
constexpr std::uint32_t kEncoder0 = 12;
// The values equal the activation item indexes in ObjectNames.h, rising edge 0 to level low 3.
enum Activation : std::uint32_t { RisingEdge = 0, FallingEdge = 1, LevelHigh = 2, LevelLow = 3 };
// LineFormat values.
enum Format : std::uint32_t { SingleEnded = 0, RS422 = 1, NoConnect = 2 };

// The tests fill this by position, as in {true, 3, FallingEdge}, so the order of the fields must
// stay as it is.
struct TypeState {
    bool on = false;
    std::uint32_t source = 1;
    std::uint32_t activation = RisingEdge;
};

}  // namespace

// Each page test prepares camera registers, opens the page, works its controls as a user would and
// compares registers, recorded writes or widget states. The camera and the plug-in loader are
// shared by all tests, while the page lives for one test. A function ending in _data supplies the
// rows that its namesake fetches by column name, so the column names and the QFETCH names must
// agree.
class FrameTriggerPageTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests. A failed check here makes QtTest skip the test functions, so
    // none of them runs without the plug-in.
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        m_cameras->modelManager(0).setString("DeviceSerialNumber", "40001");
        QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
        // The cast gives null when the plug-in's root object does not declare this interface.
        m_extension = qobject_cast<ViewerExtensionInterface*>(m_loader.instance());
        QVERIFY(m_extension);
    }
    // By now cleanup() has dropped the last page, which was built on these cameras.
    void cleanupTestCase() { m_cameras.reset(); }

    // Every test starts with all triggers off, line 1 single ended, the selectors elsewhere.
    void init() {
        // The registers keep their values from one test to the next because the camera is shared,
        // so whatever a test may change has to be reset here.
        for (std::uint32_t selector : {FrameActive, FrameStart, LineStart, FrameBurstStart}) {
            set(kModeReg, selector, 0);
            set(kSourceReg, selector, 1);
            set(kActivationReg, selector, RisingEdge);
            set(kDelayReg, selector, 0);
            set(kExtendReg, selector, 0);
        }
        for (std::uint32_t line = 0; line < 8; ++line) set(kLineFormatReg, line, SingleEnded);
        reg(kSelectorReg, LineStart);
        reg(kLineSelectorReg, 2);
        reg(kBurstSwitchReg, 0);
        reg(kEncoderAReg, 0);
        // The base for the resulting height: 1024 lines plus an extension of 16 gives the 1040
        // expected later.
        reg(kHeightReg, 1024);
        reg(kLedFlashReg, 0);
        m_cameras->modelManager(0).setString("MasterSlaveMode", "AutoSelect (Master)");
    }
    // QtTest runs this after a failed check too, so the page is gone before init() resets the
    // registers for the next test.
    void cleanup() { m_page.reset(); }

    void theExtensionIsAStreamReceiverThatReceivesNothing() {
        // The identifier is read from the metadata embedded in the plug-in file, so a changed
        // interface identifier shows up here.
        QCOMPARE(m_loader.metaData().value("IID").toString(),
                 QStringLiteral("com.nrv.Plugin.FrameTriggerExtension/1.0"));
        QVERIFY(openPage());
        QCOMPARE(m_page->host.group(kGroup)->tabText(0), QStringLiteral("Frame Trigger"));
    }

    void constructionReadsAndPutsTheSelectorsBack_data() {
        QTest::addColumn<bool>("burst");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("without FrameBurstStart") << false << QStringList{"Frame Start", "Frame Active"};
        QTest::newRow("with FrameBurstStart")
            << true << QStringList{"Frame Start", "Frame Active", "Frame Burst Start"};
    }
    void constructionReadsAndPutsTheSelectorsBack() {
        QFETCH(bool, burst);
        QFETCH(QStringList, items);
        // Has to be set before openPage(), since the test compares the item list that construction
        // produced.
        reg(kBurstSwitchReg, burst ? 1 : 0);
        setType(FrameStart, {true, 3, FallingEdge});
        QWidget* page = openPage();
        QVERIFY(page);
        auto* selector = child<QComboBox>(page, "cb_triggerSelector");
        QStringList shown;
        for (int i = 0; i < selector->count(); ++i) shown << selector->itemText(i);
        QCOMPARE(shown, items);
        QCOMPARE(child<QComboBox>(page, "cb_TriggerSource")->currentText(), QStringLiteral("Line 3"));
        QCOMPARE(child<QComboBox>(page, "cb_triggerActivation")->currentText(), QStringLiteral("Falling Edge"));
        // Both selectors must be back at the values from init(), although construction moved them
        // to read the individual types and lines.
        QCOMPARE(reg(kSelectorReg), std::uint32_t(LineStart));
        QCOMPARE(reg(kLineSelectorReg), std::uint32_t(2));
        // Only scoped selections and the one source write: no write handler ran.
        const QStringList writes = m_page->writes();
        for (const QString& write : writes) {
            QVERIFY2(write.startsWith("TriggerSelector=") || write.startsWith("LineSelector=") ||
                         write.startsWith("TriggerSource="),
                     qPrintable(write));
        }
        // Exactly one source write is expected, and the register check below shows that it leaves
        // the source at 3.
        QCOMPARE(writes.filter("TriggerSource=").size(), 1);
        // Without the burst type its name must not appear in the writes; with it, at least one
        // write must name it.
        QCOMPARE(writes.filter("FrameBurstStart").isEmpty(), !burst);
        QCOMPARE(get(kSourceReg, FrameStart), std::uint32_t(3));
    }

    void theDiagramNeedsAKnownLineFormat_data() {
        QTest::addColumn<std::uint32_t>("format");
        QTest::addColumn<bool>("shown");
        QTest::newRow("single ended") << std::uint32_t(SingleEnded) << true;
        QTest::newRow("rs422") << std::uint32_t(RS422) << true;
        // NoConnect has no diagram key: its text contains neither of the words
        // lineFormatKeyOfText() looks for.
        QTest::newRow("no connect") << std::uint32_t(NoConnect) << false;
    }
    void theDiagramNeedsAKnownLineFormat() {
        QFETCH(std::uint32_t, format);
        QFETCH(bool, shown);
        set(kLineFormatReg, 0, format);
        setType(FrameStart, {true, 1, RisingEdge});
        QWidget* page = openPage();
        QVERIFY(page);
        auto* diagram = child<QLabel>(page, "l_svgView");
        // isHidden() reports the widget's own flag, while isVisible() would also depend on its
        // parents, such as a tab that is not in front.
        QCOMPARE(!diagram->isHidden(), shown);
        QCOMPARE(!diagram->pixmap().isNull(), shown);
    }

    // An empty height stands for a hidden result field. In the "all off" row the type is not
    // switched on; it only names the selector value expected at the end.
    void theRefreshShowsTheCamerasTriggerType_data() {
        QTest::addColumn<std::uint32_t>("type");
        QTest::addColumn<std::uint32_t>("activation");
        QTest::addColumn<bool>("external");
        QTest::addColumn<QString>("selectorItem");
        QTest::addColumn<QString>("activationItem");
        QTest::addColumn<QList<bool>>("itemsEnabled");
        QTest::addColumn<bool>("extensionEnabled");
        QTest::addColumn<QString>("height");
        QTest::newRow("all off") << std::uint32_t(LineStart) << std::uint32_t(RisingEdge) << false << "Frame Start"
                                 << "Rising Edge" << QList<bool>{true, true, true, true} << false << "";
        // Frame active accepts levels but no edges, hence the first two items are disabled. The
        // height is 1024 from init() plus 16 extension lines.
        QTest::newRow("frame active, level low")
            << std::uint32_t(FrameActive) << std::uint32_t(LevelLow) << true << "Frame Active"
            << "Level Low" << QList<bool>{false, false, true, true} << true << "1040";
        QTest::newRow("frame start, falling edge")
            << std::uint32_t(FrameStart) << std::uint32_t(FallingEdge) << true << "Frame Start"
            << "Falling Edge" << QList<bool>{true, true, false, false} << false << "";
    }
    void theRefreshShowsTheCamerasTriggerType() {
        QFETCH(std::uint32_t, type);
        QFETCH(std::uint32_t, activation);
        QFETCH(bool, external);
        QFETCH(QString, selectorItem);
        QFETCH(QString, activationItem);
        QFETCH(QList<bool>, itemsEnabled);
        QFETCH(bool, extensionEnabled);
        QFETCH(QString, height);
        set(kExtendReg, FrameActive, 16);
        // Without an external trigger the registers stay as init() left them: all modes off and
        // the selector on LineStart.
        if (external) {
            setType(static_cast<Selector>(type), {true, 1, activation});
            // The camera's selector is put on the same type, so that camera and page agree on what
            // is shown.
            reg(kSelectorReg, type);
        }
        QWidget* page = openPage();
        QVERIFY(page);
        QCOMPARE(child<QRadioButton>(page, "rb_TriggerModeExternal")->isChecked(), external);
        QCOMPARE(child<QRadioButton>(page, "rb_TriggerModeInternal")->isChecked(), !external);
        QCOMPARE(child<QWidget>(page, "externalFeaturesContainer")->isEnabled(), external);
        QCOMPARE(child<QComboBox>(page, "cb_triggerSelector")->currentText(), selectorItem);
        auto* activationBox = child<QComboBox>(page, "cb_triggerActivation");
        QCOMPARE(activationBox->currentText(), activationItem);
        // Single rows can be disabled only through the item model, so this relies on the box using
        // a QStandardItemModel.
        auto* model = qobject_cast<QStandardItemModel*>(activationBox->model());
        QList<bool> enabled;
        for (int row = 0; row < 4; ++row) enabled << model->item(row)->isEnabled();
        QCOMPARE(enabled, itemsEnabled);
        QCOMPARE(child<QSpinBox>(page, "sb_FrameActiveExtendLines")->isEnabled(), extensionEnabled);
        auto* resulting = child<QLineEdit>(page, "le_rsltImgHeight");
        QCOMPARE(resulting->isHidden(), height.isEmpty());
        QCOMPARE(resulting->text(), height);
        // Opening the page must leave the selector alone, whichever type it stood on.
        QCOMPARE(reg(kSelectorReg), type == LineStart ? std::uint32_t(LineStart) : type);
        if (!external) brindle::qttest::saveScreenshot(m_page->host.pageTabs(), "pages", "frame_trigger_internal");
        if (type == FrameActive)
            brindle::qttest::saveScreenshot(m_page->host.pageTabs(), "pages", "frame_trigger_frame_active");
    }

    // Covers a page whose shown type differs from the camera's selector: the trigger type shown
    // has to follow the modes, while the delay must not take a value belonging to another
    // selector.
    void anotherSelectorOnTheCameraRefreshesOnlyTheMode() {
        setType(FrameStart, {true, 1, RisingEdge});
        reg(kSelectorReg, FrameStart);
        set(kDelayReg, FrameStart, 10);
        QWidget* page = openPage();
        QVERIFY(page);
        auto* delay = child<QSpinBox>(page, "sb_TriggerDelayLines");
        QCOMPARE(delay->value(), 10);
        // Another page left the selector at the line trigger; the frame types changed too.
        reg(kSelectorReg, LineStart);
        set(kDelayReg, FrameStart, 20);
        set(kDelayReg, LineStart, 30);
        setType(FrameStart, {false, 1, RisingEdge});
        // Frame active is now the one frame type switched on, so the refresh has to move the
        // selector box to it.
        setType(FrameActive, {true, 1, LevelHigh});
        refresh(page, {"TriggerMode", "TriggerDelayLines", "MasterSlaveMode"});
        QCOMPARE(child<QComboBox>(page, "cb_triggerSelector")->currentText(), QStringLiteral("Frame Active"));
        // Neither 20 from frame start nor 30 from line start may appear; the value read at opening
        // stays.
        QCOMPARE(delay->value(), 10);
        QCOMPARE(reg(kSelectorReg), std::uint32_t(LineStart));
    }

    void aSlaveCameraSeesOnlyTheNotice_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("locked");
        // The two locked rows differ in form: one is the bare word, the other has it in brackets
        // after AutoSelect.
        QTest::newRow("Slave") << "Slave" << true;
        QTest::newRow("AutoSelect (Slave)") << "AutoSelect (Slave)" << true;
        QTest::newRow("AutoSelect (Master)") << "AutoSelect (Master)" << false;
        QTest::newRow("Off") << "Off" << false;
    }
    void aSlaveCameraSeesOnlyTheNotice() {
        QFETCH(QString, mode);
        QFETCH(bool, locked);
        m_cameras->modelManager(0).setString("MasterSlaveMode", mode.toStdString());
        // The refresh looks at the master/slave mode only while the camera's selector is the shown type.
        reg(kSelectorReg, FrameStart);
        QWidget* page = openPage();
        QVERIFY(page);
        // The notice and the two trigger groups exclude each other: when locked the notice shows
        // and both groups are hidden, otherwise the reverse.
        QCOMPARE(!child<QGroupBox>(page, "gb_FTUnavailable")->isHidden(), locked);
        QCOMPARE(child<QGroupBox>(page, "gb_TriggerModeExternal")->isHidden(), locked);
        QCOMPARE(child<QGroupBox>(page, "gb_TriggerModeInternal")->isHidden(), locked);
        // A locked page refreshes no trigger control.
        setType(FrameStart, {true, 1, RisingEdge});
        refresh(page, {"TriggerMode"});
        // The page opened with every trigger off, so the external button was unchecked. An
        // unlocked page picks up the mode set since then, a locked one keeps the old state.
        QCOMPARE(child<QRadioButton>(page, "rb_TriggerModeExternal")->isChecked(), !locked);
        if (locked && mode == "Slave")
            brindle::qttest::saveScreenshot(m_page->host.pageTabs(), "pages", "frame_trigger_slave");
    }

    void aFrameStartSourceIsCheckedAgainstTheLineTrigger_data() {
        QTest::addColumn<bool>("lineOn");
        QTest::addColumn<std::uint32_t>("lineSource");
        QTest::addColumn<std::uint32_t>("encoderA");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<std::uint32_t>("frameStartSource");
        // A refused choice leaves the source where it started, here 1.
        QTest::newRow("line trigger on Line2, Line2 chosen") << true << 2u << 0u << "Line 2" << true << 1u;
        QTest::newRow("line trigger on Line2, Line3 chosen") << true << 2u << 0u << "Line 3" << false << 3u;
        // Line9 is taken as well, but isCheckedLine() ends at Line8, so checkFrameStartSource()
        // returns Nothing rather than Conflict. No dialog is expected, and 9 is stored.
        QTest::newRow("line trigger on Line9, Line9 chosen") << true << 9u << 0u << "Line 9" << false << 9u;
        // The line trigger's source is Encoder0, so the collision is found through encoder input
        // A. The frame start keeps its starting source 4.
        QTest::newRow("encoder from Line1, Line1 chosen") << true << kEncoder0 << 1u << "Line 1" << true << 4u;
        QTest::newRow("encoder from Line1, Line4 chosen") << true << kEncoder0 << 1u << "Line 4" << false << 4u;
        QTest::newRow("line trigger off, Line2 chosen") << false << 2u << 0u << "Line 2" << false << 2u;
    }
    void aFrameStartSourceIsCheckedAgainstTheLineTrigger() {
        QFETCH(bool, lineOn);
        QFETCH(std::uint32_t, lineSource);
        QFETCH(std::uint32_t, encoderA);
        QFETCH(QString, chosen);
        QFETCH(bool, refused);
        QFETCH(std::uint32_t, frameStartSource);
        setType(FrameStart, {true, encoderA == 1 ? 4u : 1u, RisingEdge});
        setType(LineStart, {lineOn, lineSource, RisingEdge});
        reg(kEncoderAReg, encoderA);
        reg(kSelectorReg, FrameStart);
        QWidget* page = openPage();
        QVERIFY(page);
        // Construction writes the source once itself; without clearing, that write would be
        // counted against the refusal below.
        m_page->clear();
        // Must exist before the choice, because the message box opens while setCurrentText() is
        // still running.
        brindle::qttest::ModalResponder responder;
        child<QComboBox>(page, "cb_TriggerSource")->setCurrentText(chosen);
        QCOMPARE(responder.count(), refused ? 1 : 0);
        if (refused) {
            QCOMPARE(responder.seen().at(0).title, QStringLiteral("Marlo Failed to set data!"));
            const QString entry = QString(chosen).remove(' ');
            QCOMPARE(responder.seen().at(0).text, QStringLiteral("The trigger source ") + entry +
                                                      " is already assigned to another trigger. You need to use "
                                                      "different source!");
            QCOMPARE(m_page->writes().filter("TriggerSource=").size(), 0);
        }
        QCOMPARE(get(kSourceReg, FrameStart), frameStartSource);
        // The line trigger's own source must stay as it was, whether the choice was accepted or
        // refused.
        QCOMPARE(get(kSourceReg, LineStart), lineSource);
        QCOMPARE(reg(kSelectorReg), std::uint32_t(FrameStart));
    }

    void theShownTypeGetsTheLineTheTextNames_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<std::uint32_t>("frameActiveSource");
        QTest::newRow("Line 10") << "Line 10" << 10u;
        QTest::newRow("Line 11") << "Line 11" << 1u;
        QTest::newRow("Encoder 0") << "Encoder 0" << 1u;
    }
    void theShownTypeGetsTheLineTheTextNames() {
        QFETCH(QString, chosen);
        QFETCH(std::uint32_t, frameActiveSource);
        // Uses frame active because the collision check applies to the frame-start source.
        setType(FrameActive, {true, 1, LevelHigh});
        reg(kSelectorReg, FrameActive);
        QWidget* page = openPage();
        QVERIFY(page);
        child<QComboBox>(page, "cb_TriggerSource")->setCurrentText(chosen);
        QCOMPARE(get(kSourceReg, FrameActive), frameActiveSource);
    }

    void internalModeTurnsEveryOfferedTypeOff_data() {
        QTest::addColumn<bool>("burst");
        QTest::newRow("without burst") << false;
        QTest::newRow("with burst") << true;
    }
    void internalModeTurnsEveryOfferedTypeOff() {
        QFETCH(bool, burst);
        reg(kBurstSwitchReg, burst ? 1 : 0);
        setType(FrameActive, {true, 1, LevelHigh});
        set(kModeReg, FrameBurstStart, 1);
        QWidget* page = openPage();
        QVERIFY(page);
        // click() behaves like a user's click and raises the button's signals.
        child<QRadioButton>(page, "rb_TriggerModeInternal")->click();
        QCOMPARE(get(kModeReg, FrameActive), 0u);
        QCOMPARE(get(kModeReg, FrameStart), 0u);
        // Where the burst type is not offered the page must not touch it, so the mode set to 1
        // above survives.
        QCOMPARE(get(kModeReg, FrameBurstStart), burst ? 0u : 1u);
        // Switching the types off moves the selector through them; it must end on LineStart, where
        // init() put it.
        QCOMPARE(reg(kSelectorReg), std::uint32_t(LineStart));
        QVERIFY(!child<QWidget>(page, "externalFeaturesContainer")->isEnabled());
    }

    void choosingAnotherTypeLeavesOnlyItOn_data() {
        QTest::addColumn<std::uint32_t>("from");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QList<std::uint32_t>>("modes");  // Frame Active, Frame Start, Frame Burst Start
        QTest::newRow("frame active to frame start") << std::uint32_t(FrameActive) << "Frame Active"
                                                     << "Frame Start" << QList<std::uint32_t>{0, 1, 0};
        QTest::newRow("frame start to frame active") << std::uint32_t(FrameStart) << "Frame Start"
                                                     << "Frame Active" << QList<std::uint32_t>{1, 0, 0};
        QTest::newRow("frame start to frame burst start") << std::uint32_t(FrameStart) << "Frame Start"
                                                          << "Frame Burst Start" << QList<std::uint32_t>{0, 0, 1};
        QTest::newRow("frame burst start to frame active") << std::uint32_t(FrameBurstStart) << "Frame Burst Start"
                                                           << "Frame Active" << QList<std::uint32_t>{1, 0, 0};
        QTest::newRow("frame active to frame burst start") << std::uint32_t(FrameActive) << "Frame Active"
                                                           << "Frame Burst Start" << QList<std::uint32_t>{0, 0, 1};
    }
    // Runs through changes between the three frame types and checks that the old one goes off as
    // the new one goes on.
    void choosingAnotherTypeLeavesOnlyItOn() {
        QFETCH(std::uint32_t, from);
        QFETCH(QString, shown);
        QFETCH(QString, chosen);
        QFETCH(QList<std::uint32_t>, modes);
        // The burst type is offered in every row, since some rows start from it or choose it.
        reg(kBurstSwitchReg, 1);
        // Frame active starts with a level because the page enables only the level items for it;
        // the other types start with an edge.
        setType(static_cast<Selector>(from), {true, 1, from == FrameActive ? LevelHigh : RisingEdge});
        QWidget* page = openPage();
        QVERIFY(page);
        auto* selector = child<QComboBox>(page, "cb_triggerSelector");
        QCOMPARE(selector->currentText(), shown);
        selector->setCurrentText(chosen);
        // The extra parentheses keep the commas inside the braces from splitting the list into
        // several macro arguments.
        QCOMPARE((QList<std::uint32_t>{get(kModeReg, FrameActive), get(kModeReg, FrameStart),
                                       get(kModeReg, FrameBurstStart)}),
                 modes);
        // The line trigger was off at the start, and changing the frame type must not switch it
        // on.
        QCOMPARE(get(kModeReg, LineStart), 0u);
        QVERIFY(child<QRadioButton>(page, "rb_TriggerModeExternal")->isChecked());
    }

    // The line format chosen goes to the line the source names, and to no other line.
    void aChosenLineFormatReachesTheSourcesLine_data() {
        QTest::addColumn<std::uint32_t>("source");  // TriggerSource LineN; its LineSelector value is N - 1
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<std::uint32_t>("stored");
        QTest::newRow("Line 1, single ended to RS422") << 1u << "RS422" << std::uint32_t(RS422);
        // Source 4 belongs to selector value 3, so the format lands at 0x4490 + 4 * 3. The 3 in
        // the last column is the register value of TTL, which the Format enum does not list.
        QTest::newRow("Line 4, single ended to TTL") << 4u << "TTL" << 3u;
    }
    void aChosenLineFormatReachesTheSourcesLine() {
        QFETCH(std::uint32_t, source);
        QFETCH(QString, chosen);
        QFETCH(std::uint32_t, stored);
        setType(FrameStart, {true, source, RisingEdge});
        reg(kSelectorReg, FrameStart);
        QWidget* page = openPage();
        QVERIFY(page);
        QCOMPARE(child<QComboBox>(page, "cb_TriggerSource")->currentText(), QStringLiteral("Line %1").arg(source));
        auto* format = child<QComboBox>(page, "cb_signalType2");
        QCOMPARE(format->currentText(), QStringLiteral("Single Ended"));
        format->setCurrentText(chosen);
        // Checks all eight lines, so a format written while the selector stood on a wrong line is
        // caught as well.
        for (std::uint32_t line = 0; line < 8; ++line)
            QCOMPARE(get(kLineFormatReg, line), line == source - 1 ? stored : std::uint32_t(SingleEnded));
    }

    void theDelayIsLimitedWhileTheLedFlashIsOn_data() {
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("led");
        QTest::addColumn<std::uint32_t>("stored");
        QTest::addColumn<bool>("warned");
        // The three rows surround the limit: one above it with the flash on, exactly on it, and
        // the same excess with the flash off, where it is stored unchanged.
        QTest::newRow("16383, flash on") << 16383 << true << 16382u << true;
        QTest::newRow("16382, flash on") << 16382 << true << 16382u << false;
        QTest::newRow("16383, flash off") << 16383 << false << 16383u << false;
    }
    void theDelayIsLimitedWhileTheLedFlashIsOn() {
        QFETCH(int, delay);
        QFETCH(bool, led);
        QFETCH(std::uint32_t, stored);
        QFETCH(bool, warned);
        // Set before the page opens, so the flash state is in place when the delay is entered.
        reg(kLedFlashReg, led ? 1 : 0);
        setType(FrameStart, {true, 1, RisingEdge});
        QWidget* page = openPage();
        QVERIFY(page);
        // Drops the messages from construction, so that the count at the end covers this one
        // change.
        m_page->host.clearCalls();
        brindle::qttest::ModalResponder responder;
        child<QSpinBox>(page, "sb_TriggerDelayLines")->setValue(delay);
        QCOMPARE(get(kDelayReg, FrameStart), stored);
        QCOMPARE(responder.count(), warned ? 1 : 0);
        if (warned) QCOMPARE(responder.seen().at(0).title, QStringLiteral("Failed to set trigger delay lines."));
        // One message is expected per change, also when the value was cut to 16382, so the
        // correction must not log a second time.
        QCOMPARE(m_page->host.callsOf("logMessage").size(), 1);
    }

    void anUnknownActivationTextWritesAnEmptyText() {
        setType(FrameStart, {true, 1, RisingEdge});
        reg(kSelectorReg, FrameStart);
        QWidget* page = openPage();
        QVERIFY(page);
        auto* activation = child<QComboBox>(page, "cb_triggerActivation");
        // Adds a text that activationOfText() does not know, which the page's own items would not
        // provide.
        activation->addItem(QStringLiteral("Sideways"));
        m_page->clear();
        activation->setCurrentText(QStringLiteral("Sideways"));
        // activationOfText() returns an empty text for it, so the recorded write has nothing after
        // the equals sign, and the register below keeps the rising edge.
        QCOMPARE(m_page->writes(), QStringList{"TriggerActivation="});
        QCOMPARE(get(kActivationReg, FrameStart), std::uint32_t(RisingEdge));
    }

    // The two writes without a guard of their own in the original: a failure is logged in the slot.
    void aFailingDelayOrDetectionWriteIsLogged_data() {
        // The logged column holds just the start of the line, because the text of the error itself
        // follows it.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("logged");
        QTest::newRow("delay") << "sb_TriggerDelayLines"
                               << "0:Error in setting the Trigger Delay Lines value: ";
        QTest::newRow("detection") << "cb_TriggerSignalDetection"
                                   << "0:Error in setting the Trigger Signal Detection mode value: ";
    }
    void aFailingDelayOrDetectionWriteIsLogged() {
        QFETCH(QString, control);
        QFETCH(QString, logged);
        setType(FrameStart, {true, 1, RisingEdge});
        reg(kSelectorReg, FrameStart);
        QWidget* page = openPage();
        QVERIFY(page);
        m_page->host.clearCalls();
        // Points at the frame-start value of the feature under test: 0x4420 + 4 * 1 = 0x4424 for
        // the delay, 0x4464 for the detection mode.
        const std::uint64_t failing = control == "sb_TriggerDelayLines" ? kDelayReg : kDetectionReg;
        // Set up after the page has opened, so that construction still reads the register normally
        // and the failure hits the change made below.
        m_cameras->failReads(0, failing + 4 * FrameStart, 5);
        if (control == "sb_TriggerDelayLines") {
            child<QSpinBox>(page, control)->setValue(100);
        } else {
            child<QComboBox>(page, control)->setCurrentText(QStringLiteral("Filtered"));
        }
        m_cameras->failReads(0, failing + 4 * FrameStart, 0);
        QStringList errors;
        for (const auto& arguments : m_page->host.callsOf("Log")) {
            // Keeps the calls whose first argument is "0" and joins their arguments, which is
            // where the "0:" at the start of the expected texts comes from.
            if (arguments.value(0) == "0") errors << arguments.join(':');
        }
        // The emptiness check comes first because first() must not be called on an empty list.
        QVERIFY2(!errors.isEmpty() && errors.first().startsWith(logged), qPrintable(errors.join('|')));
    }

    // A failing read in the middle of an operation leaves both selectors where they were.
    void aFailingReadRestoresTheSelectors_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("construction, line formats") << "construction";
        QTest::newRow("construction, source sync") << "sourceSync";
        QTest::newRow("mode refresh") << "modeRefresh";
    }
    void aFailingReadRestoresTheSelectors() {
        QFETCH(QString, operation);
        // The source sync row leaves frame start off; the other rows switch it on.
        setType(FrameStart, {operation != "sourceSync", 1, RisingEdge});
        setType(LineStart, {true, 2, RisingEdge});
        // The selector starts on a type that is not the one whose read fails, so a selector left
        // behind at the failure would differ from it.
        reg(kSelectorReg, FrameActive);
        // Fails at the fourth line, 0x4490 + 4 * 3 = 0x449C, so the line selector has already left
        // its starting place when the error comes.
        if (operation == "construction") m_cameras->failReads(0, kLineFormatReg + 4 * 3, 1);
        // With every type off only the sync reads the frame-start source.
        if (operation == "sourceSync") m_cameras->failReads(0, kSourceReg + 4 * FrameStart, 1);
        QWidget* page = openPage();
        QVERIFY(page);
        // This failure is armed after openPage(), otherwise construction would run into it before
        // the refresh does.
        if (operation == "modeRefresh") {
            m_cameras->failReads(0, kModeReg + 4 * FrameStart, 1);
            refresh(page, {"TriggerMode"});
        }
        QCOMPARE(reg(kSelectorReg), std::uint32_t(FrameActive));
        // The 2 comes from init(), so the line selector too must be back where it was.
        QCOMPARE(reg(kLineSelectorReg), std::uint32_t(2));
    }

    void aChangeMadeOutsideThePageArrivesAtTheNextTick() {
        setType(FrameStart, {true, 1, RisingEdge});
        // The delay is stored per trigger type, so the selector has to stand on frame start for
        // the change by feature name below to reach the shown value.
        reg(kSelectorReg, FrameStart);
        QWidget* page = openPage();
        QVERIFY(page);
        m_cameras->modelManager(0).setInt("TriggerDelayLines", 500);
        // No refresh is called here: the macro keeps processing events and comparing for up to ten
        // seconds, so the page has to notice the change on its own.
        QTRY_COMPARE_WITH_TIMEOUT(child<QSpinBox>(page, "sb_TriggerDelayLines")->value(), 500, 10000);
    }

private:
    std::uint32_t reg(std::uint64_t address) const { return m_cameras->reg(0, address); }
    void reg(std::uint64_t address, std::uint32_t value) const { m_cameras->setReg(0, address, value); }
    // The address rule in one place: get(kDelayReg, FrameStart) reads 0x4420 + 4 * 1 = 0x4424. The
    // camera's selector plays no part and does not move.
    std::uint32_t get(std::uint64_t base, std::uint32_t index) const { return reg(base + 4 * index); }
    void set(std::uint64_t base, std::uint32_t index, std::uint32_t value) const { reg(base + 4 * index, value); }
    // Writes mode, source and activation straight to the registers. Delay, extension and the
    // selector are left alone, so tests that need them set them separately.
    void setType(Selector selector, const TypeState& state) const {
        set(kModeReg, selector, state.on ? 1 : 0);
        set(kSourceReg, selector, state.source);
        set(kActivationReg, selector, state.activation);
    }

    // Builds and shows the page with every write recorded; null when it was refused.
    QWidget* openPage(const brindle::plugintest::LoadedPage::Adjust& adjust = {}) {
        m_page = std::make_unique<LoadedPage>(QStringLiteral(FRAME_TRIGGER_PLUGIN), *m_cameras, 0, adjust);
        // The tests check the result with QVERIFY themselves, since a failed QVERIFY returns only
        // from the function it stands in.
        if (!m_page->added()) return nullptr;
        m_page->host.pageTabs()->resize(700, 760);
        m_page->host.pageTabs()->show();
        // The returned page belongs to m_page and must not be used after cleanup().
        return m_page->page(kGroup);
    }

    static void refresh(QWidget* page, const QStringList& names) { brindle::plugintest::refreshPage(page, names); }

    // Declared before m_page, so that if both are still alive at destruction the page goes first,
    // before the cameras it was built on.
    std::unique_ptr<PageCameras> m_cameras;
    QPluginLoader m_loader{QStringLiteral(FRAME_TRIGGER_PLUGIN)};
    // Points into the loader's root object, which the plug-in library owns, so it is not deleted
    // here.
    ViewerExtensionInterface* m_extension = nullptr;
    std::unique_ptr<LoadedPage> m_page;
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(FrameTriggerPageTest)
#include "frame_trigger_test.moc"
