// Start, stop, abort and snap from the main window's actions over cameras of the test
// producer and the real camera interface library; the camera's own error box, the Abort
// action, the preparation step and the per-camera device commands.
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>
#include <widgets/WaitDialog.h>

#include "PluginTestSupport.h"
#include "display/ImageOptions.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ViewTypes.h"
#include "model/RawFrame.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"
#include "shell/FrameburstCommand.h"
#include "shell/MarloMainWindow.h"

using brindle::qttest::child;
using plugintest::kOpenMode;
using plugintest::kOpenTimeoutMs;
using plugintest::Producer;
using plugintest::ScopedLogCapture;

namespace {

// Runs acquisition through a real main window and checks what each step leaves behind. Most tests
// build a Rig, which opens the producer's cameras in the window and then opens their streams. They
// then trigger an action or call a window method and read the result from the cameras' running
// state, signal spies, the captured log or the dialogs met on the way. Spies, log captures and
// responders have to exist before the call they observe, because most effects happen inside that
// call. Stopping by the action is different: it finishes in the event loop, so that test polls for
// up to kWaitMs milliseconds.
constexpr int kWaitMs = 20000;
// Camera registers of the test producer.
constexpr std::uint64_t kStartRefusal = 0x01F4;
// The abort test makes writes to this register fail on one camera, to see whether the other camera
// is still aborted.
constexpr std::uint64_t kParamsLocked = 0x013C;

// Opens the camera's streams as the window does when it gives a stream its first display.
void openStreams(MarloMainWindow& window, Marlo::IDevice* camera) {
    // The position in this list doubles as the stream index, so infos[1] is paired with
    // getDataStream(1).
    const std::vector<vyxDataStreamInfo> infos = camera->getDataStreamInfo();
    for (std::size_t index = 0; index < infos.size(); ++index) {
        window.openDataStreamFeatureTab(camera, infos[index], camera->getDataStream(static_cast<std::uint32_t>(index)));
    }
}

// A window with `count` opened cameras of one test producer.
struct Rig {
    // Opens at most as many cameras as the producer lists and skips one that fails to open, so
    // cameras can be shorter than count. That is why the tests compare its size before indexing
    // it. The id is both the position in producer.devices and the device id given to the window,
    // which is why closeDevice is later called with 0 for the first camera.
    explicit Rig(const QByteArray& config, int count = 1) : producer(config) {
        for (int id = 0; id < count && id < static_cast<int>(producer.devices.size()); ++id) {
            if (Marlo::IDevice* camera = window.openDevice(id, producer.devices[id], kOpenMode, kOpenTimeoutMs)) {
                openStreams(window, camera);
                cameras.push_back(camera);
            }
        }
    }
    QAction* action(const char* name) { return child<QAction>(&window, name); }
    // This is not the opposite of allRunning: with one of two cameras grabbing, anyRunning is true
    // and allRunning is false. A test that wants everything stopped has to check !anyRunning().
    bool anyRunning() const {
        for (Marlo::IDevice* camera : cameras) {
            if (camera->isAcquisitionRunning()) return true;
        }
        return false;
    }
    bool allRunning() const {
        for (Marlo::IDevice* camera : cameras) {
            if (!camera->isAcquisitionRunning()) return false;
        }
        // With no camera open the loop finds nothing idle, so the empty case is turned into false
        // here. Otherwise a check that all are running would pass without any camera.
        return !cameras.empty();
    }

    // Members are built in this order, so the window exists before the producer and is destroyed
    // after it.
    MarloMainWindow window;
    Producer producer;
    // Plain pointers to cameras opened by the window. An entry dangles once its camera is closed,
    // so a test that closes one must not use the entry afterwards.
    std::vector<Marlo::IDevice*> cameras;
};

// Texts of the wait dialogs shown while it lives.
class WaitDialogWatch : public QObject {
public:
    // A filter on the application object sees the events of all objects in the main thread, so a
    // dialog is noticed without knowing beforehand who creates it.
    WaitDialogWatch() { qApp->installEventFilter(this); }
    ~WaitDialogWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // The text is copied at the moment of showing, because the dialog may be hidden or
            // deleted by the time the observed call returns.
            if (auto* dialog = qobject_cast<WaitDialog*>(object)) texts << dialog->message()->text();
        }
        // False lets the event go on to its receiver, so watching does not change how the dialog
        // behaves.
        return false;
    }
    QStringList texts;
};

