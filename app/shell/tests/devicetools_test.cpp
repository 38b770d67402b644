// The main window's device tools over the real camera interface library and copies of the
// test producer (fixture: DeviceToolsTest.h). This source: the per-test set-up, maintenance
// mode and main; the device description in devicetools_description_test.cpp, the filter-driver
// boxes, the cameras' error texts and the register editor in devicetools_cameras_test.cpp,
// Options and the system report in devicetools_options_test.cpp.
#include <cstdint>

#include <QAction>
#include <QByteArray>
#include <QFile>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

#include <dialogs/PasswordDialog.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "DeviceToolsTest.h"
#include "model/qt/ConfigData.h"

using brindle::qttest::child;
using brindle::qttest::ModalResponder;
using devicetoolstest::boxes;
using devicetoolstest::kWaitMs;
using devicetoolstest::ToolWindow;
using plugintest::Producer;

namespace {

constexpr std::uint64_t kMaintenance = 0xA3E4;
constexpr std::uint64_t kMaintenanceLastWrite = 0xA3E8;
constexpr std::uint32_t kUntouched = 0x5EA1ED;

std::uint32_t reg(const Producer& producer, std::uint64_t address, std::uint32_t camera = 0) {
    std::uint32_t value = 0;
    producer.control().reg_get(camera, address, &value);
    return value;
}

// Answers the password prompt with `typed` (accepted) or cancels it, noting whether the
// field was empty when the prompt showed.
void answerPassword(ModalResponder& responder, const QString& typed, bool accept, QStringList& fieldAtShow) {
    responder.setHandler([typed, accept, &fieldAtShow](QWidget* modal) {
        auto* prompt = qobject_cast<PasswordDialog*>(modal);
        if (prompt == nullptr) return false;
        auto* field = child<QLineEdit>(prompt, "maintenancePW_lineEdit");
        fieldAtShow << field->text();
        field->setText(typed);
        if (accept)
            prompt->accept();
        else
            prompt->reject();
        return true;
    });
}

}  // namespace

void DeviceToolsTest::initTestCase() { brindle::qttest::failOnConnectWarnings(); }

void DeviceToolsTest::init() { QFile::remove(ConfigData::getIniFilePath()); }

void DeviceToolsTest::cleanup() { qunsetenv("MOCKPRODUCER_CONFIG"); }

// ---- maintenance mode ----

void DeviceToolsTest::maintenancePassword_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("boxTitle");  // empty: no box
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("logLine");        // a message-log line the case writes, or empty
    QTest::addColumn<std::uint32_t>("written");  // what reached 0xA3E4 (kUntouched: nothing)
    QTest::addColumn<std::uint32_t>("mode");
    QTest::addColumn<QString>("entry");

    const QString formatText = "Wrong format of Maintenance Mode Password!. Passwort has to be hexadecimal!";
    QTest::newRow("empty") << "" << true << "Error"
                           << "Password is empty. Failed to enable Device Maintenance Mode!"
                           << "Password is empty. Failed to enable Device Maintenance Mode!" << kUntouched << 0u
                           << "Enable Maintenance Mode";
    QTest::newRow("not hexadecimal") << "C0FFEG" << true << "Wrong format of Password!"
                                     << "Passwort has to be hexadecimal!" << formatText << kUntouched << 0u
                                     << "Enable Maintenance Mode";
    QTest::newRow("blank inside") << "C0 FFEE" << true << "Wrong format of Password!"
                                  << "Passwort has to be hexadecimal!" << formatText << kUntouched << 0u
                                  << "Enable Maintenance Mode";
    // Nine digits whose low 32 bits are the password: cut to 32 bits they would open it.
    QTest::newRow("too long") << "100C0FFEE" << true << "Wrong format of Password!"
                              << "Passwort has to be hexadecimal!" << formatText << kUntouched << 0u
                              << "Enable Maintenance Mode";
    QTest::newRow("wrong") << "BAD" << true << "Error"
                           << "Unable to enable Device Maintenance Mode. Incorrect password"
                           << "" << 0xBADu << 0u << "Enable Maintenance Mode";
    QTest::newRow("right") << "c0ffee" << true << "Information"
                           << "Maintenance mode is Enabled!"
                           << "" << 0xC0FFEEu << 1u << "Disable Maintenance Mode";
    QTest::newRow("right with leading zeros") << "00C0FFEE" << true << "Information"
                                              << "Maintenance mode is Enabled!"
                                              << "" << 0xC0FFEEu << 1u << "Disable Maintenance Mode";
    QTest::newRow("right, big-endian camera") << "C0FFEE" << true << "Information"
                                              << "Maintenance mode is Enabled!"
                                              << "" << 0xC0FFEEu << 1u << "Disable Maintenance Mode";
    QTest::newRow("cancelled") << "C0FFEE" << false << ""
                               << ""
                               << "" << kUntouched << 0u << "Enable Maintenance Mode";
}

