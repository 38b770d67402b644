// The session around the cameras: the road through the discovery dialog, Discovery's question
// while a camera is open, Disconnect, Exit and the camera reset (fixture: LifecycleTest.h).
#include <chrono>

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QList>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "LifecycleTest.h"
#include "model/qt/ConfigData.h"
#include "panels/DiscoveryDlg.h"
#include "panels/ObjectNames.h"
#include "shell/DeviceTimes.h"
#include "shell/ObjectNames.h"

using brindle::qttest::child;
using lifecycletest::kWaitMs;
using lifecycletest::lines;
using lifecycletest::Producer;
using lifecycletest::serialOf;

// Drives a real main window against a mock producer by triggering its actions and invoking its
// slots by name, then reads the outcome from the device table, the named child widgets and the
// window's signals. The tests build their own window and producer, so nothing carries over but the
// window state file and the device times. An answer to a modal box has to be armed before the call
// that raises it, because that call does not return until the box is closed. Results that arrive
// through the event loop are polled with a time limit; the others are checked at once.
void LifecycleTest::roadThroughTheDiscoveryDialog() {
    MarloMainWindow window;
    window.show();
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    child<QAction>(&window, "actionDiscovery")->trigger();
    DiscoveryDlg* dialog = window.discoveryDialog();
    QVERIFY(dialog != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), kWaitMs);
    namespace names = brindle::panels::names;
    auto* tree = child<QTreeWidget>(dialog, names::kDeviceTree);
    auto* discover = child<QPushButton>(dialog, names::kDiscoveryButton);
    // Searches anew at each call and returns null until the serial number is listed, since the
    // tree is filled while discovery runs. The camera rows sit one level below the top, with the
    // serial in column 2.
    auto row = [&]() -> QTreeWidgetItem* {
        for (int r = 0; r < tree->topLevelItemCount(); ++r)
            for (int c = 0; c < tree->topLevelItem(r)->childCount(); ++c)
                if (tree->topLevelItem(r)->child(c)->text(2) == "SN:" + serialOf(producer.devices[0]))
                    return tree->topLevelItem(r)->child(c);
        return nullptr;
    };
    // Both conditions must hold: the camera has to be listed, and an enabled Discovery button is
    // the sign taken that the dialog is ready to go on.
    QTRY_VERIFY_WITH_TIMEOUT(row() != nullptr && discover->isEnabled(), kWaitMs);
    // Open works on checked rows, so the box in column 0 has to be set before the click.
    row()->setCheckState(0, Qt::Checked);
    child<QPushButton>(dialog, names::kOpenButton)->click();

    // No wait is needed here: the camera is open and listed by the time click() returns.
    QCOMPARE(window.deviceTable().size(), std::size_t(1));
    Marlo::IDevice* camera = window.deviceTable().getSelectedDevice();
    QVERIFY(camera != nullptr && camera->isOpen());
    QVERIFY(!dialog->isVisible());
    QVERIFY(window.findChild<QTabWidget*>("CameraFeatureTreeTab_" + serialOf(producer.devices[0])) != nullptr);
    // The action is enabled by a queued handler that runs after the open, so this has to be polled
    // before the action is triggered.
    QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(&window, "actionDisconnect")->isEnabled(), kWaitMs);

    child<QAction>(&window, "actionDisconnect")->trigger();
    QVERIFY(window.deviceTable().empty());
    QCOMPARE(child<QTabWidget>(&window, "featureTreeTabWidget")->count(), 0);
    QCOMPARE(child<QListWidget>(&window, "streamsListWidget")->count(), 0);
    // The tip follows the table: with a camera open it reads "Disconnect and run device
    // discovery", and emptying the table brings the short form back.
    QCOMPARE(child<QAction>(&window, "actionDiscovery")->toolTip(), QString("Run device discovery"));
}

// Discovery closes every camera and view: with a camera open it asks first, and Cancel
// keeps the camera, its feature tab and its stream list as they were.
void LifecycleTest::discoveryAsksFirstWhileACameraIsOpen_data() {
    QTest::addColumn<bool>("cameraOpen");
    QTest::addColumn<int>("answer");  // QMessageBox::StandardButton; unused without a question
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("discovered");
    QTest::newRow("camera open, Cancel") << true << int(QMessageBox::Cancel) << true << false;
    QTest::newRow("camera open, OK") << true << int(QMessageBox::Ok) << true << true;
    // Cancel is armed although no box is expected. If one came up after all, it would be answered
    // and counted, and the check for a count of 0 would fail instead of the test hanging.
    QTest::newRow("nothing open") << false << int(QMessageBox::Cancel) << false << true;
}

