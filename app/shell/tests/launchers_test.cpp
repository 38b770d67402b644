// The calibration wizards and the adjustment dialog as the main window opens them for a
// test-producer camera over the real library; modal boxes and wizards are answered by
// the responder.
#include <atomic>
#include <memory>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "PartTest.h"
#include "PluginTestSupport.h"
#include "WindowTestSupport.h"
#include "adjust/window/JustageWindow.h"
#include "display/ImageViewScrolled.h"
#include "display/central/CentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "colour/dialog/ColvixCalcDialog.h"
#include "flatfield/FlatFieldDialog.h"
#include "model/EventListenerWrapper.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/GrabThread.h"
#include "shell/DisplayRegistry.h"
#include "adjust/window/JustageDlg.h"
#include "shell/MarloMainWindow.h"

using brindle::qttest::child;
using plugintest::Producer;
using plugintest::ScopedLogCapture;

namespace {

constexpr int kWaitMs = 30000;
constexpr std::uint32_t kMono8 = 0x01080001;

const QString kRefusalTitle = QStringLiteral("Image acquisition is running!");
const QString kRefusalText = QStringLiteral("Camera is still streaming. Please stop acquisition and try it again.");

// One camera of a private producer copy, opened by the window, its first stream open.
struct OpenCamera {
    explicit OpenCamera(MarloMainWindow& window, const QByteArray& config = "period_us=0") : producer(config) {
        if (producer.devices.empty()) return;
        camera = dynamic_cast<CameraQt*>(window.openDevice(0, producer.devices.front(), 4, 1000));
        if (camera == nullptr) return;
        stream = camera->getDataStream(0);
        stream->setSupportedPixelFormats({kMono8});
        if (!stream->isOpen()) stream->open();
    }
    bool ready() const { return camera != nullptr && stream != nullptr; }
    void startGrabbing() const { camera->VYX::Camera::startAcquisition(-1); }
    // Starts grabbing and waits until the stream listens for frames (triggers before that are lost).
    bool startGrabbingAndWait() const {
        startGrabbing();
        return QTest::qWaitFor([this] { return stream->grabThread() && stream->grabThread()->isEventRegistered(); },
                               kWaitMs);
    }
    bool grabbing() const { return camera->VYX::Camera::isAcquisitionRunning(); }

    Producer producer;
    CameraQt* camera = nullptr;
    DataStreamQt* stream = nullptr;
};

// Wizards a responder closed: class name and title of each.
struct ClosedWizards {
    QStringList seen;
    // Closes any modal dialog that is not a message box or file dialog.
    void install(brindle::qttest::ModalResponder& responder) {
        responder.setHandler([this](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (dialog == nullptr) return false;
            seen << QString::fromLatin1(dialog->metaObject()->className()) + QStringLiteral(": ") +
                        dialog->windowTitle();
            dialog->reject();
            return true;
        });
    }
};

// Live frames shown by the viewers of the main window's own displays (the adjustment
// window's displays are not counted).
struct ShownFrames {
    std::atomic<int> count{0};
    int watch(MarloMainWindow& window) {
        int viewers = 0;
        for (CentralDisplay* display : window.findChildren<CentralDisplay*>()) {
            if (display->window() != &window) continue;
            auto* view = dynamic_cast<ImageViewScrolled*>(display->getCentralViewer().get());
            if (view == nullptr) continue;
            ++viewers;
            QObject::connect(
                view, &ImageViewScrolled::newImageInfo, view,
                [this](VYX::vyxImageInfo, int, int64_t, double, bool isStatic) {
                    if (!isStatic) ++count;
                },
                Qt::DirectConnection);
        }
        return viewers;
    }
};

// A window with one producer camera open, its default display's frames counted.
struct WatchedWindow {
    MarloMainWindow window;
    OpenCamera open{window};
    ShownFrames shown;
    bool ready() { return open.ready() && shown.watch(window) == 1; }
};

// Counts the stream's new-frame events without taking frames. Registered after the window's
// listener, so when it has seen an event the window's listener has handled it already.
struct StreamEvents {
    explicit StreamEvents(DataStreamQt* stream)
        : listener(std::make_shared<VYX::EventListenerWrapper>(
              stream->module(), VYX::VYX_EVT_NEWIMAGEDATA,
              [this](VYX::vyxEventType, VYX::ModuleInterface*, VYX::CallbackUserData*) { ++count; })) {
        listener->registerListener();
    }
    ~StreamEvents() { listener->unregisterListener(); }
    std::atomic<int> count{0};
    std::shared_ptr<VYX::EventListenerWrapper> listener;
};

template <typename T>
int livingChildren(QObject& root) {
    return static_cast<int>(root.findChildren<T*>().size());
}

}  // namespace

