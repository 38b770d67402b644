// Every page plug-in file loaded with QPluginLoader over the page camera with the page's
// own features taken away: the camera gets no page and no empty group tab, and a missing
// feature never becomes a message box. With everything there each page is added.
#include <memory>

#include <QDir>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "plugin_base/PageExtensionRow.h"
#include "plugin_testing/LoadedPage.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/PageRefresh.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;

namespace {

// The folder comes from the build as a macro, and names are given without their suffix.
QString pluginFile(const QString& name) {
    return QDir(QStringLiteral(PAGE_PLUGIN_FOLDER)).filePath(name + QStringLiteral(".so"));
}

// The list is captured by value because the returned function outlives this call. Each turn hands
// the whole feature vector to one drop and takes back the result: for OffsetX and WidthMax, first
// the vector without OffsetX, then without both. An empty list changes nothing.
LoadedPage::Adjust dropAll(const QStringList& names) {
    return [names](LoadedPage::Features features) {
        for (const QString& name : names) features = LoadedPage::drop(name.toStdString())(std::move(features));
        return features;
    };
}

// The calls that would have put a modal box in front of the user.
int notifications(const LoadedPage& page) { return int(page.host.callsOf(QStringLiteral("sendNotification")).size()); }

}  // namespace

// One set of cameras serves all cases. What differs per case is the list of features withheld
// while a page is loaded, so a case can compare the page with the values of the camera model.
class PagesFitCameraTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        // In the supported range, so the serial-number gate passes and the features decide.
        m_cameras->modelManager(0).setString("DeviceSerialNumber", "40001");
    }
    void cleanupTestCase() { m_cameras.reset(); }

    // Each row names a plug-in file, the group its page belongs to and the features to withhold.
    // The first digit of the file name goes with the group: 0 acquisition, 1 calibration, 2
    // pixels, 3 special functions. A longer list is needed where a single remaining feature could
    // still justify the page.
    void aPageWithoutItsFeaturesIsNotAdded_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QStringList>("missing");  // the page's own features; shared ones stay
        const QString acquisition = PageExtensionRow::kAcquisitionControl;
        const QString calibration = PageExtensionRow::kCameraImageCalibration;
        const QString pixels = PageExtensionRow::kPixelProcessing;
        const QString special = PageExtensionRow::kSpecialFunctions;
        // The list reaches beyond size and format to trigger and colour features. Dropping only a
        // few of them is not enough: imageFormatWithoutOffset takes away up to five and still gets
        // its page.
        QTest::newRow("image format") << "0_0_ashcombe" << acquisition
                                      << QStringList{"PixelFormat",
                                                     "TimeDelayIntegration",
                                                     "BinningHorizontal",
                                                     "ZuzaroWidth",
                                                     "DecimationHorizontalFloat",
                                                     "OffsetX",
                                                     "TriggerDelayLines",
                                                     "Width",
                                                     "WidthMax",
                                                     "Height",
                                                     "TriggerMode",
                                                     "TriggerSelector",
                                                     "PixelColorFilter",
                                                     "ColorTransformationEnable"};
        // A single name is enough here: without the exposure time there is no page, whatever else
        // the camera offers.
        QTest::newRow("exposure") << "0_1_brantholm" << acquisition << QStringList{"ExposureTime"};
        QTest::newRow("scan environment")
            << "0_2_wrenhallow" << acquisition << QStringList{"ImageCalibrationScanDirection", "ScanDirectionSource"};
        // Height and the master/slave mode stay: they alone make no trigger page.
        QTest::newRow("frame trigger") << "0_3_ambersill" << acquisition
                                       << QStringList{"TriggerSelector",
                                                      "TriggerSource",
                                                      "TriggerMode",
                                                      "TriggerActivation",
                                                      "TriggerDelayLines",
                                                      "FrameActiveExtendLines",
                                                      "TriggerSignalDetectionMode",
                                                      "AcquisitionBurstFrameCount",
                                                      "LineFormat"};
        // This row and the next use the same file and take away one selector each. The page needs
        // both, so the absence of either must keep it out.
        QTest::newRow("line trigger, no trigger") << "0_4_corriebank" << acquisition << QStringList{"TriggerSelector"};
        QTest::newRow("line trigger, no lines") << "0_4_corriebank" << acquisition << QStringList{"LineSelector"};
        QTest::newRow("test pattern") << "0_5_orrington" << acquisition << QStringList{"TestPattern"};
        QTest::newRow("user sets") << "0_6_halverly" << acquisition
                                   << QStringList{"LoadedUserSet", "UserSetSelector", "UserSetLoad", "UserSetSave",
                                                  "UserSetDescription"};
        QTest::newRow("sensitivity") << "1_1_tamsridge" << calibration << QStringList{"ZuzaroSensitivity"};
        // The automatic gain's region stays: geometry alone makes no gain page.
        QTest::newRow("gain") << "1_2_tessmoor" << calibration
                              << QStringList{"Gain",
                                             "GainAuto",
                                             "GainAutoStatus",
                                             "GainControlRegionTargetValue",
                                             "GainControlRegionCurrentValue",
                                             "GainAutoSyncModeEnable",
                                             "GainAutoStopControlEnable",
                                             "GainAutoStopFactor",
                                             "GainControlRegionVisible",
                                             "GainAutoAverageSamples"};
        QTest::newRow("DSNU/PRNU") << "1_3_quennock" << calibration
                                   << QStringList{"DarkSignalNonUniformitySelector",
                                                  "PhotoResponseNonUniformitySelector", "LUTDatasetNameReg",
                                                  "LUTEnable"};
        // The pixel format stays: every camera has one.
        QTest::newRow("intensity") << "2_0_lyndhollow" << pixels
                                   << QStringList{"BrightnessContrastEnable", "BrightnessContrastGain",
                                                  "BrightnessContrastOffset", "Gamma"};
        QTest::newRow("colour") << "2_1_quarrelby" << pixels
                                << QStringList{"ColorTransformationEnable", "ColorTransformationValue"};
        // The colour transformation features stay in this row, unlike in the one above. They are
        // not enough for a page when the camera has no colour filter feature.
        QTest::newRow("colour, no filter") << "2_1_quarrelby" << pixels << QStringList{"PixelColorFilter"};
        QTest::newRow("master/slave") << "3_0_mossgarth" << special
                                      << QStringList{"MasterSlaveMode", "MasterSlaveInterface",
                                                     "MasterSlaveInterfaceEnable", "MasterSlaveDelayLines"};
        QTest::newRow("flash controller") << "3_1_wrenfold" << special << QStringList{"LedFlashEnable"};
        QTest::newRow("info block") << "3_5_peltmoor" << special << QStringList{"InfoBlockMode"};
    }
    // Loads the same file twice, first with all features and then without the listed ones, so that
    // the second result can be put down to the missing features.
    void aPageWithoutItsFeaturesIsNotAdded() {
        QFETCH(QString, file);
        QFETCH(QString, group);
        QFETCH(QStringList, missing);
        {
            // Without this check a misspelt file or group would go unnoticed, because a plug-in
            // that never loads adds no page either. The block ends before the second load, so the
            // whole page and its host are gone by then.
            LoadedPage whole(pluginFile(file), *m_cameras);
            QVERIFY2(whole.added(), "the whole page camera gets the page");
            QVERIFY(whole.page(group) != nullptr);
        }
        LoadedPage page(pluginFile(file), *m_cameras, 0, dropAll(missing));
        QVERIFY(!page.added());
        // Looks for the group as well as the page, since a tab made before the features are
        // checked would stay behind empty.
        QVERIFY2(page.host.group(group) == nullptr, "an empty group tab was made");
        QCOMPARE(notifications(page), 0);
        // Missing features are a normal case for these plug-ins, so neither errors nor warnings
        // may be logged. Information lines are not checked here.
        QVERIFY2(page.logs(PlugInHostLogError).isEmpty(), qPrintable(page.logs(PlugInHostLogError).join('|')));
        QVERIFY2(page.logs(PlugInHostLogWarning).isEmpty(), qPrintable(page.logs(PlugInHostLogWarning).join('|')));
    }

    // The emulated camera's image format: size and pixel format, no offset and no maximum
    // width. Its width and height are shown with the camera's values, and the diagram too.
    void imageFormatWithoutOffset() {
        // Only two features go, so unlike in the table above the page must still come, with just
        // the matching controls hidden.
        LoadedPage page(pluginFile("0_0_ashcombe"), *m_cameras, 0, dropAll({"OffsetX", "WidthMax"}));
        QVERIFY(page.added());
        QWidget* widget = page.page(PageExtensionRow::kAcquisitionControl);
        QVERIFY(widget != nullptr);
        QCOMPARE(notifications(page), 0);
        // isHidden() asks whether a widget itself was hidden. isVisible() would not do, as it also
        // depends on the parents and this case never shows the page.
        for (const char* name : {"sb_Width", "lbl_width", "sb_Height", "lbl_height", "offsetContainer", "roiSizeImage"})
            QVERIFY2(!brindle::qttest::child<QWidget>(widget, name)->isHidden(), name);
        // The box and its label are hidden one by one, while the offsetContainer checked above
        // stays.
        QVERIFY(brindle::qttest::child<QWidget>(widget, "sb_OffsetX")->isHidden());
        QVERIFY(brindle::qttest::child<QWidget>(widget, "lbl_offsetX")->isHidden());
        std::int64_t width = 0;
        m_cameras->modelManager(0).getInt("Width", &width);
        // The box's int is widened to the type of the camera's value, because QCOMPARE wants both
        // sides alike.
        QCOMPARE(std::int64_t(brindle::qttest::child<QSpinBox>(widget, "sb_Width")->value()), width);
        // Without triggers as well: the size refresh asks no trigger selector, so no error names it.
        LoadedPage bare(pluginFile("0_0_ashcombe"), *m_cameras, 0,
                        dropAll({"OffsetX", "WidthMax", "TriggerSelector", "TriggerMode", "TriggerDelayLines"}));
        QWidget* bareWidget = bare.page(PageExtensionRow::kAcquisitionControl);
        QVERIFY(bareWidget != nullptr);
        // Reports a change of a feature that this page was loaded without, which drives the
        // refresh into the branch that could ask for it.
        brindle::plugintest::refreshPage(bareWidget, {"TriggerSelector"});
        QVERIFY(!brindle::qttest::child<QWidget>(bareWidget, "sb_Height")->isHidden());
        // Keeps only the error lines that name the trigger selector, so an error about something
        // else does not decide this check.
        const QStringList triggerErrors = bare.logs(PlugInHostLogError).filter(QStringLiteral("TriggerSelector"));
        QVERIFY2(triggerErrors.isEmpty(), qPrintable(triggerErrors.join(QLatin1Char('|'))));
    }

    // A camera with brightness and contrast but no channel selector: one row for all
    // channels, the camera's own values in it, one log line and no box.
    void intensityWithoutChannelSelector() {
        // Brightness and contrast stay complete and only the selector goes, so the page must be
        // added and manage without it.
        LoadedPage page(pluginFile("2_0_lyndhollow"), *m_cameras, 0,
                        LoadedPage::drop("BrightnessContrastChannelSelector"));
        QVERIFY(page.added());
        QWidget* widget = page.page(PageExtensionRow::kPixelProcessing);
        QVERIFY(widget != nullptr);
        QCOMPARE(notifications(page), 0);
        QVERIFY2(page.logs(PlugInHostLogError).isEmpty(), qPrintable(page.logs(PlugInHostLogError).join('|')));
        QVERIFY2(page.logs(PlugInHostLogWarning).isEmpty(), qPrintable(page.logs(PlugInHostLogWarning).join('|')));
        // Exactly one information line is expected for the whole load: none would leave the
        // missing selector unreported, and more would repeat it.
        QCOMPARE(page.logs(PlugInHostLogInfo).size(), 1);
        // Walks all cells of this grid and wants each widget in it hidden. Empty cells and cells
        // without a widget are skipped, and a widget spanning several cells is simply checked
        // again.
        auto* grid = brindle::qttest::child<QGridLayout>(widget, "gridLayout");
        for (int row = 0; row < grid->rowCount(); ++row)
            for (int column = 0; column < grid->columnCount(); ++column)
                if (QLayoutItem* cell = grid->itemAtPosition(row, column); cell && cell->widget())
                    QVERIFY2(cell->widget()->isHidden(), qPrintable(cell->widget()->objectName()));
        auto* contrast = brindle::qttest::child<QDoubleSpinBox>(widget, "dsb_contrast");
        // This box has to be visible while all widgets in the grid's cells are hidden, so it
        // cannot sit directly in that grid.
        QVERIFY(!contrast->isHidden());
        double gain = 0;
        m_cameras->modelManager(0).getFloat("BrightnessContrastGain", &gain);
        // The contrast box shows the gain feature. A spin box rounds to its decimals, so a camera
        // value with more digits than the box displays would fail here.
        QCOMPARE(contrast->value(), gain);
        // A refresh stays quiet as well.
        page.host.clearCalls();
        brindle::plugintest::refreshPage(
            widget, {"BrightnessContrastGain", "BrightnessContrastOffset", "PixelFormat", "BrightnessContrastEnable"});
        QCOMPARE(notifications(page), 0);
    }

private:
    // Made in initTestCase and released in cleanupTestCase, so the pages, which are locals of the
    // cases, are gone before it.
    std::unique_ptr<PageCameras> m_cameras;
};

// Supplies the QApplication that the pages need, as they are widgets.
QTEST_MAIN(PagesFitCameraTest)
#include "pages_fit_camera_test.moc"