void LifecycleTest::discoveryAsksFirstWhileACameraIsOpen() {
    QFETCH(bool, cameraOpen);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, discovered);
    MarloMainWindow window;
    window.show();
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    QVERIFY(!producer.devices.empty());
    if (cameraOpen) QVERIFY(open(window, producer, 0, 0) != nullptr);
    auto* streams = child<QListWidget>(&window, "streamsListWidget");
    // Taken before the trigger, so the Cancel row can show that the list was left alone.
    const int streamRows = streams->count();
    brindle::qttest::ModalResponder responder;
    // Has to come before the trigger, which blocks in the box's own event loop until an answer
    // arrives.
    responder.answerMessageBox(static_cast<QMessageBox::StandardButton>(answer));
    child<QAction>(&window, "actionDiscovery")->trigger();
    if (asked) {
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.seen().first().title, QString(brindle::shell::kDiscoveryQuestionTitle));
        QCOMPARE(responder.seen().first().text, QString(brindle::shell::kDiscoveryQuestionText));
    } else {
        QCOMPARE(responder.count(), 0);
    }
    if (discovered) {
        // Holds for both rows that reach this branch: after OK the open camera has been closed,
        // and with nothing open the table was empty from the start.
        QVERIFY(window.deviceTable().empty());
        QVERIFY(window.discoveryDialog() != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(window.discoveryDialog()->isVisible(), kWaitMs);
        // Closes the dialog before the window and the producer are destroyed at the end of the
        // scope.
        window.discoveryDialog()->reject();
    } else {
        QCOMPARE(window.deviceTable().size(), std::size_t(1));
        QVERIFY(window.deviceTable().getSelectedDevice()->isOpen());
        // After Cancel the dialog has not even been created, which is a stronger check than
        // finding it hidden.
        QVERIFY(window.discoveryDialog() == nullptr);
        QVERIFY(window.findChild<QTabWidget*>("CameraFeatureTreeTab_" + serialOf(producer.devices[0])) != nullptr);
        QCOMPARE(streams->count(), streamRows);
    }
}

void LifecycleTest::disconnectAndExit() {
    const QString stateFile = ConfigData::getDataFolderPath() + "/" + brindle::shell::kWindowStateFileName;
    // Starts without a state file, so what is read further down was written during this test.
    QFile::remove(stateFile);
    MarloMainWindow window;
    // With no camera: the library is reset, leftover filter-driver boxes go.
    QPointer<QCheckBox> box = new QCheckBox(child<QWidget>(&window, "filterDriversTab"));
    // Shown by hand, since with no camera the later check that disconnecting hides it would
    // otherwise prove nothing.
    child<QAction>(&window, "actionSync")->setVisible(true);
    window.performDisconnect();
    // The QPointer turns null only when the box is destroyed. No event loop runs in between, so
    // the deletion has to happen within performDisconnect() itself.
    QVERIFY(box.isNull());
    QVERIFY(!child<QAction>(&window, "actionSync")->isVisible());
    QVERIFY(!child<QAction>(&window, "actionDisconnect")->isEnabled());
    QVERIFY(!child<QAction>(&window, "actionSaveImage")->isEnabled());
    QCOMPARE(child<QAction>(&window, "actionDiscovery")->toolTip(), QString("Run device discovery"));

    // Exit closes the cameras and leaves the window state as the last close wrote it.
    {
        // The inner scope matters: QSettings writes its changes to disk when destroyed, and the
        // file is read back right after.
        QSettings settings(stateFile, QSettings::IniFormat);
        settings.setValue("ModifiedWindowState/geometry", QByteArray("kept"));
    }
    QFile before(stateFile);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray written = before.readAll();
    before.close();
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    QVERIFY(open(window, producer, 0) != nullptr);
    QSignalSpy exit(&window, &MarloMainWindow::exitApplication);
    child<QAction>(&window, "actionExit")->trigger();
    QCOMPARE(exit.count(), 1);
    QVERIFY(window.deviceTable().empty());
    QFile after(stateFile);
    QVERIFY(after.open(QIODevice::ReadOnly));
    // Compares the whole file and not just the one key, so a key that Exit added would show as
    // well.
    QCOMPARE(after.readAll(), written);
}