class LaunchersTest : public parttest::PartTest {
    Q_OBJECT

private:
    void initProgram() override { adjusttest::writeDefaultFiles(); }

private slots:
    void chartWindowsAreInTheProgram();
    void refusedWhileStreaming_data();
    void refusedWhileStreaming();
    void wizardsRunModallyAndGo_data();
    void wizardsRunModallyAndGo();
    void unknownReferenceTypeOpensNothing_data();
    void unknownReferenceTypeOpensNothing();
    void adjustmentStopsCameraAndLocksStart();
    void secondAdjustmentLeavesOneDialogAndAcquisition();
    void adjustmentHandOver();
    void windowGoesWithAdjustmentOpen();
    void adjustmentEndsWithItsCamera();
    void wizardPausesTheDisplays();
    void unknownReferenceTypeKeepsFramesFlowing();
    void adjustmentTakesTheLiveFrames();
    void displayChangesReachTheAdjustment();
};

// The adjustment window's charts load from the program's own resources.
void LaunchersTest::chartWindowsAreInTheProgram() {
    for (const char* chart : {":/AnglePolarChartWin.qml", ":/DeltaPositionChartWin.qml", ":/DeviationChartWin.qml",
                              ":/ModulationBarChartMonoWin.qml", ":/ModulationBarChartRGBWin.qml",
                              ":/ModulationPolarChartWin.qml", ":/speedometer.png", ":/needle.png"}) {
        QVERIFY2(QFile::exists(QString::fromLatin1(chart)), chart);
    }
}

void LaunchersTest::refusedWhileStreaming_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("DSNU") << "actionDarkSignalNonUniformity";
    QTest::newRow("PRNU") << "actionPhotoResponseNoneUniformity";
    QTest::newRow("colour") << "actionGenerateCCM";
}

// A grabbing camera gets the box and nothing else: no wizard, the stream keeps running.
void LaunchersTest::refusedWhileStreaming() {
    QFETCH(QString, action);
    MarloMainWindow window;
    OpenCamera open(window);
    QVERIFY(open.ready());
    open.startGrabbing();
    QVERIFY(open.grabbing());

    brindle::qttest::ModalResponder responder;
    ClosedWizards wizards;
    wizards.install(responder);
    child<QAction>(&window, action)->trigger();

    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.seen().front().kind, QStringLiteral("QMessageBox"));
    QCOMPARE(responder.seen().front().title, kRefusalTitle);
    QCOMPARE(responder.seen().front().text, kRefusalText);
    QVERIFY(wizards.seen.isEmpty());
    QVERIFY(open.grabbing());
    QCOMPARE(livingChildren<FlatFieldDialog>(window) + livingChildren<Marlo::ColvixCalcDialog>(window), 0);
    open.camera->VYX::Camera::stopAcquisition();
}

void LaunchersTest::wizardsRunModallyAndGo_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("wizard");
    QTest::newRow("DSNU") << "actionDarkSignalNonUniformity"
                          << "FlatFieldDialog: Generate DSNU Reference";
    QTest::newRow("PRNU") << "actionPhotoResponseNoneUniformity"
                          << "FlatFieldDialog: Generate PRNU Reference";
    QTest::newRow("colour") << "actionGenerateCCM"
                            << "Marlo::ColvixCalcDialog: Generate Color Calibration";
}

// An idle camera: the wizard runs modally with its title and is gone when it returns; the
// flat-field wizard is the window's while it runs.
void LaunchersTest::wizardsRunModallyAndGo() {
    QFETCH(QString, action);
    QFETCH(QString, wizard);
    MarloMainWindow window;
    OpenCamera open(window);
    QVERIFY(open.ready());

    brindle::qttest::ModalResponder responder;
    QStringList seen;
    bool heldWhileOpen = false;
    bool broughtToFront = false;
    QString paneLine;
    responder.setHandler([&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr) return false;
        seen << QString::fromLatin1(dialog->metaObject()->className()) + QStringLiteral(": ") + dialog->windowTitle();
        heldWhileOpen = window.flatFieldDialog() == dialog;
        // A plug-in asking for a reference while the flat-field wizard runs: it stays, alone,
        // and comes to the front (also out of the task bar).
        QPointer<QDialog> running = dialog;
        if (qobject_cast<FlatFieldDialog*>(dialog) != nullptr) {
            dialog->setWindowState(dialog->windowState() | Qt::WindowMinimized);
            window.getSignalSender()->createFlatFieldReference(2);
            if (running.isNull()) return true;
            broughtToFront = !(dialog->windowState() & Qt::WindowMinimized) && dialog->isVisible();
            paneLine = child<QTextEdit>(&window, "messageLogEdit")->toPlainText().section('\n', -1);
        }
        if (running.isNull()) return true;
        dialog->reject();
        return true;
    });
    child<QAction>(&window, action)->trigger();

    QCOMPARE(seen, QStringList{wizard});
    QCOMPARE(heldWhileOpen, wizard.startsWith(QStringLiteral("FlatFieldDialog")));
    if (heldWhileOpen) {
        QVERIFY(broughtToFront);
        QVERIFY2(paneLine.endsWith("The flat-field wizard \"" + wizard.section(": ", 1) +
                                   "\" is already open: it is brought to the front."),
                 qPrintable(paneLine));
    }
    QCOMPARE(window.flatFieldDialog(), nullptr);
    QCOMPARE(livingChildren<FlatFieldDialog>(window) + livingChildren<Marlo::ColvixCalcDialog>(window), 0);
}

