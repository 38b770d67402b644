// The intensity page plug-in loaded with QPluginLoader on the page camera (the test
// producer through the real VYX): channel rows by pixel format, brightness units, the
// gamma writes and the look-up-table selector they leave alone, typed edits.
#include <algorithm>
#include <memory>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGraphicsView>
#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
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

// Pages are looked up by this group title, the same constant a page's row names when it registers,
// so the tests and the plug-in cannot drift apart.
const QString kGroup = PageExtensionRow::kPixelProcessing;
// Indexed by the grid row, so the order here must stay that of the rows in the form. A form with a
// sixth row would need a sixth letter before shownRows could name it.
const char* const kRowNames[] = {"R", "G", "B", "A", "M"};

// The count is checked first because all_of is true for an empty list: before the first refresh
// has created the two diagrams the answer must be false. isVisible also needs the page itself to
// be on screen, unlike the isHidden used for the rows.
bool diagramsShown(QWidget* page) {
    const auto views = page->findChildren<QGraphicsView*>();
    return views.size() == 2 && std::ranges::all_of(views, [](QWidget* view) { return view->isVisible(); });
}

// The rows (0 R ... 4 M) whose widgets are not hidden.
QString shownRows(QWidget* page) {
    // Works on a page that was never shown, since isHidden reports only an explicit hide and not a
    // missing parent window. The letters come out in grid order, so "RGB" means rows 0 to 2 are
    // shown and rows 3 and 4 are not.
    auto* grid = child<QGridLayout>(page, "gridLayout");
    QString rows;
    for (int row = 0; row < grid->rowCount(); ++row) {
        bool shown = true;
        for (int column = 0; column < grid->columnCount(); ++column) {
            if (auto* cell = grid->itemAtPosition(row, column); cell && cell->widget()) {
                // One hidden widget is enough to drop the row, so a row that is only partly shown
                // is not reported and the comparison fails.
                shown = shown && !cell->widget()->isHidden();
            }
        }
        if (shown) rows += kRowNames[row];
    }
    return rows;
}

}  // namespace