// Counts the dialogs below the window that are on screen with exactly this text. A finished dialog
// may be deleted or merely hidden; both give 0.
int visibleWaitDialogs(MarloMainWindow& window, const QString& text) {
    int count = 0;
    for (WaitDialog* dialog : window.findChildren<WaitDialog*>()) {
        count += dialog->isVisible() && dialog->message()->text() == text ? 1 : 0;
    }
    return count;
}

}  // namespace

// Qt Test calls the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row.
class AcquisitionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void startAndStopAcrossTwoDevices();
    void failingStartShowsTheCameraError();
    void abortGoesOnAfterAFailingDevice();
    void snapLeavesSyncAlone_data();
    void snapLeavesSyncAlone();
    void abortFollowsTheFeature_data();
    void abortFollowsTheFeature();
    void stopClosesItsWaitDialog();
    void cameraClosedWhileItsStopWaits();
    void singleStreamIsCheckedBeforeAcquisition_data();
    void singleStreamIsCheckedBeforeAcquisition();
    void startRunsTheFrameburstCommand();
    void nullCamerasAreRefused();
    void deviceCommands();
};

// Runs once, before the first test.
void AcquisitionTest::initTestCase() { brindle::qttest::failOnConnectWarnings(); }

// Runs after each test and each data row, so that no value of the variable carries over into the
// next one.
void AcquisitionTest::cleanup() { qunsetenv("MOCKPRODUCER_CONFIG"); }

void AcquisitionTest::startAndStopAcrossTwoDevices() {
    Rig rig("devices=2;period_us=0", 2);
    QCOMPARE(rig.cameras.size(), std::size_t(2));
    QAction* start = rig.action("actionStart_grabbing");
    QAction* sync = rig.action("actionSync");
    // The two actions may become enabled some time after the cameras were opened, so the test
    // polls for them before it starts anything.
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled() && sync->isEnabled(), kWaitMs);
    QVERIFY(sync->isVisible());
    // Created after the wait, so the count of 2 below comes from the start alone, one signal for
    // each camera.
    QSignalSpy states(&rig.window, &MarloMainWindow::acquisitionStateChanged);

    start->trigger();
    QVERIFY(rig.allRunning());
    QCOMPARE(states.count(), 2);
    // The argument is false for continuous grabbing; snapLeavesSyncAlone expects true from the
    // same signal.
    QCOMPARE(states.first().first().toBool(), false);
    QVERIFY(!sync->isEnabled());
    QAction* stop = rig.action("actionStop_grabbing");
    QVERIFY(stop->isEnabled());

    QSignalSpy stopped(&rig.window, &MarloMainWindow::acquisitionStopped);
    stop->trigger();
    // The cameras stop after the action's handlers, from the queued connection.
    QCOMPARE(stopped.count(), 1);
    // Triggering Stop has only queued the work, so both cameras still grab here. The polling below
    // runs the event loop, which lets the queued stop happen.
    QVERIFY(rig.allRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!rig.anyRunning(), kWaitMs);
    QVERIFY(sync->isEnabled());
    QVERIFY(start->isEnabled());
}

