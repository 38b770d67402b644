// Per-camera tools of the window: the filter-driver boxes, the cameras' error texts in the
// message log and the register editor (fixture: DeviceToolsTest.h).
#include <cstdint>

#include <QCheckBox>
#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QSignalBlocker>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "DeviceToolsTest.h"
#include "model/qt/DataStreamQt.h"
#include "panels/RegisterGigE.h"

using brindle::qttest::child;
using brindle::qttest::ModalResponder;
using devicetoolstest::boxes;
using devicetoolstest::kWaitMs;
using devicetoolstest::serialOf;
using devicetoolstest::ToolWindow;
using plugintest::Producer;

namespace {

constexpr std::uint64_t kErrorMessageRegister = 0x04C4;

}  // namespace

// ---- filter driver ----

void DeviceToolsTest::filterBoxOnlyOnTheZuzaroProducer_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("zuzaro");
    QTest::newRow("producer taken for the Zuzaro one") << QByteArray("id=gevtls2i.cti") << true;
    QTest::newRow("other producer") << QByteArray("") << false;
    QTest::newRow("a name that only contains it") << QByteArray("id=my_gevtls2i.cti") << false;
}

// The box is shown and usable only for a camera on the Zuzaro producer, switches the
// camera's filter driver, and is greyed while the camera grabs.
void DeviceToolsTest::filterBoxOnlyOnTheZuzaroProducer() {
    QFETCH(QByteArray, config);
    QFETCH(bool, zuzaro);

    ToolWindow tools;
    ModalResponder responder;
    Producer producer("devices=1;" + config);
    Marlo::IDevice* camera = tools.open(producer, 0);
    QVERIFY(camera != nullptr);
    const QString serial = serialOf(camera);
    auto* box = child<QCheckBox>(&tools.window, "filterCheckBox-" + serial);
    QCOMPARE(box->parentWidget(), child<QWidget>(&tools.window, "filterDriversTab"));
    QCOMPARE(box->text(), "Use Filter Driver - " + QString::fromUtf8(camera->getDeviceInfo().model) + " - " + serial);
    QCOMPARE(box->isHidden(), !zuzaro);
    QCOMPARE(box->isEnabled(), zuzaro);
    QCOMPARE(tools.window.getDeviceFilterDriverCB(camera), box);
    QCOMPARE(tools.window.getFilterDriverDevice(box), camera);
    if (!zuzaro) {
        camera->startAcquisition(-1);
        camera->stopAcquisition();
        QVERIFY(!box->isEnabled());
        return;
    }

    // With the stream open the box switches the camera's driver both ways and shows
    // the camera's state after each click.
    camera->getDataStream(0)->open();
    QList<bool> states;
    for (int round = 0; round < 2; ++round) {
        box->click();
        QCOMPARE(camera->isFilterDriverEnabled(), box->isChecked());
        states << box->isChecked();
    }
    QCOMPARE(states[0], !states[1]);
    QCOMPARE(boxes(responder).size(), 0);

    camera->startAcquisition(-1);
    QTRY_VERIFY_WITH_TIMEOUT(camera->isAcquisitionRunning(), kWaitMs);
    QVERIFY(!box->isEnabled());
    camera->stopAcquisition();
    QTRY_VERIFY_WITH_TIMEOUT(box->isEnabled(), kWaitMs);
    QCOMPARE(boxes(responder).size(), 0);
}

void DeviceToolsTest::filterBoxOfAClosingCamera_data() {
    QTest::addColumn<bool>("checked");
    QTest::newRow("checked box goes") << true;
    QTest::newRow("unchecked box stays") << false;
}

