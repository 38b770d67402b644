// Pictures of the options dialog and the system report with two test-producer cameras,
// on a real X server, and what they are for: a page per camera, each camera's firmware.
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "PluginTestSupport.h"
#include "model/qt/ConfigData.h"
#include "dialogs/SystemInformation.h"
#include "shell/MarloMainWindow.h"
#include "dialogs/Options.h"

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
    // The basic page, then one page per camera in the order they opened, named after it and
    // showing that camera's heartbeat time-out.
    QCOMPARE(options->tabs()->count(), 3);
    QVERIFY(!brindle::qttest::saveScreenshot(options, "tallowmere", "options_basic").isEmpty());
    for (int i = 0; i < 2; ++i) {
        const vyxDeviceInfo& device = producer.devices.at(std::size_t(i));
        QCOMPARE(options->tabs()->tabText(1 + i), QString::fromUtf8(device.deviceID));
        auto* heartbeat = child<QLineEdit>(options->tabs()->widget(1 + i), "cc_heartbeat_rateEdit");
        QCOMPARE(heartbeat->text(), QString("3000"));
    }
    options->tabs()->setCurrentIndex(1);
    QVERIFY(!brindle::qttest::saveScreenshot(options, "tallowmere", "options_camera").isEmpty());
    options->close();

    brindle::qttest::ModalResponder responder;
    QString saved;
    QString ending;
    QString report;
    QString lastLineInView;
    responder.setHandler([&](QWidget* modal) {
        auto* dialog = qobject_cast<SystemInformation*>(modal);
        if (dialog == nullptr || !dialog->isVisible()) return false;
        // Its layouts settle before the picture is taken.
        QCoreApplication::sendPostedEvents();
        saved = brindle::qttest::saveScreenshot(dialog, "tallowmere", "system_report");
        // The end of the report holds the cameras' firmware sections.
        auto* text = child<QTextEdit>(dialog, "te_SystemInfo");
        report = text->toPlainText();
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
        QCoreApplication::sendPostedEvents();
        ending = brindle::qttest::saveScreenshot(dialog, "tallowmere", "system_report_firmware");
        const QPoint bottom(4, text->viewport()->height() - 4);
        QTextBlock block = text->cursorForPosition(bottom).block();
        while (block.isValid() && block.text().trimmed().isEmpty()) block = block.previous();
        lastLineInView = block.text();
        dialog->reject();
        return true;
    });
    window.displaySystemInformationDialog();
    QVERIFY(!saved.isEmpty());
    QVERIFY(!ending.isEmpty());

    // One firmware section per camera, in device-id order, each with that camera's own values.
    QStringList firmware;
    QStringList serials;
    const QRegularExpression section(
        "Device ID: \\d+ Firmware Info:\n(?:\t.*\n)*?\tDevice Firmware Version: (.*)\n"
        "(?:\t.*\n)*?\tDevice Serial Number: (.*)\n");
    for (auto it = section.globalMatch(report); it.hasNext();) {
        const auto match = it.next();
        firmware << match.captured(1);
        serials << match.captured(2);
    }
    QCOMPARE(firmware, QStringList({"2.9.9", "3.0.1"}));
    QCOMPARE(serials, QStringList({QString::fromUtf8(producer.devices.at(0).serialNumber),
                                   QString::fromUtf8(producer.devices.at(1).serialNumber)}));
    // The second picture shows the report's end: the last camera's section.
    QVERIFY(report.trimmed().endsWith(lastLineInView.trimmed()));
    QVERIFY2(lastLineInView.contains("Device Package Consistency: Yes"), qPrintable(lastLineInView));
}

QTEST_MAIN(DeviceToolsScreensTest)
#include "devicetools_screens_test.moc"