void AcquisitionTest::failingStartShowsTheCameraError() {
    Rig rig("period_us=0");
    QCOMPARE(rig.cameras.size(), std::size_t(1));
    // The refusal code reappears in the box title as eight hexadecimal digits: 42 is 2 * 16 + 10,
    // hence 0X0000002A.
    QVERIFY(rig.producer.control().reg_set(0, kStartRefusal, 42) == 0);
    // The box appears within startCameraAcquisition, so the responder has to be in place before
    // that call.
    brindle::qttest::ModalResponder responder;
    ScopedLogCapture log;
    rig.window.startCameraAcquisition(rig.cameras[0]);
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.seen()[0].kind, QString("QMessageBox"));
    QCOMPARE(responder.seen()[0].title, QString("DeviceErrorCode: 0X0000002A"));
    QCOMPARE(responder.seen()[0].text, QString("The sensor temperature is above its limit.\nSensor too hot"));
    QVERIFY(!rig.cameras[0]->isAcquisitionRunning());
    QVERIFY(!log->matching("ERROR|VYX::Camera::startAcquisition|").isEmpty());

    // The camera gave its error away: a later good start shows nothing. A slow stop may let
    // the responder meet the stop's own wait dialog, which is no error box.
    const auto boxes = [&responder] {
        int n = 0;
        for (const auto& seen : responder.seen()) n += seen.kind == QLatin1String("QMessageBox");
        return n;
    };
    // Writing 0 lifts the refusal, so the next start is accepted.
    QVERIFY(rig.producer.control().reg_set(0, kStartRefusal, 0) == 0);
    rig.window.startCameraAcquisition(rig.cameras[0]);
    QVERIFY(rig.cameras[0]->isAcquisitionRunning());
    // The responder's record keeps growing, so 1 here is still the box of the refused start.
    QCOMPARE(boxes(), 1);
    rig.window.stopCameraAcquisition(rig.cameras[0]);
    QCOMPARE(boxes(), 1);
}

void AcquisitionTest::abortGoesOnAfterAFailingDevice() {
    Rig rig("devices=2;period_us=0", 2);
    QCOMPARE(rig.cameras.size(), std::size_t(2));
    // Device id 0 is the producer's first camera.
    QVERIFY(QByteArray(rig.producer.devices[0].serialNumber).endsWith("0001"));
    QAction* abort = rig.action("actionAbort_grabbing");

    // Disabled, Abort does nothing.
    rig.window.startCameraAcquisition(rig.cameras[0]);
    // Switched off after the start, because starting a camera that can abort enables the action
    // again, as the second start shows below.
    abort->setEnabled(false);
    rig.window.abortAcquisition();
    QVERIFY(rig.cameras[0]->isAcquisitionRunning());
    rig.window.startCameraAcquisition(rig.cameras[1]);
    QVERIFY(abort->isEnabled());

    // Set up once both cameras are grabbing, so that the failure meets the abort and not one of
    // the starts.
    QVERIFY(rig.producer.control().fail_writes(0, kParamsLocked, 1, 0) == 0);
    plugintest::ScopedLogCapture log;
    abort->trigger();
    // Both cameras have to be idle as soon as the trigger returns, the one with the failing write
    // included.
    QVERIFY(!rig.anyRunning());
    QVERIFY(!abort->isEnabled());
    // The failing camera's refusal is a warning of the process log; the other camera aborted all the same.
    const QStringList warned = log->matching(QStringLiteral("WARN|AcquisitionControl::abortAll|"));
    QCOMPARE(warned.size(), 1);
    // Only the shape of the message is checked: a code in brackets, possibly negative, followed by
    // a description. The code's value is left open.
    QVERIFY2(QRegularExpression("\\|Code: \\[-?\\d+\\] - Error description: ").match(warned.front()).hasMatch(),
             qPrintable(warned.front()));
}

void AcquisitionTest::snapLeavesSyncAlone_data() {
    QTest::addColumn<bool>("syncEnabled");
    QTest::newRow("sync enabled") << true;
    QTest::newRow("sync disabled") << false;
}

// Start switches Sync off while grabbing, but a snap must leave it as it was. The enabled row
// catches a snap that disables it, the disabled row a snap or a stop that enables it.
void AcquisitionTest::snapLeavesSyncAlone() {
    QFETCH(bool, syncEnabled);
    Rig rig("devices=2;period_us=0", 2);
    QCOMPARE(rig.cameras.size(), std::size_t(2));
    QAction* sync = rig.action("actionSync");
    QTRY_VERIFY_WITH_TIMEOUT(rig.action("actionSnap")->isEnabled() && sync->isEnabled(), kWaitMs);
    // Set after the wait, since opening the cameras enables Sync and would overwrite an earlier
    // value.
    sync->setEnabled(syncEnabled);
    QSignalSpy first(rig.cameras[0], &Marlo::IDevice::acquisitionStarting);
    QSignalSpy second(rig.cameras[1], &Marlo::IDevice::acquisitionStarting);
    QSignalSpy states(&rig.window, &MarloMainWindow::acquisitionStateChanged);
    rig.action("actionSnap")->trigger();
    QCOMPARE(first.count(), 1);
    QCOMPARE(second.count(), 1);
    // True marks a single snap, both in the camera's own signal and in the window's signal checked
    // below.
    QCOMPARE(first.first().first().toBool(), true);
    QCOMPARE(second.first().first().toBool(), true);
    QCOMPARE(states.count(), 2);
    QCOMPARE(states.first().first().toBool(), true);
    QCOMPARE(sync->isEnabled(), syncEnabled);
    // The stops belong to the test too: ending a snap must not touch Sync either.
    for (Marlo::IDevice* camera : rig.cameras) rig.window.stopCameraAcquisition(camera);
    QCOMPARE(sync->isEnabled(), syncEnabled);
}

