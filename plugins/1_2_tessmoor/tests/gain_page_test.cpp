// The gain page: its channel list, and the built 1_2_tessmoor loaded with QPluginLoader
// against the page camera through the real VYX, driven through its widgets.
#include <memory>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGraphicsView>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "GainChannels.h"
#include "GainTexts.h"
#include "plugin_base/PageExtensionRow.h"
#include "plugin_testing/LoadedPage.h"
#include "plugin_testing/PageCameras.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;
using brindle::qttest::child;

namespace {

// The gain selector and the region selector number the same colours differently, Red being 3 here
// and 0 there, so a number from one must not be written to the other.
constexpr std::uint64_t kGainSelectorRegister = 0x5000;  // All 0 ... Red 3, Green 4, Blue 5, White 6
// Set to 1, it makes the camera keep its present gain selector entry when Green is asked for.
constexpr std::uint64_t kGreenRefusedRegister = 0x5004;
constexpr std::uint64_t kRegionSelectorRegister = 0x5060;  // Red 0, Green 1, Blue 2, White 3
// Each region channel has its own word: Red at 0x5090, Green at 0x5094, Blue at 0x5098 and White
// at 0x509C.
constexpr std::uint64_t kCurrentValueRegister = 0x5090;    // + 4 × region channel
constexpr std::uint64_t kGainAutoRegister = 0x50B0;        // Off 0, Once 1, Continuous 2
constexpr std::uint64_t kGainAutoStatusRegister = 0x50B4;
constexpr std::uint64_t kAverageSamplesRegister = 0x50B8;
constexpr std::uint64_t kFirstRegister = 0x5000;
// Set to 1, it takes the target values away, and 0 brings them back.
constexpr std::uint64_t kTargetOffRegister = 0x5110;
constexpr std::uint64_t kTargetValueRegister = 0x5070;  // + 4 × region channel
// The last address that init clears, included in its loop. A register added beyond it would keep
// its value from one test to the next.
constexpr std::uint64_t kLastRegister = 0x5110;
// Red as the gain selector counts it; in the region selector 3 means White.
constexpr std::uint32_t kRed = 3;
const QString kGroup = PageExtensionRow::kCameraImageCalibration;
const QString kTab = QStringLiteral("Gain");

// Reads the names from row 0 of the table's cells, where the page puts them, and not from Qt's own
// horizontal header. Each column needs an item there.
QStringList columnHeaders(QTableWidget* table) {
    QStringList out;
    for (int column = 0; column < table->columnCount(); ++column) out << table->item(0, column)->text();
    return out;
}

// The loaded plug-in with its page shown in an active window.
struct ShownPage {
    // Only loads the plug-in; nothing is shown, and page stays null, until show has been called.
    explicit ShownPage(const PageCameras& cameras) : loaded(QStringLiteral(GAIN_PLUGIN), cameras) {}
    // Waits for an active window because a widget has the focus only inside one, and the page
    // ignores edits in boxes without it. The result is false when the plug-in does not initialise,
    // the page is not found or the window does not become active, so each test checks it before
    // using get.
    bool show() {
        if (!loaded.initialize()) return false;
        page = loaded.page(kGroup, kTab);
        QWidget* window = loaded.host.pageTabs();
        window->resize(860, 920);
        window->show();
        return page && QTest::qWaitForWindowActive(window);
    }
    template <typename T>
    T* get(const QString& name) {
        return child<T>(page, name);
    }
    // One refresh tick now, as the page's timer runs it.
    void tick() { QMetaObject::invokeMethod(page, "updateTimer"); }

    LoadedPage loaded;
    // Borrowed from the loaded plug-in and null before show.
    QWidget* page = nullptr;
};

}  // namespace