// The reset asks first; it resets every camera, pauses, refreshes, and keeps
// Discovery, Disconnect and closing away until it has ended.
void LifecycleTest::resetAskedAndRun() {
    // Holds the reset open long enough for the checks made while it runs. It must be set before
    // the reset starts; cleanup() restores the defaults after the test.
    brindle::shell::deviceTimes().resetPause = std::chrono::milliseconds(1500);
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=2");
    const MockControl control = producer.control();
    QVERIFY(open(window, producer, 0, 0) != nullptr);
    QVERIFY(open(window, producer, 1, 1) != nullptr);
    // Reads the reset register of cameras 0 and 1, in that order, straight from the producer, so
    // the result does not depend on what the window believes it has sent.
    auto resetRequests = [&] {
        QList<std::uint32_t> values;
        for (std::uint32_t camera : {0u, 1u}) {
            std::uint32_t value = 0;
            control.reg_get(camera, 0x01D4, &value);
            values << value;
        }
        return values;
    };
    // Counts over the whole test: 1 after the successful reset, and still 1 after the refused one.
    QSignalSpy reconnect(&window, &MarloMainWindow::onResetReconnectDevice);
    brindle::qttest::ModalResponder responder;

    responder.answerMessageBox(QMessageBox::No);
    // Returns only once the question has been answered, so the checks below can follow directly.
    QVERIFY(QMetaObject::invokeMethod(&window, "resetCamera"));
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.seen().first().title, QString("Reset Camera"));
    QCOMPARE(responder.seen().first().text, QString("Are you sure you want to reset the device?"));
    QVERIFY(!window.isResetRunning());
    QCOMPARE(resetRequests(), (QList<std::uint32_t>{0, 0}));

    responder.answerMessageBox(QMessageBox::Yes);
    // Created only now, so the log holds nothing from before the confirmed reset.
    QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
    QVERIFY(QMetaObject::invokeMethod(&window, "resetCamera"));
    QVERIFY(window.isResetRunning());
    // The window can own other WaitDialogs, so the text picks out the one for the reset. A dialog
    // that is hidden but not yet deleted counts as gone.
    auto waitDialog = [&]() -> WaitDialog* {
        for (WaitDialog* dialog : window.findChildren<WaitDialog*>())
            if (dialog->isVisible() && dialog->message()->text() == "Resetting camera in progress...") return dialog;
        return nullptr;
    };
    QVERIFY(waitDialog() != nullptr);
    QVERIFY(!child<QAction>(&window, "actionDiscovery")->isEnabled());
    QVERIFY(!child<QAction>(&window, "actionDisconnect")->isEnabled());
    // Refused while the task works on the cameras.
    window.performDisconnect();
    QVERIFY(QMetaObject::invokeMethod(&window, "closeDevice", Q_ARG(int, 0)));
    QCOMPARE(window.deviceTable().size(), std::size_t(2));
    // One line for each refused call: performDisconnect() and closeDevice.
    QCOMPARE(lines(log).filter("waits until the camera reset has ended").size(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(!window.isResetRunning(), kWaitMs);
    // The refresh is signalled once for the whole reset, not once per camera.
    QCOMPARE(reconnect.count(), 1);
    QCOMPARE(resetRequests(), (QList<std::uint32_t>{1, 1}));
    // Polled separately, because the dialog may go a little later than the running flag.
    QTRY_VERIFY_WITH_TIMEOUT(waitDialog() == nullptr, kWaitMs);
    QVERIFY(child<QAction>(&window, "actionDiscovery")->isEnabled());
    QVERIFY(child<QAction>(&window, "actionDisconnect")->isEnabled());

    // A camera refusing the reset ends the task without the refresh; the busy dialog still goes.
    QCOMPARE(control.fail_writes(1, 0x01D4, 1, 0), 0);
    responder.answerMessageBox(QMessageBox::Yes);
    QVERIFY(QMetaObject::invokeMethod(&window, "resetCamera"));
    QVERIFY(window.isResetRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isResetRunning(), kWaitMs);
    // Still the one signal from the first reset.
    QCOMPARE(reconnect.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(waitDialog() == nullptr, kWaitMs);
    // The same call that was refused during the reset goes through now that it has ended.
    window.performDisconnect();
    QVERIFY(window.deviceTable().empty());
}