// With the feature, the action follows the grab: off, on, off. Without it, the action keeps
// whatever state it had, so the last two rows differ only in the starting value and expect that
// value throughout.
void AcquisitionTest::abortFollowsTheFeature_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("before");
    QTest::addColumn<bool>("whileGrabbing");
    QTest::addColumn<bool>("afterStop");
    QTest::newRow("camera with AcquisitionAbort") << QByteArray("period_us=0") << false << true << false;
    QTest::newRow("without it, action off")
        << QByteArray("period_us=0;without=AcquisitionAbort") << false << false << false;
    QTest::newRow("without it, action on")
        << QByteArray("period_us=0;without=AcquisitionAbort") << true << true << true;
}

void AcquisitionTest::abortFollowsTheFeature() {
    QFETCH(QByteArray, config);
    QFETCH(bool, before);
    QFETCH(bool, whileGrabbing);
    QFETCH(bool, afterStop);
    Rig rig(config);
    QCOMPARE(rig.cameras.size(), std::size_t(1));
    QAction* abort = rig.action("actionAbort_grabbing");
    // Gives the action a known state whatever opening the camera did to it.
    abort->setEnabled(before);
    rig.window.startCameraAcquisition(rig.cameras[0]);
    QVERIFY(rig.cameras[0]->isAcquisitionRunning());
    QCOMPARE(abort->isEnabled(), whileGrabbing);
    rig.window.stopCameraAcquisition(rig.cameras[0]);
    QVERIFY(!rig.cameras[0]->isAcquisitionRunning());
    QCOMPARE(abort->isEnabled(), afterStop);
}

void AcquisitionTest::stopClosesItsWaitDialog() {
    Rig rig("period_us=0");
    QCOMPARE(rig.cameras.size(), std::size_t(1));
    rig.window.startCameraAcquisition(rig.cameras[0]);
    QVERIFY(rig.cameras[0]->isAcquisitionRunning());
    const QString text = "Stopping acquisition in device -" + QString::fromUtf8(rig.producer.devices[0].deviceID);
    // Installed after the start, so that just the dialogs of the stop are recorded.
    WaitDialogWatch watch;
    rig.window.stopCameraAcquisition(rig.cameras[0]);
    // Comparing whole lists also proves that the stop showed one dialog and no more.
    QCOMPARE(watch.texts, QStringList{text});
    QCOMPARE(visibleWaitDialogs(rig.window, text), 0);
    QVERIFY(!rig.cameras[0]->isAcquisitionRunning());
}

// The stop lets pending events run while its dialog shows; one of them may close the camera.
void AcquisitionTest::cameraClosedWhileItsStopWaits() {
    Rig rig("period_us=0");
    QCOMPARE(rig.cameras.size(), std::size_t(1));
    rig.window.startCameraAcquisition(rig.cameras[0]);
    QVERIFY(rig.cameras[0]->isAcquisitionRunning());
    // Becomes null when the camera is destroyed. The pointer in rig.cameras dangles from then on,
    // so the checks after the stop go through this one.
    QPointer<QObject> camera = rig.cameras[0];
    // Queued, so closeDevice does not run here but when the stop processes pending events. A
    // direct call would close the camera before the stop had begun.
    QVERIFY(QMetaObject::invokeMethod(&rig.window, "closeDevice", Qt::QueuedConnection, Q_ARG(int, 0)));
    brindle::qttest::ModalResponder responder;
    rig.window.stopCameraAcquisition(rig.cameras[0]);
    QVERIFY(camera.isNull());
    QVERIFY(rig.window.deviceTable().empty());
    // No error box for a camera that is gone.
    for (const auto& seen : responder.seen()) QVERIFY2(seen.kind != "QMessageBox", qPrintable(seen.text));
}