// The tests reach one camera from two sides: the loaded page under test, and m_camera, which
// prepares values, changes them behind the page's back and reads back what arrived. Each test
// loads its own page, while the camera and its values last for the whole run, which is why init
// resets them.
class IntensityPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        // Built from the features of camera 0, so the cameras have to exist first.
        m_camera = std::make_unique<FeatureManager>(m_cameras->features(0));
        m_camera->setString("DeviceSerialNumber", "40001");
    }
    void cleanupTestCase() {
        // Released in the reverse order of creation: the manager works on features that come from
        // the cameras.
        m_camera.reset();
        m_cameras.reset();
    }

    // Every test starts from an RGB camera with neutral rows, gamma off and the look-up-table
    // selector left on a flat-field table by another page.
    void init() {
        m_camera->setString("PixelFormat", "RGB8");
        // Gain and offset are stored per selector entry, so each channel is selected before its
        // two values are written; without the loop only one channel would be neutral.
        for (const char* channel : {"Red", "Green", "Blue", "Infrared", "White"}) {
            m_camera->setString("BrightnessContrastChannelSelector", channel);
            m_camera->setValue("BrightnessContrastGain", 1.0);
            m_camera->setValue("BrightnessContrastOffset", 0.0);
        }
        // Green is neither the first channel nor the last one written above, so a page that leaves
        // the selector on Red or White is caught by the later comparisons.
        m_camera->setString("BrightnessContrastChannelSelector", "Green");
        m_camera->setValue("BrightnessContrastEnable", 1);
        // LUTEnable and Gamma act on the selected table, so the gamma table is selected for the
        // reset and left again at the end. A page that forgot to select it would then touch the
        // flat-field table.
        m_camera->setString("LUTSelector", "Gamma");
        m_camera->setValue("LUTEnable", 0);
        m_camera->setValue("Gamma", 1.0);
        m_camera->setString("LUTSelector", "DarkSignalNonUniformityLUT1");
    }

    void IntensityPageIsTheIntensityTabOfPixelProcessing() {
        LoadedPage loaded(INTENSITY_PLUGIN, *m_cameras);
        QVERIFY(loaded.added());
        QCOMPARE(loaded.host.group(kGroup)->tabText(0), intensity::kTabTitle);
        QWidget* page = loaded.page(kGroup);
        // The template row only supplies the ranges for the channel rows and must not appear on
        // the page.
        QVERIFY(child<QWidget>(page, intensity::kTemplateRow)->isHidden());
        // Built with no write but the selectors it puts back.
        for (const QString& write : loaded.writes()) {
            QVERIFY2(write.startsWith("BrightnessContrastChannelSelector=") || write.startsWith("LUTSelector="),
                     qPrintable(write));
        }
        // The selector writes accepted above must end where they began, so the final value is
        // checked as well as the kind of write.
        QCOMPARE(m_camera->getString("BrightnessContrastChannelSelector"), QStringLiteral("Green"));
    }

    // The expected strings are compared whole, so a row shown by mistake fails as surely as a
    // missing one: Bayer formats carry one value per pixel and expect "M" alone, and the
    // four-channel formats expect "RGBA" without the mono row.
    void IntensityPageRowsFollowThePixelFormat_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("rows");
        QTest::newRow("Mono8") << "Mono8"
                               << "M";
        QTest::newRow("BayerRG12") << "BayerRG12"
                                   << "M";
        QTest::newRow("RGB8") << "RGB8"
                              << "RGB";
        QTest::newRow("BGR12") << "BGR12"
                               << "RGB";
        QTest::newRow("RGB10p32") << "RGB10p32"
                                  << "RGB";
        QTest::newRow("RGBa8") << "RGBa8"
                               << "RGBA";
        QTest::newRow("BGRa8") << "BGRa8"
                               << "RGBA";
        QTest::newRow("RGBa12") << "RGBa12"
                                << "RGBA";
        QTest::newRow("not parsed") << "Mono16"
                                    << "M";
    }
    void IntensityPageRowsFollowThePixelFormat() {
        QFETCH(QString, format);
        QFETCH(QString, rows);
        // Built on the format, and on RGB8 first with the format arriving through a refresh.
        m_camera->setString("PixelFormat", format);
        {
            // The inner scope unloads this page before the format is set back, so the second page
            // is the only one that sees the change.
            LoadedPage loaded(INTENSITY_PLUGIN, *m_cameras);
            QCOMPARE(shownRows(loaded.page(kGroup)), rows);
        }
        m_camera->setString("PixelFormat", "RGB8");
        LoadedPage loaded(INTENSITY_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        // The refresh is expected on a visible page, so the tabs are shown and the page's group is
        // brought to the front before the format changes.
        loaded.host.pageTabs()->show();
        loaded.host.pageTabs()->setCurrentWidget(loaded.host.group(kGroup));
        // Proves that the page starts from the RGB rows, so a later match comes from the refresh.
        // For the RGB8 case itself the format does not change and the wait below ends at once.
        QCOMPARE(shownRows(page), QStringLiteral("RGB"));
        m_camera->setString("PixelFormat", format);
        // The refresh arrives through the event loop, so the rows are polled for up to ten seconds
        // instead of being compared once.
        QTRY_COMPARE_WITH_TIMEOUT(shownRows(page), rows, 10000);
    }

    void IntensityPageKeepsTheRowsWhenThePixelFormatCannotBeRead() {
        // The flag is shared with the read hook and is still false here, so the page is built
        // normally and only the later refresh meets the failure.
        auto failing = std::make_shared<bool>(false);
        LoadedPage loaded(INTENSITY_PLUGIN, *m_cameras, 0, LoadedPage::failTextReads("PixelFormat", failing));
        QWidget* page = loaded.page(kGroup);
        loaded.host.pageTabs()->show();
        QCOMPARE(shownRows(page), QStringLiteral("RGB"));
        *failing = true;
        // Messages from the construction are dropped, so the first entry found below belongs to
        // the failed read.
        loaded.clear();
        m_camera->setString("PixelFormat", "Mono8");
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.logs(0).isEmpty(), 10000);
        // Only the beginning is compared because the text of the exception follows the fixed part.
        QVERIFY2(loaded.logs(0).first().startsWith(intensity::kRowVisibilityFailed),
                 qPrintable(loaded.logs(0).first()));
        // Had the rows followed the new format, this would be "M"; a failed read must not hide
        // rows that are in use.
        QCOMPARE(shownRows(page), QStringLiteral("RGB"));
        *failing = false;
    }

    void IntensityPageShowsBrightnessInPercentAndDigitalNumbers() {
        m_camera->setString("BrightnessContrastChannelSelector", "Red");
        m_camera->setValue("BrightnessContrastOffset", 0.1);
        m_camera->setValue("BrightnessContrastGain", 1.5);
        m_camera->setString("BrightnessContrastChannelSelector", "Blue");
        m_camera->setValue("BrightnessContrastOffset", -0.1);
        m_camera->setString("BrightnessContrastChannelSelector", "Green");
        LoadedPage loaded(INTENSITY_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        // The camera holds a fraction of full scale and the box shows percent, so 0.1 becomes 10.
        // With 8 bits per channel full scale is 255, and 0.1 * 255 = 25.5 is the digital number in
        // the line edit.
        QCOMPARE(child<QDoubleSpinBox>(page, "dsb_brightR")->value(), 10.0);
        QCOMPARE(child<QDoubleSpinBox>(page, "dsb_contrastR")->value(), 1.5);
        // Truncated toward zero at construction.
        QCOMPARE(child<QLineEdit>(page, "le_DN_R")->text(), QStringLiteral("25"));
        // The negative value tells truncation from rounding down: -25.5 becomes -25, where a floor
        // would give -26.
        QCOMPARE(child<QLineEdit>(page, "le_DN_B")->text(), QStringLiteral("-25"));
        QCOMPARE(child<QDoubleSpinBox>(page, "dsb_brightB")->value(), -10.0);
        // The first refresh shows the fraction.
        loaded.host.pageTabs()->show();
        QTRY_COMPARE_WITH_TIMEOUT(child<QLineEdit>(page, "le_DN_R")->text(), QStringLiteral("25.5"), 10000);
        QCOMPARE(m_camera->getString("BrightnessContrastChannelSelector"), QStringLiteral("Green"));
    }

    void IntensityPageTypedBrightnessWritesEveryDigit() {
        LoadedPage loaded(INTENSITY_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        auto* box = child<QDoubleSpinBox>(page, "dsb_brightR");
        // Forgets the selector writes of the construction, so the list below holds nothing but the
        // typed edit.
        loaded.clear();
        box->selectAll();
        // With the old text selected the first key replaces it, and each key changes the value at
        // once: "1" is 1 percent and writes 0.01, "12" writes 0.12. Each write is wrapped in its
        // own select of Red and return to Green, which gives six entries for two keys.
        QTest::keyClicks(box, "12");
        QCOMPARE(loaded.writes(),
                 QStringList({"BrightnessContrastChannelSelector=Red", "BrightnessContrastOffset=0.01",
                              "BrightnessContrastChannelSelector=Green", "BrightnessContrastChannelSelector=Red",
                              "BrightnessContrastOffset=0.12", "BrightnessContrastChannelSelector=Green"}));
        // 0.12 * 255 = 30.6, cut to 30.
        QCOMPARE(child<QLineEdit>(page, "le_DN_R")->text(), QStringLiteral("30"));
        // The page has put the selector back on Green, so Red must be selected before its offset
        // can be read.
        m_camera->setString("BrightnessContrastChannelSelector", "Red");
        QCOMPARE(m_camera->getValueAsDouble("BrightnessContrastOffset"), 0.12);
    }

    // The first row, the fourth channel's row and the mono row each write their own channel
    // only; every channel starts with values of its own, the selector on another.
    void IntensityPageEachRowWritesItsOwnChannel_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("row");  // the suffix of the row's boxes
        QTest::newRow("first row, Red") << "RGB8"
                                        << "Red"
                                        << "R";
        QTest::newRow("fourth channel, Infrared") << "RGBa8"
                                                  << "Infrared"
                                                  << "A";
        QTest::newRow("last row, White") << "Mono8"
                                         << "White"
                                         << "M";
    }
    void IntensityPageEachRowWritesItsOwnChannel() {
        QFETCH(QString, format);
        QFETCH(QString, channel);
        QFETCH(QString, row);
        const QStringList channels{"Red", "Green", "Blue", "Infrared", "White"};
        // No two channels share an offset or a gain, so a value read from or written to the wrong
        // channel cannot match by chance.
        const QList<double> offsets{0.05, 0.06, 0.07, 0.08, 0.09};
        const QList<double> gains{1.1, 1.2, 1.3, 1.4, 1.6};
        for (int i = 0; i < channels.size(); ++i) {
            m_camera->setString("BrightnessContrastChannelSelector", channels[i]);
            m_camera->setValue("BrightnessContrastOffset", offsets[i]);
            m_camera->setValue("BrightnessContrastGain", gains[i]);
        }
        // For all three rows tested the selector rests on a different channel, so a page that
        // writes without selecting would change Green and fail below.
        m_camera->setString("BrightnessContrastChannelSelector", "Green");
        m_camera->setString("PixelFormat", format);
        LoadedPage loaded(INTENSITY_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        const int index = channels.indexOf(channel);
        auto* bright = child<QDoubleSpinBox>(page, "dsb_bright" + row);
        auto* contrast = child<QDoubleSpinBox>(page, "dsb_contrast" + row);
        // QCOMPARE allows doubles a small relative error, so a product such as 0.07 * 100.0 need
        // not be exactly 7.
        QCOMPARE(bright->value(), offsets[index] * 100.0);
        QCOMPARE(contrast->value(), gains[index]);
        loaded.clear();
        bright->selectAll();
        QTest::keyClicks(bright, "12");
        contrast->selectAll();
        QTest::keyClicks(contrast, "2");
        const QStringList writes = loaded.writes();
        for (int i = 0; i < writes.size(); ++i) {
            if (!writes[i].startsWith("BrightnessContrastOffset=") && !writes[i].startsWith("BrightnessContrastGain="))
                continue;
            // The write must directly follow the selection of its own channel. An offset or gain
            // write at the head of the list has relied on whatever was selected before and fails
            // too.
            QVERIFY2(i > 0 && writes[i - 1] == "BrightnessContrastChannelSelector=" + channel,
                     qPrintable(writes.join(',')));
        }
        QCOMPARE(m_camera->getString("BrightnessContrastChannelSelector"), QStringLiteral("Green"));
        for (int i = 0; i < channels.size(); ++i) {
            m_camera->setString("BrightnessContrastChannelSelector", channels[i]);
            // All five channels are read back: the edited one holds 0.12, typed as 12 percent, and
            // the contrast 2.0, which is stored as typed, while the other four keep their starting
            // values.
            QCOMPARE(m_camera->getValueAsDouble("BrightnessContrastOffset"), i == index ? 0.12 : offsets[i]);
            QCOMPARE(m_camera->getValueAsDouble("BrightnessContrastGain"), i == index ? 2.0 : gains[i]);
        }
        QCOMPARE(loaded.logs(), QStringList());
    }

    // The actions are words that the test below carries out in order. The writes are those
    // recorded since the last clear, without the selector writes, and the mode is the radio button
    // checked at the end.
    void IntensityPageGammaWrites_data() {
        QTest::addColumn<bool>("lutOn");
        QTest::addColumn<double>("gamma");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("mode");
        // Switching off writes two things: the table's enable flag and an exponent of 1.
        QTest::newRow("off while on") << true << 2.0 << QStringList{"uncheck"}
                                      << QStringList{"LUTEnable=false", "Gamma=1"} << "custom";
        // The table is switched off past the page first, so the enable flag already has the wanted
        // value and only the exponent is written.
        QTest::newRow("off while the table is off already")
            << true << 2.0 << QStringList{"lutOffBehind", "uncheck"} << QStringList{"Gamma=1"} << "custom";
        // The first uncheck leaves the exponent at 1 and its writes are cleared. Checking again
        // then has to write 0.1, the exponent that stands for the sRGB mode, along with the enable
        // flag.
        QTest::newRow("sRGB on") << true << 0.1 << QStringList{"uncheck", "clear", "check"}
                                 << QStringList{"LUTEnable=true", "Gamma=0.1"} << "sRGB";
        QTest::newRow("sRGB on while the table is on already")
            << true << 0.1 << QStringList{"uncheck", "lutOnBehind", "clear", "check"} << QStringList{"Gamma=0.1"}
            << "sRGB";
        // In custom mode switching on writes the flag alone; no exponent is written for it.
        QTest::newRow("custom on") << true << 2.0 << QStringList{"uncheck", "clear", "check"}
                                   << QStringList{"LUTEnable=true"} << "custom";
        // Changing from sRGB to custom is only a choice on the page and reaches the camera with no
        // write at all.
        QTest::newRow("choosing custom") << true << 0.1 << QStringList{"custom"} << QStringList{} << "custom";
        // The exponent is matched with some tolerance, so a camera that reports 0.104 for 0.1
        // still shows as sRGB.
        QTest::newRow("0.104 shows as sRGB") << true << 0.104 << QStringList{} << QStringList{} << "sRGB";
        // The table is off when the page loads, so neither radio button is checked, and switching
        // on does not pick one.
        QTest::newRow("on with no mode yet")
            << false << 2.0 << QStringList{"check"} << QStringList{"LUTEnable=true"} << "none";
    }
    void IntensityPageGammaWrites() {
        QFETCH(bool, lutOn);
        QFETCH(double, gamma);
        QFETCH(QStringList, actions);
        QFETCH(QStringList, writes);
        QFETCH(QString, mode);
        setGammaTable(lutOn, gamma);
        LoadedPage loaded(INTENSITY_PLUGIN, *m_cameras);
        QWidget* page = loaded.page(kGroup);
        QCOMPARE(child<QCheckBox>(page, intensity::kGammaBox)->isChecked(), lutOn);
        QCOMPARE(lutSelector(), QStringLiteral("DarkSignalNonUniformityLUT1"));
        loaded.host.pageTabs()->show();
        auto* srgb = child<QRadioButton>(page, intensity::kSrgbButton);
        auto* custom = child<QRadioButton>(page, intensity::kCustomButton);
        // The mode appears with a refresh, and only for a table that is on; with the table off
        // there is nothing to wait for.
        if (lutOn) QTRY_VERIFY_WITH_TIMEOUT(srgb->isChecked() || custom->isChecked(), 10000);
        loaded.clear();
        for (const QString& action : actions) {
            if (action == "uncheck") child<QCheckBox>(page, intensity::kGammaBox)->setChecked(false);
            if (action == "check") child<QCheckBox>(page, intensity::kGammaBox)->setChecked(true);
            if (action == "custom") custom->click();
            if (action == "lutOffBehind") setGammaTable(false, gamma);
            if (action == "lutOnBehind") setGammaTable(true, gamma);
            if (action == "clear") loaded.clear();
            // Checked after every action, not just at the end, so a selector left on the gamma
            // table cannot be hidden by a later step that puts it back.
            QCOMPARE(lutSelector(), QStringLiteral("DarkSignalNonUniformityLUT1"));
        }
        QStringList written = loaded.writes();
        // How often the page selects the table is not part of the expectation, and the selector's
        // value was checked above.
        written.removeIf([](const QString& write) { return write.startsWith("LUTSelector="); });
        QCOMPARE(written, writes);
        QCOMPARE(QString(srgb->isChecked() ? "sRGB" : custom->isChecked() ? "custom" : "none"), mode);
        // The list matches whole entries, so "Gamma=0.1" does not count here. After a reset to 1
        // the value box has to follow.
        if (written.contains("Gamma=1")) QCOMPARE(child<QDoubleSpinBox>(page, intensity::kGammaValue)->text(), "1.00");
    }

    void IntensityPageScreenshots() {
        // RGBa8 pictures the four colour rows and Mono8 the single mono row.
        for (const auto& [format, name] : {std::pair{"RGBa8", "2_0_lyndhollow"}, {"Mono8", "2_0_lyndhollow-mono"}}) {
            m_camera->setString("PixelFormat", format);
            setGammaTable(true, 0.1);
            LoadedPage loaded(INTENSITY_PLUGIN, *m_cameras);
            QTabWidget* tabs = loaded.host.pageTabs();
            // A fixed size keeps the pictures comparable between runs.
            tabs->resize(840, 900);
            tabs->show();
            QWidget* page = loaded.page(kGroup);
            QTRY_VERIFY_WITH_TIMEOUT(child<QRadioButton>(page, intensity::kSrgbButton)->isChecked(), 10000);
            // The two diagrams come with the first refresh and show once the event loop has run.
            QTRY_VERIFY_WITH_TIMEOUT(diagramsShown(page), 10000);
            QVERIFY(!brindle::qttest::saveScreenshot(tabs, "pages", name).isEmpty());
        }
    }

private:
    // Changes the gamma table without the page taking part. The selector is put back afterwards,
    // so the selector checks in the tests still see the table that was chosen before.
    void setGammaTable(bool on, double gamma) {
        const QString saved = lutSelector();
        m_camera->setString("LUTSelector", "Gamma");
        m_camera->setValue("LUTEnable", on ? 1 : 0);
        m_camera->setValue("Gamma", gamma);
        m_camera->setString("LUTSelector", saved);
    }
    QString lutSelector() { return m_camera->getString("LUTSelector"); }

    std::unique_ptr<PageCameras> m_cameras;
    // Declared after the cameras and so destroyed before them, even when cleanupTestCase has not
    // run.
    std::unique_ptr<FeatureManager> m_camera;
};

QTEST_MAIN(IntensityPageTest)
#include "intensity_page_test.moc"
