// Pictures of the options dialog and the system report with two test-producer cameras,
// on a real X server.
#include <QCheckBox>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "PluginTestSupport.h"
#include "model/qt/ConfigData.h"
#include "panels/SystemInformation.h"
#include "shell/MarloMainWindow.h"
#include "shell/Options.h"

using brindle::qttest::child;

namespace {

constexpr int kWaitMs = 20000;

}  // namespace

class DeviceToolsScreensTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }
    void optionsAndSystemReport();
};

void DeviceToolsScreensTest::optionsAndSystemReport() {
    QFile::remove(ConfigData::getIniFilePath());
    MarloMainWindow window;
    window.show();
    plugintest::Producer producer("devices=2;firmware=2.9.9+3.0.1");
    QVERIFY(window.openDevice(0, producer.devices.at(0), 4, 1000) != nullptr);
    QVERIFY(window.openDevice(1, producer.devices.at(1), 4, 1000) != nullptr);

    window.openOptionsDialog();
    Options* options = window.optionsDialog();
    QVERIFY(options != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(options, kWaitMs));
    QCOMPARE(options->tabs()->count(), 3);
    QVERIFY(!brindle::qttest::saveScreenshot(options, "tallowmere", "options_basic").isEmpty());
    options->tabs()->setCurrentIndex(1);
    QVERIFY(!brindle::qttest::saveScreenshot(options, "tallowmere", "options_camera").isEmpty());
    options->close();

    brindle::qttest::ModalResponder responder;
    QString saved;
    QString ending;
    responder.setHandler([&](QWidget* modal) {
        auto* report = qobject_cast<SystemInformation*>(modal);
        if (report == nullptr || !report->isVisible()) return false;
        QTest::qWait(50);
        saved = brindle::qttest::saveScreenshot(report, "tallowmere", "system_report");
        // The end of the report holds the cameras' firmware sections.
        auto* text = child<QTextEdit>(report, "te_SystemInfo");
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
        QTest::qWait(50);
        ending = brindle::qttest::saveScreenshot(report, "tallowmere", "system_report_firmware");
        report->reject();
        return true;
    });
    window.displaySystemInformationDialog();
    QVERIFY(!saved.isEmpty());
    QVERIFY(!ending.isEmpty());
}

QTEST_MAIN(DeviceToolsScreensTest)
#include "devicetools_screens_test.moc"
