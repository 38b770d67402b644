// The colour page plug-in loaded with QPluginLoader on the page camera (the test producer
// through the real VYX): multipliers and the A channel by pixel format, the two exclusive
// enables, the unsupported "White" sensor, coefficient writes, and a camera that keeps one
// coefficient table per transformation.
#include <memory>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "ObjectNames.h"
#include "plugin_base/PageExtensionRow.h"
#include "plugin_base/FeatureManager.h"
#include "plugin_testing/LoadedPage.h"
#include "plugin_testing/PageCameras.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;
using brindle::qttest::child;

namespace {

// The tab group the page has to land in. Page lookups go through it, and when the page is refused
// the group itself must be absent.
const QString kGroup = PageExtensionRow::kPixelProcessing;
// Written as 1 to give the camera a separate coefficient table for each transformation, and as 0
// for one shared table.
constexpr std::uint64_t kScopedRegister = 0x6120;
// Indexed by row: resetCamera gives entry i the gain 0.25 * (i + 1), and the scoped-camera test
// checks the same formula.
const char* const kGreyEntries[] = {"Gain0", "Gain1", "Gain2", "Gain3"};

bool checked(QWidget* page, const char* name) { return child<QCheckBox>(page, name)->isChecked(); }
// Qt reports a widget as disabled when an ancestor is disabled too, so false here may come from an
// enclosing group.
bool enabled(QWidget* page, const char* name) { return child<QWidget>(page, name)->isEnabled(); }
// A spin box rounds its value to its own number of decimals, so expected values must be ones the
// box can hold.
double shown(QWidget* page, const char* name) { return child<QDoubleSpinBox>(page, name)->value(); }

// Works on its own copy of the list, so the caller's record stays whole. It lets a test compare
// the interesting writes without fixing how often the selector is moved.
QStringList without(QStringList writes, const QString& prefix) {
    writes.removeIf([&prefix](const QString& write) { return write.startsWith(prefix); });
    return writes;
}

}  // namespace

// One camera serves all the tests, while each test loads its own page on top of it. m_camera is a
// second way into the same camera: it prepares the state before loading, changes features behind
// the page and checks what the page has written.
class ColorPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        m_camera = std::make_unique<FeatureManager>(m_cameras->features(0));
        m_camera->setString("DeviceSerialNumber", "40001");
    }
    // m_camera was built from the features of m_cameras, so it is released first.
    void cleanupTestCase() {
        m_camera.reset();
        m_cameras.reset();
    }

    // Every test starts from an RGB camera with one table, colour on, grey off, a unit
    // matrix, zero offsets and grey gains 0.25, 0.5, 0.75, 1.
    void init() { resetCamera(false); }

private:
    void resetCamera(bool scoped) {
        // Comes before the coefficients because it decides which table they are stored in.
        m_cameras->setReg(0, kScopedRegister, scoped ? 1 : 0);
        m_camera->setString("PixelFormat", "RGB8");
        m_camera->setString("PixelColorFilter", "BayerRG");
        // The comparison row == column becomes 1.0 on the diagonal and 0.0 elsewhere. Row 2, for
        // example, writes Gain20 to Gain23 as 0, 0, 1, 0, then Offset2 as 0 and the grey Gain2 as
        // 0.75.
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column)
                setCoefficient("ColortoColor", gainName(row, column), row == column);
            setCoefficient("ColortoColor", QString("Offset%1").arg(row), 0.0);
            setCoefficient("ColortoGrey", kGreyEntries[row], 0.25 * (row + 1));
        }
        setEnables(true, false);
        // The writes above leave the selectors on ColortoGrey and Gain3. Both are put back so that
        // each test starts from the same known selection, whatever the one before it did.
        m_camera->setString("ColorTransformationSelector", "ColortoColor");
        m_camera->setString("ColorTransformationValueSelector", "Gain00");
    }

