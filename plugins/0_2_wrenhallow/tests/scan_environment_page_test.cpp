// The scan environment page from the built 0_2_wrenhallow file, loaded with
// QPluginLoader and bound to the page camera: the enable rules of the direction
// buttons, their writes, and the group without the direction feature.
#include <memory>

#include <QComboBox>
#include <QGroupBox>
#include <QPluginLoader>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include <qttest/QtTestSupport.h>

#include "plugin_api/ViewerExtensionInterface.h"
#include "plugin_testing/FailingReads.h"
#include "plugin_testing/PageCameras.h"
#include "plugin_testing/PluginPage.h"

using brindle::plugintest::FailingReads;
using brindle::plugintest::PageCameras;
using brindle::plugintest::PluginPage;
using brindle::plugintest::RecordingFeature;
using brindle::plugintest::WriteLog;

namespace {

const QString kGroup = QStringLiteral("Acquisition Control");

}  // namespace

class ScanEnvironmentPageTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        m_cameras = std::make_unique<PageCameras>(1);
        m_cameras->modelManager(0).setString("DeviceSerialNumber", "41999-7");
        QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
        m_extension = qobject_cast<ViewerExtensionInterface*>(m_loader.instance());
        QVERIFY(m_extension);
    }
    void cleanupTestCase() { m_cameras.reset(); }

    void theSourceDecidesTheDirectionsOffered_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<bool>("backward");
        QTest::newRow("Internal") << "Line3" << "Internal" << true << true;
        QTest::newRow("Line3") << "Internal" << "Line3" << false << true;
        QTest::newRow("Encoder0") << "Internal" << "Encoder0" << true << false;
        // A source a later camera adds: the buttons stay as they were.
        QTest::newRow("unknown source") << "Line3" << "Line7" << false << true;
    }
    void theSourceDecidesTheDirectionsOffered() {
        QFETCH(QString, from);
        QFETCH(QString, source);
        QFETCH(bool, forward);
        QFETCH(bool, backward);
        auto& camera = m_cameras->modelManager(0);
        camera.setString("ImageCalibrationScanDirection", "Forward");
        camera.setString("ScanDirectionSource", "Internal");
        PluginPage page(m_extension, m_cameras->features(0), kGroup);
        QVERIFY(page.added());
        page.show(560, 340);
        auto* sources = page.child<QComboBox>("cb_scanDirectionSource");
        auto* forwardButton = page.child<QRadioButton>("rb_forward");
        auto* backwardButton = page.child<QRadioButton>("rb_backward");
        QTRY_VERIFY(forwardButton->isChecked());
        sources->addItem("Line7");
        sources->setCurrentText(from);
        page.clear();
        sources->setCurrentText(source);
        QCOMPARE(forwardButton->isEnabled(), forward);
        QCOMPARE(backwardButton->isEnabled(), backward);
        // The checked button keeps its check, disabled or not.
        QVERIFY(forwardButton->isChecked());
        QCOMPARE(page.writes(), QStringList{"ScanDirectionSource=" + source});
        QCOMPARE(page.logs(), QStringList());
        if (source == "Encoder0") {
            // The group fits: no scroll bar once the layout has run.
            auto* area = page.child<QScrollArea>("scrollArea");
            QTRY_VERIFY(!area->horizontalScrollBar()->isVisible() && !area->verticalScrollBar()->isVisible());
            brindle::qttest::saveScreenshot(page.host.pageTabs(), "pages", "0_2_wrenhallow");
        }
    }

    void onlyTheButtonThatBecomesCheckedWrites() {
        m_cameras->modelManager(0).setString("ImageCalibrationScanDirection", "Forward");
        m_cameras->modelManager(0).setString("ScanDirectionSource", "Internal");
        PluginPage page(m_extension, m_cameras->features(0), kGroup);
        page.show(560, 340);
        QTRY_VERIFY(page.child<QRadioButton>("rb_forward")->isChecked());
        page.clear();
        page.child<QRadioButton>("rb_backward")->click();
        QCOMPARE(page.writes(), QStringList{"ImageCalibrationScanDirection=Backward"});
        std::string direction;
        m_cameras->modelManager(0).getString("ImageCalibrationScanDirection", direction);
        QCOMPARE(direction, std::string("Backward"));
    }

    void theCamerasDirectionChecksItsButton() {
        m_cameras->modelManager(0).setString("ImageCalibrationScanDirection", "Forward");
        PluginPage page(m_extension, m_cameras->features(0), kGroup);
        page.show(560, 340);
        QTRY_VERIFY(page.child<QRadioButton>("rb_forward")->isChecked());
        page.clear();
        m_cameras->modelManager(0).setString("ImageCalibrationScanDirection", "Backward");
        QTRY_VERIFY(page.child<QRadioButton>("rb_backward")->isChecked());
        QVERIFY(!page.child<QRadioButton>("rb_forward")->isChecked());
        // Shown, not written back.
        QCOMPARE(page.writes(), QStringList());
    }

    void aSourceWriteThatFailsIsLoggedNotThrown() {
        m_cameras->modelManager(0).setString("ScanDirectionSource", "Internal");
        auto failing = std::make_shared<std::atomic<bool>>(false);
        PluginPage page(m_extension, m_cameras->features(0), kGroup,
                        [failing](const std::string& name, const std::shared_ptr<VYX::Feature>& camera,
                                  const std::shared_ptr<WriteLog>& log) -> std::shared_ptr<VYX::Feature> {
                            if (name == "ScanDirectionSource") return std::make_shared<FailingReads>(camera, log, failing);
                            return std::make_shared<RecordingFeature>(camera, log);
                        });
        *failing = true;
        page.clear();
        // The read-back of the write fails; the handler must not pass that on.
        page.child<QComboBox>("cb_scanDirectionSource")->setCurrentText("Line3");
        QCOMPARE(page.writes(), QStringList{"ScanDirectionSource=Line3"});
        QVERIFY(!page.child<QRadioButton>("rb_forward")->isEnabled());
        const QStringList logs = page.logs();
        QCOMPARE(logs.size(), 1);
        QVERIFY2(logs[0].startsWith("0:Error in setting the feature \"ScanDirectionSource\" with the value \"Line3\". "
                                    "Error: "),
                 qPrintable(logs[0]));
    }

    void withoutTheDirectionFeatureTheGroupIsHidden() {
        PluginPage page(m_extension, m_cameras->features(0), kGroup,
                        [](const std::string& name, const std::shared_ptr<VYX::Feature>& camera,
                           const std::shared_ptr<WriteLog>& log) -> std::shared_ptr<VYX::Feature> {
                            if (name == "ImageCalibrationScanDirection") return nullptr;
                            return std::make_shared<RecordingFeature>(camera, log);
                        });
        QVERIFY(page.added());
        QVERIFY(page.child<QGroupBox>("gb_ScanDirection")->isHidden());
    }

private:
    std::unique_ptr<PageCameras> m_cameras;
    QPluginLoader m_loader{QStringLiteral(SCAN_ENVIRONMENT_PLUGIN)};
    ViewerExtensionInterface* m_extension = nullptr;
};

QTEST_MAIN(ScanEnvironmentPageTest)
#include "scan_environment_page_test.moc"