// One simulated camera serves all tests, and its registers are reset before each of them. Each
// page test loads a plug-in of its own, so no page state passes from one test to another.
class GainPageTest : public QObject {
    Q_OBJECT

private slots:
    // Turns failed signal connections into test failures first, before any page is loaded. The
    // single camera is addressed as index 0 throughout.
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        m_cameras->modelManager(0).setString("DeviceSerialNumber", "40001");
    }
    void cleanupTestCase() { m_cameras.reset(); }
    // Qt Test runs this before each test function and again before each data row, so changes made
    // to the registers in one row do not reach the next.
    void init() {
        for (std::uint64_t address = kFirstRegister; address <= kLastRegister; address += 4) {
            m_cameras->setReg(0, address, 0);
        }
        // Zero would mean All, which is not a channel of the page. Starting at Red gives the tests
        // a known entry to find again after the selector was moved.
        m_cameras->setReg(0, kGainSelectorRegister, kRed);
        m_cameras->setReg(0, kAverageSamplesRegister, 16);  // its minimum is 1
    }

    // Each expected string joins the column's name and the entry written to the selector, so a row
    // checks order, naming and mapping at once.
    void GainPageChannelList_data() {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("channels");  // "name=entry"
        QTest::newRow("analog, digital and All entries left out")
            << QStringList{"All", "AnalogAll", "AnalogRed", "DigitalAll", "Red", "Green", "Blue"}
            << QStringList{"Red=Red", "Green=Green", "Blue=Blue"};
        QTest::newRow("colours first, then White") << QStringList{"Blue", "Green", "Red", "White"}
                                                   << QStringList{"Red=Red", "Green=Green", "Blue=Blue", "White=White"};
        // The name is capitalised for the column while the entry keeps the camera's spelling,
        // because the selector has to be written with the latter.
        QTest::newRow("lower-case colours keep their spelling, one column each")
            << QStringList{"blue", "green", "red", "White"}
            << QStringList{"Red=red", "Green=green", "Blue=blue", "White=White"};
        // The capitalised entry wins when both exist; two columns called Red could not be told
        // apart by the maps that are keyed by name.
        QTest::newRow("both spellings: one column") << QStringList{"Red", "red"} << QStringList{"Red=Red"};
        // Red, Green, Blue and White have a fixed place, and what remains follows sorted by name,
        // here Tap1 before Tap2 although listed the other way round.
        QTest::newRow("other entries in name order")
            << QStringList{"Tap2", "Tap1", "Green"} << QStringList{"Green=Green", "Tap1=Tap1", "Tap2=Tap2"};
        // An empty list is a valid result and not an error.
        QTest::newRow("none left") << QStringList{"AnalogAll", "DigitalAll", "All"} << QStringList{};
    }
    void GainPageChannelList() {
        QFETCH(QStringList, entries);
        QMap<QString, QString> map;
        // The display text differs from the key, so using it in place of the entry would change
        // the result and fail the comparison.
        for (const QString& entry : entries) map[entry] = entry + " display";
        QStringList channels;
        for (const GainChannel& channel : gainChannels(map)) channels << channel.name + '=' + channel.entry;
        QTEST(channels, "channels");
    }

    // Checks the page as first shown: the columns, each channel's own values, the selector left as
    // it was, and that showing alone writes no gain. Then it switches to automatic and checks
    // which parts become usable.
    void GainPageBuildsOneColumnPerChannel() {
        // Gives each region channel its own value, 100 for Red up to 400 for White, so a column
        // read under the wrong channel stands out.
        for (std::uint32_t channel = 0; channel < 4; ++channel) {
            m_cameras->setReg(0, kCurrentValueRegister + 4 * channel, 100 * (channel + 1));
        }
        // Sets a gain for Blue alone and then returns the selector to Red. A page that failed to
        // select Blue would show Red's 0 in that column.
        m_cameras->modelManager(0).setString("GainSelector", "Blue");
        m_cameras->modelManager(0).setFloat("Gain", 2.5);
        m_cameras->setReg(0, kGainSelectorRegister, kRed);
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        const QStringList channels{"Red", "Green", "Blue", "White"};
        for (const char* table : {"tb_currentGain", "tb_manualGain", "tb_autoGain"}) {
            QCOMPARE(columnHeaders(shown.get<QTableWidget>(table)), channels);
        }
        auto* current = shown.get<QTableWidget>("tb_currentGain");
        QStringList values;
        for (int column = 0; column < current->columnCount(); ++column) values << current->item(1, column)->text();
        QCOMPARE(values, QStringList({"100", "200", "300", "400"}));
        // The first refresh shows each channel's own gain and puts the selector back.
        auto* manual = shown.get<QTableWidget>("tb_manualGain");
        // Cells are addressed as row and column: row 1 holds the boxes, column 2 is Blue and
        // column 0 is Red.
        QCOMPARE(qobject_cast<QDoubleSpinBox*>(manual->cellWidget(1, 2))->value(), 2.5);
        QCOMPARE(qobject_cast<QDoubleSpinBox*>(manual->cellWidget(1, 0))->value(), 0.0);
        QCOMPARE(m_cameras->reg(0, kGainSelectorRegister), kRed);
        QVERIFY2(shown.loaded.logs().isEmpty(), qPrintable(shown.loaded.logs().join('\n')));
        // The filter matches on "Gain=", which GainSelector= and GainAuto= do not contain, so
        // selector moves made by the refresh are permitted.
        QCOMPARE(shown.loaded.writes().filter("Gain="), QStringList());
        QVERIFY(!brindle::qttest::saveScreenshot(shown.loaded.host.pageTabs(), "pages", "1_2_tessmoor").isEmpty());

        shown.get<QRadioButton>("rb_automaticGain")->click();
        QVERIFY(shown.get<QWidget>("automaticGainContainer")->isEnabled());
        QVERIFY(!shown.get<QWidget>("manualGainContainer")->isEnabled());
        // The stop control is off, so its factor stays disabled even though the container around
        // it has just been enabled.
        QVERIFY(!shown.get<QDoubleSpinBox>("sb_gainautoStopFactor")->isEnabled());
        QVERIFY(!brindle::qttest::saveScreenshot(shown.loaded.host.pageTabs(), "pages", "1_2_tessmoor_automatic")
                     .isEmpty());
    }

    // Typing into a channel's box writes that channel's gain with its channel selected;
    // a channel the camera refuses to select writes nothing.
    void GainPageTypingWritesTheChannelsGain_data() {
        QTest::addColumn<bool>("greenRefused");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<double>("shown");
        QTest::addColumn<QStringList>("logs");
        // 5.3 is snapped onto the 0.25 grid; the box shows 5.25 and writes it once more.
        QTest::newRow("accepted") << false
                                  << QStringList{"GainSelector=Green", "Gain=5.25",          "GainSelector=Green",
                                                 "Gain=5.25",          "GainSelector=Green", "GainSelector=Red"}
                                  << 5.25 << QStringList{};
        // Only the attempt and the put-back are written. The handler returns before it reads the
        // gain back, so the box keeps the typed 5.3 instead of the camera's value.
        QTest::newRow("Green refused") << true << QStringList{"GainSelector=Green", "GainSelector=Red"} << 5.3
                                       << QStringList{"0:" + gain::kRefusedEntry.arg("Green", "GainSelector", "Red")};
    }
    // In the accepted row the correction to 5.25 runs the handler a second time inside the first.
    // The inner call puts back Green, which it found selected, and the outer one then puts back
    // Red; this explains the two last selector writes.
    void GainPageTypingWritesTheChannelsGain() {
        QFETCH(bool, greenRefused);
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        // The refusal starts after the page is shown, so the first refresh can still select Green
        // and the log holds only what the edit causes.
        if (greenRefused) m_cameras->setReg(0, kGreenRefusedRegister, 1);
        // Drops the writes and logs of the start, so the comparisons below see the edit alone.
        shown.loaded.clear();
        auto* green = qobject_cast<QDoubleSpinBox*>(shown.get<QTableWidget>("tb_manualGain")->cellWidget(1, 1));
        green->setFocus();
        // The handler leaves early for a box without the focus, so typing before it has arrived
        // would write nothing.
        QTRY_VERIFY(green->hasFocus());
        // The typed text then replaces the old value instead of being inserted into it.
        green->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(green, "5.3");
        QTest::keyClick(green, Qt::Key_Return);
        QTEST(shown.loaded.writes(), "writes");
        QTEST(green->value(), "shown");
        QTEST(shown.loaded.logs(), "logs");
        QCOMPARE(m_cameras->reg(0, kGainSelectorRegister), kRed);
    }

    // The first and the last column write their own channel's gain, under that channel and
    // nothing else; every channel starts with a gain of its own and the selector elsewhere.
    void GainPageTypingWritesTheFirstAndLastChannel_data() {
        QTest::addColumn<int>("column");
        QTest::newRow("first column, Red") << 0;
        QTest::newRow("last column, White") << 3;
    }
    void GainPageTypingWritesTheFirstAndLastChannel() {
        QFETCH(int, column);
        const QStringList channels{"Red", "Green", "Blue", "White"};
        // Four different gains, none of them 5.25, so a write to a wrong channel shows up in the
        // final comparison.
        const QList<double> gains{1.0, 1.5, 2.0, 2.75};
        auto& camera = m_cameras->modelManager(0);
        for (int i = 0; i < channels.size(); ++i) {
            camera.setString("GainSelector", channels[i].toStdString());
            camera.setFloat("Gain", gains[i]);
        }
        // Blue is neither of the columns under test, so the selector's return to it cannot be
        // mistaken for the channel just written.
        camera.setString("GainSelector", "Blue");
        // Taken from the camera after the entry is set, so the later comparison needs no further
        // selector number.
        const std::uint32_t blue = m_cameras->reg(0, kGainSelectorRegister);
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        auto* table = shown.get<QTableWidget>("tb_manualGain");
        for (int i = 0; i < channels.size(); ++i)
            QCOMPARE(qobject_cast<QDoubleSpinBox*>(table->cellWidget(1, i))->value(), gains[i]);
        shown.loaded.clear();
        auto* box = qobject_cast<QDoubleSpinBox*>(table->cellWidget(1, column));
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(box, "5.3");
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(box->value(), 5.25);
        // The edit may write the gain more than once because of the correction, so the list is
        // checked by a rule instead of being compared as a whole.
        const QStringList writes = shown.loaded.writes();
        QVERIFY(writes.contains("Gain=5.25"));
        for (int i = 0; i < writes.size(); ++i) {
            if (!writes[i].startsWith("Gain=")) continue;
            // The write directly before each gain has to select this column's channel; anything in
            // between could have changed where the gain goes.
            QVERIFY2(i > 0 && writes[i - 1] == "GainSelector=" + channels[column], qPrintable(writes.join(',')));
        }
        // Has to come before the loop below, which moves the selector itself in order to read the
        // gains.
        QCOMPARE(m_cameras->reg(0, kGainSelectorRegister), blue);
        for (int i = 0; i < channels.size(); ++i) {
            camera.setString("GainSelector", channels[i].toStdString());
            // A starting value that no channel holds, so a read that fails without touching it
            // fails the comparison as well.
            double value = -1.0;
            camera.getFloat("Gain", &value);
            QCOMPARE(value, i == column ? 5.25 : gains[i]);
        }
        QCOMPARE(shown.loaded.logs(), QStringList());
    }

    // Once: the camera ends the run behind the page and leaves its status; the page
    // tells the operator once, logs the line and resets its buttons.
    void GainPageOnceReportsTheStatus_data() {
        // The notification is compared as level, title and text. The two gain limits are warnings
        // and carry 1, the other rows are information and carry 2.
        QTest::addColumn<std::uint32_t>("status");
        QTest::addColumn<QStringList>("notification");
        QTest::addColumn<QString>("logLine");
        // No blank follows the bracket here, while the ControlOff row has one. The strings are
        // compared in full, so both forms have to stay as they are in the page.
        const QString prefix = "[Camera Image Calibration: Gain]Performed gain adjustment once. ";
        const QString title = "Performed gain adjustment once";
        QTest::newRow("ControlOff") << 0u << QStringList{"2", title, " No Automatic Gain control is in Progress"}
                                    << "[Camera Image Calibration: Gain] Performed gain adjustment once. No Automatic "
                                       "Gain control is in Progress";
        QTest::newRow("ControlSuccessful")
            << 1u << QStringList{"2", title, "The automatic gain control was successfully performed."}
            << prefix + "The automatic gain control was successfully performed.";
        QTest::newRow("ControlInProgress")
            << 2u << QStringList{"2", title, "The automatic gain control is in progress."}
            << prefix + "The automatic gain control is in progress.";
        const QString stopped =
            "Continuous gain control temporarily stopped. Gain stop control enabled; gain stop condition reached!";
        QTest::newRow("ControlStopped") << 3u << QStringList{"2", title, stopped} << prefix + stopped;
        const QString lower = "The automatic gain control has reached lower gain limit!";
        QTest::newRow("LowerGainLimit") << 4u << QStringList{"1", title, lower} << prefix + lower;
        const QString upper = "The automatic gain control has reached upper gain limit!";
        QTest::newRow("UpperGainLimit") << 5u << QStringList{"1", title, upper} << prefix + upper;
        const QString timeout =
            "No reference data from the gain control region available! Camera might be in "
            "triggered mode. Probably there are no trigger pulses.";
        QTest::newRow("ReferenceTimeout") << 6u << QStringList{"2", title, timeout} << prefix + timeout;
    }
    // Plays a whole single run: the click, the camera finishing by itself, and the page noticing
    // it. The same steps run for each status, so only the texts and the level differ.
    void GainPageOnceReportsTheStatus() {
        QFETCH(std::uint32_t, status);
        QFETCH(QStringList, notification);
        QFETCH(QString, logLine);
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        shown.get<QRadioButton>("rb_automaticGain")->click();
        shown.loaded.clear();
        auto* once = shown.get<QPushButton>("pb_adjustGainOnce");
        auto* continuous = shown.get<QPushButton>("pb_continuous");
        once->click();
        // The selector is set to White before the mode is written, and the list is compared in
        // full, so a further write on the click would fail here.
        QCOMPARE(shown.loaded.writes(), QStringList({"GainSelector=White", "GainAuto=Once"}));
        QCOMPARE(once->styleSheet(), gain::kStyleActive);
        QVERIFY(!continuous->isEnabled());

        // The camera finishes on its own; polling brings the news to the page's refresh.
        m_cameras->setReg(0, kGainAutoStatusRegister, status);
        m_cameras->setReg(0, kGainAutoRegister, 0);
        // The change is found by polling, so the test waits for it, up to ten seconds. The checks
        // after it need no wait of their own for the notification.
        QTRY_COMPARE_WITH_TIMEOUT(shown.loaded.host.callsOf("sendNotification").size(), 1, 10000);
        QCOMPARE(shown.loaded.host.callsOf("sendNotification").first(), notification);
        // The log level is 2 for each row, even where the notification was sent as a warning.
        QCOMPARE(shown.loaded.host.callsOf("logMessage"), QList<QStringList>{QStringList({"2", logLine})});
        QVERIFY(!once->isChecked());
        QCOMPARE(once->styleSheet(), gain::kStyleIdle);
        QVERIFY(continuous->isEnabled());
        // Reported once only.
        shown.tick();
        // The page has forgotten the pending run by now, so a further refresh with the mode still
        // Off adds nothing.
        QCOMPARE(shown.loaded.host.callsOf("sendNotification").size(), 1);
    }

    // Switches continuous gain on and off again by hand. Each click is followed by a tick, so the
    // buttons are checked after the page has compared them with the camera and not just after the
    // click.
    void GainPageContinuousOffWritesOffWithoutNotice() {
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        shown.get<QRadioButton>("rb_automaticGain")->click();
        shown.tick();  // takes what the show left pending
        shown.loaded.clear();
        auto* continuous = shown.get<QPushButton>("pb_continuous");
        auto* once = shown.get<QPushButton>("pb_adjustGainOnce");
        continuous->click();
        QVERIFY(!once->isEnabled());
        shown.tick();
        // The camera now reports Continuous, and the refresh keeps the button pressed.
        QVERIFY(continuous->isChecked());
        // The second click releases the button, and the tick after it finds Off with Continuous
        // still pending and resets both buttons.
        continuous->click();
        shown.tick();
        // The ticks also re-read the channels' values with their selectors.
        QCOMPARE(shown.loaded.writes().filter(QRegularExpression("^GainAuto=")),
                 QStringList({"GainAuto=Continuous", "GainAuto=Off"}));
        QCOMPARE(shown.loaded.writes().first(), QStringLiteral("GainSelector=White"));
        QVERIFY(!continuous->isChecked());
        QCOMPARE(continuous->styleSheet(), gain::kStyleIdle);
        QVERIFY(once->isEnabled());
        // Neither a notification nor a log line is expected, because the page reports the status
        // at the end of a single run only.
        QCOMPARE(shown.loaded.host.callsOf("sendNotification"), QList<QStringList>());
        QCOMPARE(shown.loaded.host.callsOf("logMessage"), QList<QStringList>());
    }

    // The box holds percent and the camera a fraction, so 5 in the box has to arrive as 0.05.
    // Switching the control off must write the enable alone and lock the box again.
    void GainPageStopFactorIsAPercentage() {
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        shown.get<QRadioButton>("rb_automaticGain")->click();
        auto* factor = shown.get<QDoubleSpinBox>("sb_gainautoStopFactor");
        auto* pause = shown.get<QCheckBox>("chb_gainAutoStopCtrlEnable");
        factor->setValue(5);  // without the focus the view writes nothing
        shown.loaded.clear();
        pause->click();
        // The order is part of the check: the enable is written first and the factor follows.
        QCOMPARE(shown.loaded.writes(), QStringList({"GainAutoStopControlEnable=true", "GainAutoStopFactor=0.05"}));
        QVERIFY(factor->isEnabled());
        shown.loaded.clear();
        pause->click();
        QCOMPARE(shown.loaded.writes(), QStringList({"GainAutoStopControlEnable=false"}));
        QVERIFY(!factor->isEnabled());
        QCOMPARE(shown.loaded.logs(), QStringList());
    }

    // Starts with the mode off and changes it at the camera, so the whole path from polling
    // through the checkbox to the picture is covered.
    void GainPageSyncModeSwitchesTheDiagram() {
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        auto* diagram = shown.page->findChild<QGraphicsView*>("diagramView");
        QVERIFY(diagram);
        // The page stores the picture's name as a property of the view, which lets the test tell
        // the two diagrams apart without comparing pixels.
        QCOMPARE(diagram->property(gain::kDiagramProperty).toString(), gain::kDiagramOff);
        QCOMPARE(diagram->width(), 500);
        // Another client of the camera turns it on.
        m_cameras->modelManager(0).setBool("GainAutoSyncModeEnable", true);
        QTRY_COMPARE_WITH_TIMEOUT(diagram->property(gain::kDiagramProperty).toString(), gain::kDiagramOn, 10000);
        // Needs no wait, as the page updates the checkbox before it chooses the diagram.
        QVERIFY(shown.get<QCheckBox>("chb_autoSyncModeEnable")->isChecked());
        QVERIFY(!brindle::qttest::saveScreenshot(diagram, "pages", "1_2_tessmoor_sync_diagram").isEmpty());
    }

    // Typing a target value in the automatic table writes that channel's target and puts
    // the region selector back; the box shows what the camera holds.
    void GainPageTypingWritesTheChannelsTarget_data() {
        // The column serves as the register slot too, which holds because the page lists Red and
        // Green in the same order as the region selector.
        QTest::addColumn<int>("column");  // Red 0, Green 1: also the region channel's register slot
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::uint32_t>("stored");
        QTest::newRow("Green") << 1 << "700" << 700u;
        QTest::newRow("Red at the maximum") << 0 << "1023" << 1023u;
        // Zero is typed over a shown 512, so it is a real change. Over a box already at 0 no value
        // change would be signalled and nothing would be written.
        QTest::newRow("Red at zero") << 0 << "0" << 0u;
    }
    void GainPageTypingWritesTheChannelsTarget() {
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(std::uint32_t, stored);
        // Column 1 gives 0x5070 + 4 = 0x5074, the word that holds Green's target.
        const std::uint64_t target = kTargetValueRegister + 4 * std::uint64_t(column);
        m_cameras->setReg(0, target, 512);
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        shown.get<QRadioButton>("rb_automaticGain")->click();
        // Read after the page is shown, so the comparison covers the edit and not what building
        // the page did to the selector.
        const std::uint32_t selectorBefore = m_cameras->reg(0, kRegionSelectorRegister);
        auto* box = qobject_cast<QSpinBox*>(shown.get<QTableWidget>("tb_autoGain")->cellWidget(1, column));
        QVERIFY(box != nullptr);
        QCOMPARE(box->value(), 512);
        box->setFocus();
        QTRY_VERIFY(box->hasFocus());
        box->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(box, typed);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(m_cameras->reg(0, target), stored);
        QCOMPARE(m_cameras->reg(0, kRegionSelectorRegister), selectorBefore);
        // Compares the box with the camera and not with the typed text, so the two must agree even
        // if the camera adjusts a value.
        QCOMPARE(std::uint32_t(box->value()), m_cameras->reg(0, target));
        // Limited to errors; messages of other levels are not looked at here.
        QCOMPARE(shown.loaded.logs(PlugInHostLogError), QStringList());
    }

    // The target table goes with the target values: hidden, with its label, while the
    // camera has none to offer.
    void GainPageTargetTableFollowsTheTargetValues() {
        ShownPage shown(*m_cameras);
        QVERIFY(shown.show());
        shown.get<QRadioButton>("rb_automaticGain")->click();
        auto* table = shown.get<QTableWidget>("tb_autoGain");
        auto* label = shown.get<QWidget>("label");
        QVERIFY(table->isVisible());
        m_cameras->setReg(0, kTargetOffRegister, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!table->isVisible(), 10000);
        QVERIFY(!label->isVisible());
        // Another control of the automatic part is still visible, so the table was hidden by
        // itself and not together with everything around it.
        QVERIFY(shown.get<QWidget>("sb_gainAverageSamples")->isVisible());
        m_cameras->setReg(0, kTargetOffRegister, 0);
        QTRY_VERIFY_WITH_TIMEOUT(table->isVisible(), 10000);
        QVERIFY(label->isVisible());
    }

private:
    // Created once in initTestCase and shared by the tests; init resets its registers but does not
    // replace it.
    std::unique_ptr<PageCameras> m_cameras;
};

// Supplies main with the application object that widgets need. The class with Q_OBJECT is defined
// in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(GainPageTest)
#include "gain_page_test.moc"
