// The test pattern page from the built 0_5_orrington file, loaded with QPluginLoader
// and bound to the page camera: the enable state by the camera's pattern, the enable
// check, and the previews.
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPluginLoader>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "plugin_api/ViewerExtensionInterface.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/PluginPage.h"

using brindle::plugintest::PageCameras;
using brindle::plugintest::PluginPage;

namespace {

const QString kGroup = QStringLiteral("Acquisition Control");

// The picture as the page shows it; the plug-in registered its resources in this process.
QImage preview(const QString& resource) {
    const QPixmap picture(resource);
    return picture.isNull() ? QImage()
                            : picture.scaled(400, 160, Qt::KeepAspectRatio, Qt::FastTransformation).toImage();
}

QImage shown(const QLabel* label) {
    return label->pixmap().toImage();
}

}  // namespace

class TestPatternPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
        m_extension = qobject_cast<ViewerExtensionInterface*>(m_loader.instance());
        QVERIFY(m_extension);
    }
    void cleanupTestCase() { m_cameras.reset(); }

    void thePageFollowsTheCamerasPattern_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("picture");  // empty: none
        QTest::newRow("Off") << "Off" << false << "";
        QTest::newRow("known pattern") << "PinStripes" << true << ":/pinStripes.png";
        QTest::newRow("pattern without picture") << "DiagonalStripes" << true << "";
    }
    void thePageFollowsTheCamerasPattern() {
        QFETCH(QString, pattern);
        QFETCH(bool, on);
        QFETCH(QString, picture);
        // The opposite state first, so the page must move.
        m_cameras->modelManager(0).setString("TestPattern", on ? "Off" : "GreyVerticalRamp");
        PluginPage page(m_extension, m_cameras->features(0), kGroup);
        QVERIFY(page.added());
        page.show(520, 440);
        auto* enable = page.child<QCheckBox>("chk_testPatternEnable");
        QTRY_COMPARE(enable->isChecked(), !on);
        m_cameras->modelManager(0).setString("TestPattern", pattern.toStdString());
        QTRY_COMPARE(enable->isChecked(), on);
        QCOMPARE(page.child<QGroupBox>("gb_testPattern")->isEnabled(), on);
        auto* image = page.child<QLabel>("imgLabel");
        QTRY_COMPARE(page.child<QComboBox>("cb_testPattern")->currentText(), pattern);
        if (picture.isEmpty()) {
            QVERIFY(image->pixmap().isNull());
        } else {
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
        PluginPage page(m_extension, m_cameras->features(0), kGroup);
        page.show(520, 440);
        auto* enable = page.child<QCheckBox>("chk_testPatternEnable");
        auto* group = page.child<QGroupBox>("gb_testPattern");
        auto* image = page.child<QLabel>("imgLabel");
        QTRY_VERIFY(enable->isChecked());
        page.clear();
        enable->setChecked(false);
        QCOMPARE(page.writes(), QStringList{"TestPattern=Off"});
        QVERIFY(!group->isEnabled());
        QVERIFY(image->pixmap().isNull());
        page.clear();
        enable->setChecked(true);
        QCOMPARE(page.writes(), QStringList{"TestPattern=GreyHorizontalRamp"});
        QVERIFY(group->isEnabled());
        QVERIFY(!preview(":/horizontalRamp.png").isNull());
        QCOMPARE(shown(image), preview(":/horizontalRamp.png"));
    }

    void everyPatternShowsItsPicture_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("picture");
        QTest::newRow("GreyHorizontalRamp") << "GreyHorizontalRamp" << ":/horizontalRamp.png";
        QTest::newRow("GreyVerticalRamp") << "GreyVerticalRamp" << ":/verticalRamp.png";
        QTest::newRow("GreyHorizontalRampMoving") << "GreyHorizontalRampMoving" << ":/horizontalRampMoving.png";
        QTest::newRow("GreyVerticalRampMoving") << "GreyVerticalRampMoving" << ":/verticalRampMoving.png";
        QTest::newRow("ColorRamps") << "ColorRamps" << ":/colorRamps.png";
        QTest::newRow("TogglingPixels") << "TogglingPixels" << ":/togglingPixels.png";
        QTest::newRow("PinStripes") << "PinStripes" << ":/pinStripes.png";
    }
    void everyPatternShowsItsPicture() {
        QFETCH(QString, pattern);
        QFETCH(QString, picture);
        m_cameras->modelManager(0).setString("TestPattern", "Off");
        PluginPage page(m_extension, m_cameras->features(0), kGroup);
        page.show(520, 440);
        auto* combo = page.child<QComboBox>("cb_testPattern");
        QTRY_COMPARE(combo->currentText(), QStringLiteral("Off"));
        page.clear();
        // The operator's choice: the view writes, then the page shows the picture.
        combo->setCurrentText(pattern);
        QCOMPARE(page.writes(), QStringList{"TestPattern=" + pattern});
        const QImage expected = preview(picture);
        QVERIFY(!expected.isNull());
        QCOMPARE(expected.size(), QSize(400, 160));
        QCOMPARE(shown(page.child<QLabel>("imgLabel")), expected);
    }

private:
    std::unique_ptr<PageCameras> m_cameras;
    QPluginLoader m_loader{QStringLiteral(TEST_PATTERN_PLUGIN)};
    ViewerExtensionInterface* m_extension = nullptr;
};

QTEST_MAIN(TestPatternPageTest)
#include "test_pattern_page_test.moc"