void LaunchersTest::unknownReferenceTypeOpensNothing_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("0") << 0;
    QTest::newRow("3") << 3;
    QTest::newRow("-1") << -1;
}

// A plug-in asking for a reference type other than DSNU or PRNU: no wizard, no box, the
// camera goes on grabbing.
void LaunchersTest::unknownReferenceTypeOpensNothing() {
    QFETCH(int, type);
    MarloMainWindow window;
    OpenCamera open(window);
    QVERIFY(open.ready());
    open.startGrabbing();

    ScopedLogCapture log;
    brindle::qttest::ModalResponder responder;
    ClosedWizards wizards;
    wizards.install(responder);
    window.getSignalSender()->createFlatFieldReference(type);
    QCoreApplication::processEvents();

    QCOMPARE(responder.count(), 0);
    QVERIFY(wizards.seen.isEmpty());
    QCOMPARE(log->matching(QStringLiteral("|ToolLaunchers::createFlatFieldReference|")).size(), 1);
    QVERIFY(open.grabbing());
    open.camera->VYX::Camera::stopAcquisition();
}

// The adjustment tool stops a grabbing camera, keeps its host hidden and shows the window;
// Start and Snap stay off until the window is closed.
void LaunchersTest::adjustmentStopsCameraAndLocksStart() {
    MarloMainWindow window;
    OpenCamera open(window);
    QVERIFY(open.ready());
    auto* start = child<QAction>(&window, "actionStart_grabbing");
    auto* snap = child<QAction>(&window, "actionSnap");
    start->setEnabled(true);
    snap->setEnabled(true);
    open.startGrabbing();

    child<QAction>(&window, "actionPerform_Justage")->trigger();
    QVERIFY(!open.grabbing());
    JustageDlg* dialog = window.justageDialog();
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->isHidden());
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    JustageWindow* adjustment = dialog->adjustmentWindow();
    QVERIFY(adjustment != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(adjustment->isVisible(), kWaitMs);
    QCOMPARE(adjustment->windowTitle(), QStringLiteral("Adjustment Tool"));
    QVERIFY(!start->isEnabled());
    QVERIFY(!snap->isEnabled());

    // The operator closes the window; its host goes with it and the window takes Start back.
    QPointer<JustageDlg> host = dialog;
    adjustment->close();
    QTRY_VERIFY_WITH_TIMEOUT(host.isNull(), kWaitMs);
    QCOMPARE(window.justageDialog(), nullptr);
    QVERIFY(!window.displayRegistry().hasAdjustReceiver());
    QVERIFY(start->isEnabled());
    QVERIFY(snap->isEnabled());
}

// Making the dialog again (as a new display does) replaces the earlier one quietly: the
// earlier one's end neither clears the new dialog nor aborts the acquisition it drives.
void LaunchersTest::secondAdjustmentLeavesOneDialogAndAcquisition() {
    MarloMainWindow window;
    OpenCamera open(window);
    QVERIFY(open.ready());
    auto* start = child<QAction>(&window, "actionStart_grabbing");

    window.createJustage(1);
    QPointer<JustageDlg> first = window.justageDialog();
    QVERIFY(first != nullptr);
    window.createJustage(0);
    JustageDlg* second = window.justageDialog();
    QVERIFY(second != nullptr);
    QVERIFY(second != first.data());

    // The new window scans before the earlier dialog is gone.
    open.startGrabbing();
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWaitMs);
    QCoreApplication::processEvents();
    QCOMPARE(window.justageDialog(), second);
    QCOMPARE(livingChildren<JustageDlg>(window), 1);
    QCOMPARE(livingChildren<JustageWindow>(window), 1);
    QVERIFY(open.grabbing());
    QVERIFY(!start->isEnabled());

    QVERIFY(window.displayRegistry().hasAdjustReceiver());
    open.camera->VYX::Camera::stopAcquisition();
}