void AcquisitionTest::singleStreamIsCheckedBeforeAcquisition_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("checkedAfterStart");
    QTest::newRow("one stream") << QByteArray("streams=1;period_us=0") << true;
    QTest::newRow("two streams") << QByteArray("streams=2;period_us=0") << false;
}

// A lone stream leaves nothing to choose, so starting checks it. With two streams the choice is
// the user's and both rows stay unchecked.
void AcquisitionTest::singleStreamIsCheckedBeforeAcquisition() {
    QFETCH(QByteArray, config);
    QFETCH(bool, checkedAfterStart);
    Rig rig(config);
    QCOMPARE(rig.cameras.size(), std::size_t(1));
    auto* list = child<QListWidget>(&rig.window, "streamsListWidget");
    QVERIFY(list->count() >= 1);
    // Opening the streams may have checked rows already. Clearing them all means a check mark
    // found after the start was set by the start.
    for (int row = 0; row < list->count(); ++row) list->item(row)->setCheckState(Qt::Unchecked);
    rig.window.startCameraAcquisition(rig.cameras[0]);
    QCOMPARE(list->item(0)->checkState(), checkedAfterStart ? Qt::Checked : Qt::Unchecked);
    // Guarded because item(1) is null in a list with one row.
    if (list->count() > 1) QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
    rig.window.stopCameraAcquisition(rig.cameras[0]);
}

// Starting binds the frame burst of the camera's enabled displays to their streams.
void AcquisitionTest::startRunsTheFrameburstCommand() {
    Rig rig("period_us=0");
    QCOMPARE(rig.cameras.size(), std::size_t(1));
    Marlo::IDevice* camera = rig.cameras[0];
    // The window hands out the command as an ICommand; addDisplay and storedFrameCount need the
    // concrete type.
    auto* command =
        dynamic_cast<Marlo::FrameburstCommand*>(rig.window.createDeviceCommand(camera, Marlo::kFrameburstCommand));
    QVERIFY(command != nullptr);
    DataStreamQt* stream = camera->getDataStream(0);
    QVERIFY(stream != nullptr);
    CentralDisplay display(rig.window.config(), {stream->typeName()}, stream->typeName(),
                           brindle::display::central::kAllChannel);
    command->addDisplay(&display);
    // Emitted on the options' behalf, which switches the frame burst on without operating any
    // control.
    emit display.getImageOptions()->frameburstOptionChanged(true);

    VYX::vyxNewBufferEventData record;
    // The pixel format takes one byte per pixel, so a row of 8 pixels needs the 8 bytes given as
    // dataSize and allocated below.
    record.imageInfo = VYX::vyxImageInfo{8, 1, 8, 1, 0x01080001};
    record.dataSize = 8;
    record.data = std::malloc(8);
    std::memset(record.data, 3, 8);
    // The test's frame reaches the recorder alone: the window's viewers must not keep it.
    rig.window.UnregisterAllListeners();
    const auto frame = std::make_shared<VYX::RawFrame>(&record);
    stream->publish(frame);
    // The same frame is published twice. Before the start the command is not yet bound to the
    // stream, so the first one is not stored; the second arrives after the start and brings the
    // count to 1.
    QCOMPARE(command->storedFrameCount(), std::size_t(0));
    rig.window.startCameraAcquisition(camera);
    stream->publish(frame);
    QCOMPARE(command->storedFrameCount(), std::size_t(1));
    rig.window.stopCameraAcquisition(camera);
}