// What the typed text does to the camera's register, the box it shows and the entry's
// text; the typed text reaches neither the log nor the message pane, and the prompt's
// field is empty each time it shows.
void DeviceToolsTest::maintenancePassword() {
    QFETCH(QString, typed);
    QFETCH(bool, accept);
    QFETCH(QString, boxTitle);
    QFETCH(QString, boxText);
    QFETCH(QString, logLine);
    QFETCH(std::uint32_t, written);
    QFETCH(std::uint32_t, mode);
    QFETCH(QString, entry);

    ToolWindow tools;
    const QByteArray endian = QByteArray(QTest::currentDataTag()).contains("big-endian") ? "big" : "little";
    Producer producer("devices=1;maintpw=C0FFEE;endian=" + endian);
    Marlo::IDevice* camera = tools.open(producer, 0);
    QVERIFY(camera != nullptr);
    producer.control().reg_set(0, kMaintenanceLastWrite, kUntouched);
    QTRY_COMPARE_WITH_TIMEOUT(tools.maintenanceText(), QString("Enable Maintenance Mode"), kWaitMs);
    const plugintest::ScopedLogCapture log;

    ModalResponder responder;
    QStringList fieldAtShow;
    answerPassword(responder, typed, accept, fieldAtShow);
    tools.window.enableDisableMaintenanceMode(camera);
    const auto shown = boxes(responder);
    if (boxTitle.isEmpty()) {
        QCOMPARE(shown.size(), 0);
    } else {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].title, boxTitle);
        QCOMPARE(shown[0].text, boxText);
    }
    QCOMPARE(fieldAtShow, QStringList{""});
    QCOMPARE(reg(producer, kMaintenanceLastWrite), written);
    QCOMPARE(reg(producer, kMaintenance), mode);
    QCOMPARE(tools.maintenanceText(), entry);
    if (mode == 0) {
        // The prompt shows again with an empty field.
        tools.window.enableDisableMaintenanceMode(camera);
        QCOMPARE(fieldAtShow, (QStringList{"", ""}));
        QCOMPARE(reg(producer, kMaintenance), 0u);
    }

    const QStringList lines = tools.logLines();
    if (!logLine.isEmpty()) QVERIFY2(lines.filter(logLine).size() >= 1, qPrintable(lines.join('\n')));
    if (!typed.isEmpty()) {
        QVERIFY2(log->matching(typed).isEmpty(), qPrintable(log->matching(typed).join('\n')));
        QVERIFY(lines.filter(typed, Qt::CaseInsensitive).isEmpty());
    }
}

void DeviceToolsTest::maintenanceDisable_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("writeRefused");
    QTest::addColumn<std::uint32_t>("after");
    QTest::addColumn<bool>("reported");
    QTest::newRow("camera switches off") << QByteArray("maintpw=C0FFEE") << false << 0u << true;
    QTest::newRow("camera stays on") << QByteArray("") << false << 1u << false;
    QTest::newRow("write refused") << QByteArray("maintpw=C0FFEE") << true << 1u << false;
}