// performAdjust: an empty frame is logged and dropped; frames from another thread reach
// the window on its own thread; once the window closed, nothing reaches it.
void LaunchersTest::adjustmentHandOver() {
    MarloMainWindow window;
    auto* dialog = new JustageDlg(&window, nullptr, window.config(), 0);
    QPointer<JustageWindow> adjustment = dialog->adjustmentWindow();
    QVERIFY(adjustment != nullptr);
    const auto frameNumbered = [](std::uint64_t id) {
        return adjusttest::ownedFrame(std::vector<std::uint8_t>(64 * 4, 100), testframes::info(64, 4, 64, 1, kMono8),
                                      id);
    };

    {
        ScopedLogCapture log;
        dialog->performAdjust(nullptr);
        QCOMPARE(log->matching(QStringLiteral("|JustageDlg::performAdjust|Cannot perform adjustments. The image is "
                                              "empty!"))
                     .size(),
                 1);
    }

    QSignalSpy processed(adjustment.data(), &JustageWindow::frameProcessed);
    std::thread sender([&] { dialog->performAdjust(frameNumbered(0x100000007ull)); });
    sender.join();
    QTRY_VERIFY_WITH_TIMEOUT(!processed.isEmpty(), kWaitMs);
    // The low 32 bits of the frame number.
    QCOMPARE(processed.front().front().toUInt(), 7u);

    // A mode other than 0 hosts no window and takes frames without effect.
    JustageDlg empty(&window, nullptr, window.config(), 2);
    QCOMPARE(empty.adjustmentWindow(), nullptr);
    empty.performAdjust(frameNumbered(3));

    // Frames sent while and after the window closes never reach it.
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        for (std::uint64_t id = 1; !stop.load(); ++id) dialog->performAdjust(frameNumbered(id));
    });
    adjustment->close();
    QTRY_VERIFY_WITH_TIMEOUT(adjustment.isNull(), kWaitMs);
    stop = true;
    flood.join();
    QCoreApplication::processEvents();
}

// The window closes with an adjustment dialog open: the dialog's end finds no window.
void LaunchersTest::windowGoesWithAdjustmentOpen() {
    auto window = std::make_unique<MarloMainWindow>();
    OpenCamera open(*window);
    QVERIFY(open.ready());
    window->createJustage(1);
    QPointer<JustageDlg> dialog = window->justageDialog();
    QVERIFY(dialog != nullptr);
    window.reset();
    QVERIFY(dialog.isNull());
}

// Closing the adjusted camera closes the adjustment dialog, whose window would otherwise
// start and stop a camera that is gone.
void LaunchersTest::adjustmentEndsWithItsCamera() {
    MarloMainWindow window;
    OpenCamera open(window);
    QVERIFY(open.ready());
    window.createJustage(1);
    QPointer<JustageDlg> dialog = window.justageDialog();
    QPointer<JustageWindow> adjustment = dialog->adjustmentWindow();
    QVERIFY(adjustment != nullptr);
    window.performDisconnect();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull() && adjustment.isNull(), kWaitMs);
    QCOMPARE(window.justageDialog(), nullptr);
    // No camera is left, so Start stays off.
    QVERIFY(!child<QAction>(&window, "actionStart_grabbing")->isEnabled());
}

// While a wizard runs, frames of the camera (which the wizard grabs itself) stay away from
// the displays; afterwards the displays count again.
void LaunchersTest::wizardPausesTheDisplays() {
    WatchedWindow rig;
    QVERIFY(rig.ready());
    auto& [window, open, shown] = rig;
    StreamEvents events(open.stream);
    MockControl control = open.producer.control();

    QVERIFY(open.startGrabbingAndWait());
    control.trigger(0, 1);
    QTRY_VERIFY_WITH_TIMEOUT(shown.count >= 1, kWaitMs);
    open.camera->VYX::Camera::stopAcquisition();
    const int before = shown.count;

    brindle::qttest::ModalResponder responder;
    bool grabbedInWizard = false;
    int shownInWizard = -1;
    responder.setHandler([&](QWidget* modal) {
        auto* wizard = qobject_cast<FlatFieldDialog*>(modal);
        if (wizard == nullptr) return false;
        const int seen = events.count;
        grabbedInWizard = open.startGrabbingAndWait();
        control.trigger(0, 3);
        grabbedInWizard = grabbedInWizard && QTest::qWaitFor([&] { return events.count >= seen + 3; }, kWaitMs);
        shownInWizard = shown.count - before;
        open.camera->VYX::Camera::stopAcquisition();
        wizard->reject();
        return true;
    });
    child<QAction>(&window, "actionDarkSignalNonUniformity")->trigger();
    QVERIFY(grabbedInWizard);
    QCOMPARE(shownInWizard, 0);

    QVERIFY(open.startGrabbingAndWait());
    control.trigger(0, 2);
    QTRY_VERIFY_WITH_TIMEOUT(shown.count > before, kWaitMs);
    open.camera->VYX::Camera::stopAcquisition();
}

