// The test pattern page from the built 0_5_orrington file, loaded with QPluginLoader
// and bound to the page camera: the enable state by the camera's pattern, the enable
// check, and the previews.
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "plugin_testing/PageCameras.h"
#include "plugin_testing/LoadedPage.h"

using brindle::plugintest::LoadedPage;
using brindle::plugintest::PageCameras;

namespace {

// Title of the tab group that holds the page. Each lookup of a control goes through it, so a wrong
// title makes childOf return null for every name.
const QString kGroup = QStringLiteral("Acquisition Control");

// The page's child of that name; null when it has none.
template <class T>
T* childOf(const LoadedPage& page, const QString& name) {
    QWidget* widget = page.page(kGroup);
    return widget ? widget->findChild<T*>(name) : nullptr;
}

void showPage(LoadedPage& page, int width, int height) {
    page.host.pageTabs()->resize(width, height);
    page.host.pageTabs()->show();
}

// The picture as the page shows it; the plug-in registered its resources in this process.
QImage preview(const QString& resource) {
    // Scaling a null pixmap makes Qt print a warning, so a resource that does not load returns an
    // empty image before the scaling.
    const QPixmap picture(resource);
    return picture.isNull() ? QImage()
                            : picture.scaled(400, 160, Qt::KeepAspectRatio, Qt::FastTransformation).toImage();
}

// Converted to an image because QCOMPARE can compare two images pixel by pixel.
QImage shown(const QLabel* label) { return label->pixmap().toImage(); }

}  // namespace

class TestPatternPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        // One camera serves all tests of this class, so its pattern survives from one test to the
        // next. Each test therefore sets TestPattern before it loads the page.
        m_cameras = std::make_unique<PageCameras>(1);
    }
    void cleanupTestCase() { m_cameras.reset(); }

    void thePageFollowsTheCamerasPattern_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("picture");  // empty: none
        QTest::newRow("Off") << "Off" << false << "";
        QTest::newRow("known pattern") << "PinStripes" << true << ":/pinStripes.png";
        // A pattern the page has no picture for still counts as on: the check box is set and the
        // list names it, but the label stays empty.
        QTest::newRow("pattern without picture") << "DiagonalStripes" << true << "";
    }
    void thePageFollowsTheCamerasPattern() {
        QFETCH(QString, pattern);
        QFETCH(bool, on);
        QFETCH(QString, picture);
        // The opposite state first, so the page must move.
        m_cameras->modelManager(0).setString("TestPattern", on ? "Off" : "GreyVerticalRamp");
        LoadedPage page(QStringLiteral(TEST_PATTERN_PLUGIN), *m_cameras);
        QVERIFY(page.added());
        showPage(page, 520, 440);
        auto* enable = childOf<QCheckBox>(page, "chk_testPatternEnable");
        // Waits until the page has taken over the starting pattern. In the "Off" row the camera
        // starts with GreyVerticalRamp, so the box must first be checked. Without this wait a box
        // that never moved could pass the next comparison.
        QTRY_COMPARE(enable->isChecked(), !on);
        m_cameras->modelManager(0).setString("TestPattern", pattern.toStdString());
        // The change starts at the camera, not at the page, so the test keeps the event loop
        // running until the box follows or the time runs out.
        QTRY_COMPARE(enable->isChecked(), on);
        QCOMPARE(childOf<QGroupBox>(page, "gb_testPattern")->isEnabled(), on);
        auto* image = childOf<QLabel>(page, "imgLabel");
        QTRY_COMPARE(childOf<QComboBox>(page, "cb_testPattern")->currentText(), pattern);
        if (picture.isEmpty()) {
            QVERIFY(image->pixmap().isNull());
        } else {
            // If the resource were missing, both sides of the next comparison could be null images
            // and compare equal.
            QVERIFY(!preview(picture).isNull());
            QCOMPARE(shown(image), preview(picture));
            // The layout gives the label the picture's height once it has run.
            QTRY_COMPARE(image->height(), 160);
            brindle::qttest::saveScreenshot(page.host.pageTabs(), "pages", "0_5_orrington");
        }
        QCOMPARE(page.logs(), QStringList());
    }

    void theEnableCheckStartsWithTheHorizontalRampAndStops() {
        m_cameras->modelManager(0).setString("TestPattern", "PinStripes");
        LoadedPage page(QStringLiteral(TEST_PATTERN_PLUGIN), *m_cameras);
        showPage(page, 520, 440);
        auto* enable = childOf<QCheckBox>(page, "chk_testPatternEnable");
        auto* group = childOf<QGroupBox>(page, "gb_testPattern");
        auto* image = childOf<QLabel>(page, "imgLabel");
        // setChecked signals only a real change. If the box were still unchecked here, switching
        // it off would do nothing and no write would follow.
        QTRY_VERIFY(enable->isChecked());
        // Drops what was recorded while loading, so that the comparison below holds just the write
        // caused by the check box.
        page.clear();
        enable->setChecked(false);
        // Compared without waiting: the write has to happen inside setChecked.
        QCOMPARE(page.writes(), QStringList{"TestPattern=Off"});
        QVERIFY(!group->isEnabled());
        QVERIFY(image->pixmap().isNull());
        page.clear();
        enable->setChecked(true);
        // The camera had PinStripes before it was switched off. Switching on again does not bring
        // that back but starts with the horizontal ramp.
        QCOMPARE(page.writes(), QStringList{"TestPattern=GreyHorizontalRamp"});
        QVERIFY(group->isEnabled());
        QVERIFY(!preview(":/horizontalRamp.png").isNull());
        QCOMPARE(shown(image), preview(":/horizontalRamp.png"));
    }

    void everyPatternShowsItsPicture_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("picture");
        QTest::newRow("GreyHorizontalRamp") << "GreyHorizontalRamp"
                                            << ":/horizontalRamp.png";
        QTest::newRow("GreyVerticalRamp") << "GreyVerticalRamp"
                                          << ":/verticalRamp.png";
        QTest::newRow("GreyHorizontalRampMoving") << "GreyHorizontalRampMoving"
                                                  << ":/horizontalRampMoving.png";
        QTest::newRow("GreyVerticalRampMoving") << "GreyVerticalRampMoving"
                                                << ":/verticalRampMoving.png";
        QTest::newRow("ColorRamps") << "ColorRamps"
                                    << ":/colorRamps.png";
        QTest::newRow("TogglingPixels") << "TogglingPixels"
                                        << ":/togglingPixels.png";
        QTest::newRow("PinStripes") << "PinStripes"
                                    << ":/pinStripes.png";
    }
    void everyPatternShowsItsPicture() {
        QFETCH(QString, pattern);
        QFETCH(QString, picture);
        m_cameras->modelManager(0).setString("TestPattern", "Off");
        LoadedPage page(QStringLiteral(TEST_PATTERN_PLUGIN), *m_cameras);
        showPage(page, 520, 440);
        auto* combo = childOf<QComboBox>(page, "cb_testPattern");
        // The list must have settled on the camera's "Off" first; an update arriving later could
        // otherwise replace the choice made below.
        QTRY_COMPARE(combo->currentText(), QStringLiteral("Off"));
        page.clear();
        // The operator's choice: the view writes, then the page shows the picture.
        combo->setCurrentText(pattern);
        // Exactly one write is expected. If the list lacked the pattern, a box that is not
        // editable would ignore the text and this list would be empty.
        QCOMPARE(page.writes(), QStringList{"TestPattern=" + pattern});
        const QImage expected = preview(picture);
        QVERIFY(!expected.isNull());
        // The aspect ratio is kept when scaling, so both sides are reached only by a picture of
        // about 5:2, as 400 / 160 = 2.5.
        QCOMPARE(expected.size(), QSize(400, 160));
        QCOMPARE(shown(childOf<QLabel>(page, "imgLabel")), expected);
    }

private:
    std::unique_ptr<PageCameras> m_cameras;
};

// The test class has Q_OBJECT inside a .cpp file, so its generated moc code must be included
// below, after the class.
QTEST_MAIN(TestPatternPageTest)
#include "test_pattern_page_test.moc"