// With the mode on, the action writes 1 without asking for a password and reports
// only when the camera then reads 0.
void DeviceToolsTest::maintenanceDisable() {
    QFETCH(QByteArray, config);
    QFETCH(bool, writeRefused);
    QFETCH(std::uint32_t, after);
    QFETCH(bool, reported);

    ToolWindow tools;
    Producer producer("devices=1;" + config);
    Marlo::IDevice* camera = tools.open(producer, 0);
    QVERIFY(camera != nullptr);
    producer.control().reg_set(0, kMaintenance, 1);
    tools.window.initEnableMaintenanceModeEntry(camera, true);
    QCOMPARE(tools.maintenanceText(), QString("Disable Maintenance Mode"));
    if (writeRefused) producer.control().fail_writes(0, kMaintenance, 1, 0);

    ModalResponder responder;
    QStringList fieldAtShow;
    answerPassword(responder, "C0FFEE", true, fieldAtShow);
    tools.window.enableDisableMaintenanceMode(camera);
    QCOMPARE(fieldAtShow.size(), 0);
    QCOMPARE(reg(producer, kMaintenance), after);
    const auto shown = boxes(responder);
    QCOMPARE(shown.size(), reported ? 1 : 0);
    if (reported) {
        QCOMPARE(shown[0].title, QString("Information"));
        QCOMPARE(shown[0].text, QString("Maintenance mode is disabled!"));
    }
    QCOMPARE(tools.maintenanceText(),
             reported ? QString("Enable Maintenance Mode") : QString("Disable Maintenance Mode"));
}

// The entry shows the register of a camera that opens, and offers to enable once none is open.
void DeviceToolsTest::maintenanceEntryFollowsTheRegister() {
    ToolWindow tools;
    Producer producer("devices=2;maintpw=C0FFEE");
    producer.control().reg_set(1, kMaintenance, 1);
    QVERIFY(tools.open(producer, 0, 0) != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(tools.maintenanceText(), QString("Enable Maintenance Mode"), kWaitMs);
    QVERIFY(tools.open(producer, 1, 1) != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(tools.maintenanceText(), QString("Disable Maintenance Mode"), kWaitMs);
    // A register the library cannot read leaves the entry as it is.
    producer.control().fail_reads(1, kMaintenance, 1, 0);
    tools.window.initEnableMaintenanceModeEntry(tools.window.deviceTable().getDevice(1), true);
    QCOMPARE(tools.maintenanceText(), QString("Disable Maintenance Mode"));
    tools.window.performDisconnect();
    QTRY_COMPARE_WITH_TIMEOUT(tools.maintenanceText(), QString("Enable Maintenance Mode"), kWaitMs);
}

// The entry reads the camera whose open state changed (a reset reopens one camera while
// another is selected), not the selected one.
void DeviceToolsTest::maintenanceEntryReadsTheChangedCamera() {
    ToolWindow tools;
    Producer producer("devices=2;maintpw=C0FFEE");
    producer.control().reg_set(1, kMaintenance, 1);
    Marlo::IDevice* first = tools.open(producer, 0, 0);
    Marlo::IDevice* second = tools.open(producer, 1, 1);
    QVERIFY(first != nullptr && second != nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(tools.maintenanceText(), QString("Disable Maintenance Mode"), kWaitMs);
    const struct {
        Marlo::IDevice* selected;
        Marlo::IDevice* changed;
        const char* text;
    } cases[] = {{second, first, "Enable Maintenance Mode"}, {first, second, "Disable Maintenance Mode"}};
    for (const auto& c : cases) {
        tools.window.deviceTable().selectDeviceByHandle(c.selected->VYX::Camera::nativeHandle());
        QCOMPARE(tools.window.deviceTable().getSelectedDevice(), c.selected);
        emit c.changed->onOpenStateChange(true);
        QTRY_COMPARE_WITH_TIMEOUT(tools.maintenanceText(), QString(c.text), kWaitMs);
    }
}

QTEST_MAIN(DeviceToolsTest)