// A plug-in's request for an unknown reference type leaves the displays receiving.
void LaunchersTest::unknownReferenceTypeKeepsFramesFlowing() {
    WatchedWindow rig;
    QVERIFY(rig.ready());
    auto& [window, open, shown] = rig;
    QVERIFY(open.startGrabbingAndWait());

    brindle::qttest::ModalResponder responder;
    window.getSignalSender()->createFlatFieldReference(3);
    open.producer.control().trigger(0, 2);
    QTRY_VERIFY_WITH_TIMEOUT(shown.count >= 2, kWaitMs);
    QCOMPARE(responder.count(), 0);
    open.camera->VYX::Camera::stopAcquisition();
}

// While the adjustment dialog exists, live frames reach its window and not the displays;
// once it is closed the displays get them again.
void LaunchersTest::adjustmentTakesTheLiveFrames() {
    WatchedWindow rig;
    QVERIFY(rig.ready());
    auto& [window, open, shown] = rig;
    StreamEvents events(open.stream);
    MockControl control = open.producer.control();

    window.createJustage(1);
    JustageDlg* dialog = window.justageDialog();
    QVERIFY(dialog != nullptr);
    QSignalSpy processed(dialog->adjustmentWindow(), &JustageWindow::frameProcessed);
    // The adjustment window's scan starts the camera; so does the test.
    QVERIFY(open.startGrabbingAndWait());
    for (int frame = 0; frame < 3; ++frame) {
        const int seen = events.count;
        control.trigger(0, 1);
        QTRY_VERIFY_WITH_TIMEOUT(events.count > seen, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(processed.count() > frame, kWaitMs);
    }
    QCOMPARE(shown.count.load(), 0);

    QPointer<JustageDlg> host = dialog;
    dialog->adjustmentWindow()->close();
    QTRY_VERIFY_WITH_TIMEOUT(host.isNull(), kWaitMs);
    // Closing the adjustment aborted the acquisition.
    QTRY_VERIFY_WITH_TIMEOUT(!open.grabbing(), kWaitMs);
    QVERIFY(open.startGrabbingAndWait());
    control.trigger(0, 2);
    QTRY_VERIFY_WITH_TIMEOUT(shown.count >= 1, kWaitMs);
    QCOMPARE(processed.count(), 3);
    open.camera->VYX::Camera::stopAcquisition();
}

// A new display makes the adjustment dialog anew (one dialog stays); closing a display tab
// takes the adjustment window out of its live view.
void LaunchersTest::displayChangesReachTheAdjustment() {
    MarloMainWindow window;
    OpenCamera open(window);
    QVERIFY(open.ready());
    const QList<CustomTabWidget*> tabs = window.centralSplitter()->getTabWidgets();
    QVERIFY(!tabs.isEmpty());

    window.createJustage(1);
    QPointer<JustageDlg> first = window.justageDialog();
    QVERIFY(first != nullptr);
    const vyxDataStreamInfo stream = open.camera->getDataStreamInfo().front();
    QVERIFY(window.createCentralDisplayWidget(open.camera, tabs.front(), stream, MarloMainWindow::ViewType(1)) !=
            nullptr);
    JustageDlg* second = window.justageDialog();
    QVERIFY(second != nullptr);
    QVERIFY(second != first.data());
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWaitMs);
    QCOMPARE(livingChildren<JustageDlg>(window), 1);

    JustageWindow* adjustment = second->adjustmentWindow();
    QVERIFY(adjustment->scanDisplay() != nullptr);
    QVERIFY(adjustment->pushButtonStartScan->isEnabled());
    emit tabs.front()->tabCloseRequested(0);
    QTRY_VERIFY_WITH_TIMEOUT(adjustment->scanDisplay() == nullptr, kWaitMs);
    QVERIFY(!adjustment->pushButtonStartScan->isEnabled());
    QCOMPARE(window.justageDialog(), second);
}

QTEST_MAIN(LaunchersTest)
#include "launchers_test.moc"