// Needs no producer, since the calls have to return before they touch any camera. Both the grab
// and the snap form of the start are tried.
void AcquisitionTest::nullCamerasAreRefused() {
    MarloMainWindow window;
    ScopedLogCapture log;
    QSignalSpy states(&window, &MarloMainWindow::acquisitionStateChanged);
    window.startCameraAcquisition(nullptr, false);
    window.startCameraAcquisition(nullptr, true);
    window.stopCameraAcquisition(nullptr);
    QCOMPARE(states.count(), 0);
    const QString start = "MarloMainWindow::startCameraAcquisition";
    const QString stop = "MarloMainWindow::stopCameraAcquisition";
    // Both method names end in CameraAcquisition, so one filter collects the three lines in call
    // order. The message repeats the method name directly before its text, without a separator.
    QCOMPARE(log->matching("CameraAcquisition|"),
             (QStringList{"ERROR|" + start + "|" + start + "Camera cannot be empty!",
                          "ERROR|" + start + "|" + start + "Camera cannot be empty!",
                          "ERROR|" + stop + "|" + stop + "Cannot stop an empty device!"}));
}

void AcquisitionTest::deviceCommands() {
    Rig rig("period_us=0");
    QCOMPARE(rig.cameras.size(), std::size_t(1));
    Marlo::IDevice* camera = rig.cameras[0];
    ScopedLogCapture log;
    const QString create = "MarloMainWindow::createDeviceCommand";
    const QString get = "MarloMainWindow::getDeviceCommand";
    // One refused call: create selects createDeviceCommand or getDeviceCommand, and device and
    // kind are its arguments.
    struct Case {
        bool create;
        Marlo::IDevice* device;
        int kind;
        QString logged;  // empty: nothing logged
    };
    // Creating a command of an unknown kind is an error and is logged, whereas asking for one just
    // returns null. That is why the last case expects no line.
    const Case refused[] = {
        {true, nullptr, Marlo::kFrameburstCommand,
         "ERROR|" + create + "|" + create + "The device was not properly initialized!"},
        {true, camera, 2, "ERROR|" + create + "|" + create + "Unknown command!"},
        {true, camera, 0, "ERROR|" + create + "|" + create + "Unknown command!"},
        {false, nullptr, Marlo::kFrameburstCommand,
         "ERROR|" + get + "|" + get + "The device was not properly initialized!"},
        {false, camera, 2, ""},
    };
    for (const Case& c : refused) {
        // Cleared for each case, so the comparison below sees the lines of this call alone.
        log->clear();
        Marlo::ICommand* command =
            c.create ? rig.window.createDeviceCommand(c.device, c.kind) : rig.window.getDeviceCommand(c.device, c.kind);
        QVERIFY2(command == nullptr, qPrintable(c.logged));
        QCOMPARE(log->matching("DeviceCommand|"), c.logged.isEmpty() ? QStringList{} : QStringList{c.logged});
    }

    // Made again, a command replaces the earlier one.
    Marlo::ICommand* first = rig.window.createDeviceCommand(camera, Marlo::kFrameburstCommand);
    QVERIFY(first != nullptr);
    QCOMPARE(rig.window.getDeviceCommand(camera, Marlo::kFrameburstCommand), first);
    // Commands are handed out as ICommand, so the cast reaches their QObject side, which lets a
    // QPointer tell when one is deleted.
    QPointer<QObject> firstObject = dynamic_cast<QObject*>(first);
    Marlo::ICommand* second = rig.window.createDeviceCommand(camera, Marlo::kFrameburstCommand);
    QVERIFY(second != nullptr);
    QVERIFY(firstObject.isNull());
    QCOMPARE(rig.window.getDeviceCommand(camera, Marlo::kFrameburstCommand), second);
    QCOMPARE(rig.window.getDeviceCommand(camera, 2), nullptr);

    // A closed camera's commands go with it, so a later camera that gets the same module
    // handle never finds a command over a deleted camera.
    QPointer<QObject> secondObject = dynamic_cast<QObject*>(second);
    // Without a connection type a call in the same thread runs at once, so the camera is already
    // closed on return, unlike the queued close in cameraClosedWhileItsStopWaits.
    QVERIFY(QMetaObject::invokeMethod(&rig.window, "closeDevice", Q_ARG(int, 0)));
    QVERIFY(secondObject.isNull());
}

QTEST_MAIN(AcquisitionTest)
#include "acquisition_test.moc"