private slots:
    void ColorPageIsTheColorTabAndReadsTheMatrix() {
        setCoefficient("ColortoColor", "Gain12", 0.5);
        setCoefficient("ColortoColor", "Offset2", -0.25);
        // Left on an offset entry: the gain range must still be a gain's.
        m_camera->setString("ColorTransformationValueSelector", "Offset1");
        // Loaded only after the camera is prepared: the values below are checked without any wait,
        // so the page has to read them while it loads.
        LoadedPage loaded(COLOR_PLUGIN, *m_cameras);
        QVERIFY(loaded.added());
        QCOMPARE(loaded.host.group(kGroup)->tabText(0), color::kTabTitle);
        QWidget* page = loaded.page(kGroup);
        // Gain12 and Offset2 were changed above, while Gain11 and the grey gains still hold what
        // resetCamera wrote. Together they show that each box gets its own entry and not a
        // neighbour's.
        QCOMPARE(shown(page, "dsb_gain12"), 0.5);
        QCOMPARE(shown(page, "dsb_gain11"), 1.0);
        QCOMPARE(shown(page, "dsb_gainoffset2"), -0.25);
        QCOMPARE(shown(page, "dsb_gain0"), 0.25);
        QCOMPARE(shown(page, "dsb_gain3"), 1.0);
        // One range for each kind of coefficient: matrix gains -4 to 4, offsets -1 to 1, grey
        // gains 0 to 2. The first and the last matrix gain are both listed, so a range copied to
        // only part of the matrix would show.
        const struct {
            const char* box;
            double min, max;
        } ranges[] = {{"dsb_gain00", -4, 4}, {"dsb_gain33", -4, 4}, {"dsb_gainoffset0", -1, 1}, {"dsb_gain3", 0, 2}};
        for (const auto& range : ranges) {
            QCOMPARE(child<QDoubleSpinBox>(page, range.box)->minimum(), range.min);
            QCOMPARE(child<QDoubleSpinBox>(page, range.box)->maximum(), range.max);
        }
        QVERIFY(checked(page, "chb_colorCorrectionEnable") && enabled(page, "gb_colorTransform"));
        QVERIFY(!checked(page, "chb_colorToGrayEnable") && !enabled(page, "gb_greyTransform"));
    }

    // The multiplier is the largest value of the format's bit depth: 8 bits give 2^8 - 1 = 255, 10
    // bits give 1023 and 12 bits give 4095. Qt Test pairs this table with the test of the same
    // name without "_data" and runs that once per row.
    void ColorPageBitsAndFourthChannel_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("multiplier");
        QTest::addColumn<bool>("alpha");
        QTest::newRow("Mono8") << "Mono8"
                               << "255" << false;
        QTest::newRow("Mono12") << "Mono12"
                                << "4095" << false;
        QTest::newRow("BGR12") << "BGR12"
                               << "4095" << false;
        QTest::newRow("RGB10p32") << "RGB10p32"
                                  << "1023" << false;
        QTest::newRow("RGBa8") << "RGBa8"
                               << "255" << true;
        // The order of the colour letters makes no difference: the alpha channel is expected for
        // RGBa and BGRa alike.
        QTest::newRow("BGRa8") << "BGRa8"
                               << "255" << true;
        QTest::newRow("RGBa10") << "RGBa10"
                                << "1023" << true;
        QTest::newRow("RGBa12") << "RGBa12"
                                << "4095" << true;
        // The digits in a name do not decide alone: BayerRG12 is expected to give 255 although
        // Mono12 gives 4095. Mono16 in the next row also ends at 255, not at 65535.
        QTest::newRow("12-bit Bayer") << "BayerRG12"
                                      << "255" << false;
        QTest::newRow("not parsed") << "Mono16"
                                    << "255" << false;
    }
    void ColorPageBitsAndFourthChannel() {
        QFETCH(QString, format);
        QFETCH(QString, multiplier);
        QFETCH(bool, alpha);
        m_camera->setString("PixelFormat", format);
        LoadedPage loaded(COLOR_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        // The load alone is not enough for this test; the tabs are shown so that the page
        // refreshes, and the wait below allows ten seconds for it.
        loaded.host.pageTabs()->show();
        // The first refresh places the A channel.
        QTRY_COMPARE_WITH_TIMEOUT(child<QWidget>(page, "dsb_gain30")->isHidden(), !alpha, 10000);
        // The A label must carry the multiplier as well, even in the rows where it is then
        // expected to be hidden.
        for (const char* name :
             {"lbl_bimultiplierR", "lbl_bitmultiplierG", "lbl_bitMultiplierB", "lbl_bitMultiplierA"}) {
            QCOMPARE(child<QLabel>(page, name)->text(), multiplier);
        }
        // isHidden tells only whether the widget itself was hidden, not whether its parents are on
        // screen. The names sample the A column, the A row and the grey A gain, so that no part is
        // left behind when the others switch.
        for (const char* name : {"label_43", "dsb_gain03", "dsb_gain23", "label_28", "dsb_gainoffset3",
                                 "lbl_bitMultiplierA", "dsb_gain3", "label_56"}) {
            QVERIFY2(child<QWidget>(page, name)->isHidden() == !alpha, name);
        }
        // The last cell of the 3 x 3 colour part has to stay whatever the format; a range one row
        // or column too wide would hide it.
        QVERIFY(!child<QWidget>(page, "dsb_gain22")->isHidden());
    }

    void ColorPageBothTransformationsOnEndsWithGreyOnly() {
        // The camera accepts both enables at once, so the page has to resolve this itself while
        // loading, and grey wins.
        setEnables(true, true);
        LoadedPage loaded(COLOR_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        QVERIFY(checked(page, "chb_colorToGrayEnable") && enabled(page, "gb_greyTransform"));
        QVERIFY(!checked(page, "chb_colorCorrectionEnable") && !enabled(page, "gb_colorTransform"));
        // The boxes alone could hide a mismatch, so the camera is asked too: colour must really
        // have been switched off there.
        QCOMPARE(enableOf("ColortoGrey"), 1.0);
        QCOMPARE(enableOf("ColortoColor"), 0.0);
    }

    void ColorPageTickingColourWhileGreyIsOn() {
        setEnables(false, true);
        LoadedPage loaded(COLOR_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        QVERIFY(checked(page, "chb_colorToGrayEnable") && !checked(page, "chb_colorCorrectionEnable"));
        // Changed behind the page: the tick re-reads all 20 colour cells.
        setCoefficient("ColortoColor", "Gain21", 0.75);
        setCoefficient("ColortoColor", "Offset3", 0.5);
        // Gain1 is a grey entry and not one of the 20 colour cells, so finding it selected after
        // the re-read proves that the page put it back.
        m_camera->setString("ColorTransformationValueSelector", "Gain1");
        // Drops what was recorded while loading, so that the count below covers only the tick.
        loaded.clear();
        child<QCheckBox>(page, "chb_colorCorrectionEnable")->setChecked(true);
        const QStringList writes = loaded.writes();
        // Grey goes off before colour goes on, so the two are not on together at any point in the
        // sequence. Each enable follows its own selector write, without which it would reach the
        // other transformation.
        QCOMPARE(writes.mid(0, 4),
                 QStringList({"ColorTransformationSelector=ColortoGrey", "ColorTransformationEnable=false",
                              "ColorTransformationSelector=ColortoColor", "ColorTransformationEnable=true"}));
        // 26 writes: four for the switch, one entry selection for each of the 20 colour cells (16
        // gains and 4 offsets), and two more, the last of which restores the value selector.
        QCOMPARE(writes.count(), 4 + 1 + 20 + 1);
        QCOMPARE(writes.last(), QStringLiteral("ColorTransformationValueSelector=Gain1"));
        QCOMPARE(m_camera->getString("ColorTransformationValueSelector"), QStringLiteral("Gain1"));
        QVERIFY(!checked(page, "chb_colorToGrayEnable") && !enabled(page, "gb_greyTransform"));
        QVERIFY(enabled(page, "gb_colorTransform"));
        QCOMPARE(shown(page, "dsb_gain21"), 0.75);
        QCOMPARE(shown(page, "dsb_gainoffset3"), 0.5);
        QCOMPARE(enableOf("ColortoGrey"), 0.0);
        QCOMPARE(enableOf("ColortoColor"), 1.0);
    }

    void ColorPageWhiteFilterIsUnsupportedUntilItChanges() {
        m_camera->setString("PixelColorFilter", "White");
        LoadedPage loaded(COLOR_PLUGIN, *m_cameras);
        QVERIFY(loaded.added());
        QWidget* page = loaded.page(kGroup);
        // This notice is looked for in logs(1), while the read failures in the later tests are
        // looked for in logs(0).
        QCOMPARE(loaded.logs(1), QStringList{color::kNotSupported});
        // An unsupported sensor must leave the camera untouched, so not even a selector may have
        // been moved.
        QCOMPARE(loaded.writes(), QStringList{});
        QVERIFY(!enabled(page, "gb_colorCCM") && !enabled(page, "gb_greyCCM"));
        // Not set up: an edit writes nothing.
        child<QDoubleSpinBox>(page, "dsb_gain12")->setValue(0.5);
        QCOMPARE(loaded.writes(), QStringList{});

        loaded.host.pageTabs()->show();
        m_camera->setString("PixelColorFilter", "BayerRG");
        QTRY_VERIFY_WITH_TIMEOUT(enabled(page, "gb_colorCCM") && enabled(page, "gb_greyCCM"), 10000);
        // The limit of 4 shows that the set-up skipped at load has now run.
        QCOMPARE(child<QDoubleSpinBox>(page, "dsb_gain12")->maximum(), 4.0);
        // The 0.5 entered before the set-up is gone: the box now shows the camera's Gain12, still
        // 0 from resetCamera.
        QCOMPARE(shown(page, "dsb_gain12"), 0.0);
        // Back to White and away again: the groups follow, the set-up is not repeated.
        m_camera->setString("PixelColorFilter", "White");
        QTRY_VERIFY_WITH_TIMEOUT(!enabled(page, "gb_colorCCM"), 10000);
        m_camera->setString("PixelColorFilter", "BayerRG");
        QTRY_VERIFY_WITH_TIMEOUT(enabled(page, "gb_colorCCM"), 10000);
        loaded.clear();
        child<QDoubleSpinBox>(page, "dsb_gain12")->setValue(0.5);
        // One entry and one value, each written once. A set-up repeated on the second change away
        // from White could connect the box twice, and the edit would then be written twice.
        QCOMPARE(without(loaded.writes(), "ColorTransformationSelector="),
                 QStringList({"ColorTransformationValueSelector=Gain12", "ColorTransformationValue=0.5"}));
    }

    void ColorPageCellEditsWriteTransformationEntryValue_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("transformation");
        QTest::addColumn<QString>("entry");
        QTest::newRow("colour gain") << "dsb_gain12"
                                     << "ColortoColor"
                                     << "Gain12";
        // The camera is on RGB8, which has no alpha, yet a change to an A cell must still reach
        // its entry.
        QTest::newRow("A gain") << "dsb_gain30"
                                << "ColortoColor"
                                << "Gain30";
        QTest::newRow("offset") << "dsb_gainoffset1"
                                << "ColortoColor"
                                << "Offset1";
        // Grey is off here, so its group is disabled; setValue works on a disabled box all the
        // same, and the write must go to ColortoGrey although colour is the active transformation.
        QTest::newRow("grey gain") << "dsb_gain1"
                                   << "ColortoGrey"
                                   << "Gain1";
    }
    void ColorPageCellEditsWriteTransformationEntryValue() {
        QFETCH(QString, box);
        QFETCH(QString, transformation);
        QFETCH(QString, entry);
        LoadedPage loaded(COLOR_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        // Read after loading, so it is the selection the page itself left behind and has to return
        // to after the edit.
        const QString before = m_camera->getString("ColorTransformationSelector");
        loaded.clear();
        // A spin box signals only a real change. 0.75 differs from the starting values, 0 for the
        // three colour cells and 0.5 for the grey one, and lies within all three ranges.
        child<QDoubleSpinBox>(page, box)->setValue(0.75);
        QCOMPARE(
            loaded.writes(),
            QStringList({"ColorTransformationSelector=" + transformation, "ColorTransformationValueSelector=" + entry,
                         "ColorTransformationValue=0.75", "ColorTransformationSelector=" + before}));
        // Checked after the writes because coefficient moves both selectors itself.
        QCOMPARE(coefficient(transformation, entry), 0.75);
    }

    void ColorPageScopedCameraColourEditLeavesGreyGains() {
        resetCamera(true);  // the coefficients again, now into the per-transformation tables
        LoadedPage loaded(COLOR_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        // Each transformation has its own table now, so the page gets both values right only if it
        // selects the matching transformation before reading.
        QCOMPARE(shown(page, "dsb_gain0"), 0.25);
        QCOMPARE(shown(page, "dsb_gain00"), 1.0);
        for (const char* box : {"dsb_gain00", "dsb_gain01", "dsb_gain02", "dsb_gain03", "dsb_gain11"}) {
            child<QDoubleSpinBox>(page, box)->setValue(1.5);
        }
        // The grey table must still read 0.25, 0.5, 0.75 and 1 after five colour edits; an edit
        // sent under the wrong selector could land in it.
        for (int row = 0; row < 4; ++row) QCOMPARE(coefficient("ColortoGrey", kGreyEntries[row]), 0.25 * (row + 1));
        QCOMPARE(coefficient("ColortoColor", "Gain00"), 1.5);
        QCOMPARE(coefficient("ColortoColor", "Gain11"), 1.5);
    }

    void ColorPageRefreshReadFailuresStayInThePage() {
        // Shared with the failing reads, so the test can turn the fault on later. It starts as
        // false because the page's constructor throws when the colour filter cannot be read.
        auto failing = std::make_shared<bool>(false);
        LoadedPage loaded(COLOR_PLUGIN, *m_cameras, 0, LoadedPage::failTextReads("PixelColorFilter", failing));
        QWidget* page = loaded.page(kGroup);
        loaded.host.pageTabs()->show();
        QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>(page, "dsb_gain30")->isHidden() || loaded.host.calls().size() > 0,
                                 10000);
        loaded.clear();
        *failing = true;
        // The changed filter makes the visible page refresh, and that refresh meets the failing
        // read. The error has to end as a log line and not escape from the page.
        m_camera->setString("PixelColorFilter", "None");
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.logs(0).isEmpty(), 10000);
        // Only the start is compared, since details of the error may follow the text.
        QVERIFY2(loaded.logs(0).first().startsWith(color::kRefreshFailed), qPrintable(loaded.logs(0).first()));
        *failing = false;
    }

    void ColorPageFourthChannelFailureStillSwitches() {
        auto failing = std::make_shared<bool>(false);
        LoadedPage loaded(COLOR_PLUGIN, *m_cameras, 0, LoadedPage::failTextReads("PixelFormat", failing));
        QWidget* page = loaded.page(kGroup);
        *failing = true;
        // Ticking grey reads the pixel format to place the A channel, and that read now fails.
        child<QCheckBox>(page, "chb_colorToGrayEnable")->setChecked(true);
        QVERIFY(!loaded.logs(0).isEmpty());
        QVERIFY2(loaded.logs(0).first().startsWith(color::kFourthChannelFailed), qPrintable(loaded.logs(0).first()));
        // The failed layout step must not stop the switch: the camera ends with grey on and colour
        // off, as it would without the fault.
        QCOMPARE(enableOf("ColortoGrey"), 1.0);
        QCOMPARE(enableOf("ColortoColor"), 0.0);
        *failing = false;
    }

    void ColorPageWithoutColorFilterIsNoPage() {
        LoadedPage loaded(COLOR_PLUGIN, *m_cameras, 0, LoadedPage::drop("PixelColorFilter"));
        QVERIFY(!loaded.added());
        QVERIFY(!loaded.page(kGroup));
        // A missing feature is no error: no page, and no error line either.
        QCOMPARE(loaded.logs(), QStringList());
        // The group must not exist either, so a refused page leaves no empty group behind.
        QVERIFY(!loaded.host.group(kGroup));
    }

    void ColorPageScreenshot() {
        // A format with alpha, so that the picture includes the A row and column.
        m_camera->setString("PixelFormat", "RGBa8");
        setCoefficient("ColortoColor", "Gain01", -0.25);
        setCoefficient("ColortoColor", "Offset0", 0.1);
        LoadedPage loaded(COLOR_PLUGIN, *m_cameras);
        QTabWidget* tabs = loaded.host.pageTabs();
        tabs->resize(900, 560);
        tabs->show();
        QWidget* page = loaded.page(kGroup);
        // Unlike isHidden, isVisible also needs the parents to be on screen. Waiting for the last
        // matrix cell keeps the picture from being taken before the A channel is placed.
        QTRY_VERIFY_WITH_TIMEOUT(child<QWidget>(page, "dsb_gain33")->isVisible(), 10000);
        QVERIFY(!brindle::qttest::saveScreenshot(tabs, "pages", "2_1_quarrelby").isEmpty());
    }

private:
    // The first arg fills the lower-numbered %1 and the second fills %2, so row 1 and column 2
    // give "Gain12".
    static QString gainName(int row, int column) { return QString("Gain%1%2").arg(row).arg(column); }

    // The order matters: the transformation, then the entry, then the value, which goes to
    // whatever the two selectors name at that moment. Both selectors stay where this puts them.
    void setCoefficient(const QString& transformation, const QString& entry, double value) {
        m_camera->setString("ColorTransformationSelector", transformation);
        m_camera->setString("ColorTransformationValueSelector", entry);
        m_camera->setValue("ColorTransformationValue", value);
    }
    // Even this read moves both selectors, so a test that checks the page's own selection has to
    // do so first.
    double coefficient(const QString& transformation, const QString& entry) {
        m_camera->setString("ColorTransformationSelector", transformation);
        m_camera->setString("ColorTransformationValueSelector", entry);
        return m_camera->getValueAsDouble("ColorTransformationValue");
    }
    // Can set both at once, a state the page itself must not leave behind. The selector ends on
    // ColortoGrey.
    void setEnables(bool colour, bool grey) {
        m_camera->setString("ColorTransformationSelector", "ColortoColor");
        m_camera->setValue("ColorTransformationEnable", colour ? 1 : 0);
        m_camera->setString("ColorTransformationSelector", "ColortoGrey");
        m_camera->setValue("ColorTransformationEnable", grey ? 1 : 0);
    }
    // Gives 1.0 for on and 0.0 for off, and leaves the selector on the given transformation.
    double enableOf(const QString& transformation) {
        m_camera->setString("ColorTransformationSelector", transformation);
        return m_camera->getValueAsDouble("ColorTransformationEnable");
    }

    std::unique_ptr<PageCameras> m_cameras;
    std::unique_ptr<FeatureManager> m_camera;
};

// Supplies main with the application object that the page's widgets need before they can be
// created.
QTEST_MAIN(ColorPageTest)
#include "color_page_test.moc"