// A closing camera takes its box along only when it is checked; Disconnect takes every box.
void DeviceToolsTest::filterBoxOfAClosingCamera() {
    QFETCH(bool, checked);
    ToolWindow tools;
    ModalResponder responder;
    Producer producer("devices=2;id=gevtls2i.cti");
    Marlo::IDevice* first = tools.open(producer, 0, 0);
    QVERIFY(first != nullptr);
    QVERIFY(tools.open(producer, 1, 1) != nullptr);
    const QString serial = serialOf(first);
    QPointer<QCheckBox> box = child<QCheckBox>(&tools.window, "filterCheckBox-" + serial);
    QVERIFY(box->isVisible() || !box->isHidden());
    {
        // As a box shows a camera whose driver is on.
        const QSignalBlocker block(box);
        box->setChecked(checked);
    }

    QMetaObject::invokeMethod(&tools.window, "closeDevice", Q_ARG(int, 0));
    QCOMPARE(tools.window.deviceTable().size(), std::size_t(1));
    if (checked) {
        QTRY_VERIFY_WITH_TIMEOUT(box.isNull(), kWaitMs);
    } else {
        QCoreApplication::processEvents();
        QVERIFY(!box.isNull());
        QVERIFY(!box->isChecked());
    }
    QCOMPARE(child<QWidget>(&tools.window, "filterDriversTab")->findChildren<QCheckBox*>().size(), checked ? 1 : 2);
    tools.window.performDisconnect();
    QTRY_COMPARE_WITH_TIMEOUT(child<QWidget>(&tools.window, "filterDriversTab")->findChildren<QCheckBox*>().size(), 0,
                              kWaitMs);
}

// ---- the cameras' error texts ----

// Two cameras, firmware majors 2 and 3: each adds an "ERROR: " line, only the second
// its four entry lines, and they come before its own "ERROR: " line.
void DeviceToolsTest::deviceErrorLines() {
    ToolWindow tools;
    Producer producer("devices=2;firmware=2.9.9+3.0.1");
    QVERIFY(tools.open(producer, 0, 0) != nullptr);
    QVERIFY(tools.open(producer, 1, 1) != nullptr);
    producer.control().reg_set(0, kErrorMessageRegister, 255);
    producer.control().reg_set(1, kErrorMessageRegister, 42);
    const int before = tools.logLines().size();

    tools.window.showDeviceError(-1010, "GEVDiscovery()");
    const QStringList lines = tools.logLines().mid(before);
    const QStringList errors = lines.filter("ERROR: ");
    QCOMPARE(errors.size(), 2);
    for (const QString& line : errors) QVERIFY2(line.contains("ERROR: GEVDiscovery() ["), qPrintable(line));
    const QStringList entries = lines.filter("[DeviceErrorMessage]");
    QCOMPARE(entries.size(), 4);
    const QStringList expected = {"[DeviceErrorMessage] Enum entry: SensorTemperature",
                                  "[DeviceErrorMessage] Tooltip: Sensor too hot",
                                  "[DeviceErrorMessage] Description: The sensor temperature is above its limit.",
                                  "[DeviceErrorMessage] Error code: 0x0000002a"};
    for (int i = 0; i < 4; ++i) QVERIFY2(entries[i].endsWith(expected[i]), qPrintable(entries[i]));
    QVERIFY(lines.indexOf(errors[0]) < lines.indexOf(entries[0]));
    QVERIFY(lines.indexOf(entries[3]) < lines.lastIndexOf(errors[1]));

    // No camera open: nothing at all.
    tools.window.performDisconnect();
    const int empty = tools.logLines().size();
    tools.window.showDeviceError(-1010, "GEVDiscovery()");
    QVERIFY(tools.logLines().mid(empty).filter("ERROR: ").isEmpty());
}

// ---- register editor ----

void DeviceToolsTest::registerEditorOneAtATime() {
    ToolWindow tools;
    Producer producer("devices=1");
    Marlo::IDevice* camera = tools.open(producer, 0);
    QVERIFY(camera != nullptr);
    tools.window.open_register_edit();
    QPointer<RegisterGigE> editor = tools.window.registerEditor();
    QVERIFY(editor != nullptr);
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->deviceHandle(), camera->VYX::Camera::nativeHandle());
    tools.window.open_register_edit();
    QCOMPARE(tools.window.findChildren<RegisterGigE*>().size(), 1);

    editor->reject();
    QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), kWaitMs);
    tools.window.open_register_edit();
    editor = tools.window.registerEditor();
    QVERIFY(editor != nullptr);
    // A closing camera closes the editor.
    tools.window.performDisconnect();
    QTRY_VERIFY_WITH_TIMEOUT(editor.isNull(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(tools.window.findChildren<RegisterGigE*>().size(), 0, kWaitMs);
}
