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

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "PluginTestSupport.h"
#include "WindowTestSupport.h"
#include "adjust/window/JustageWindow.h"
#include "colour/dialog/ColvixCalcDialog.h"
#include "flatfield/FlatFieldDialog.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "shell/DisplayRegistry.h"
#include "shell/JustageDlg.h"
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

template <typename T>
int livingChildren(QObject& root) {
    return static_cast<int>(root.findChildren<T*>().size());
}

}  // namespace

class LaunchersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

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
};

void LaunchersTest::initTestCase() {
    brindle::qttest::failOnConnectWarnings();
    adjusttest::writeDefaultFiles();
}

void LaunchersTest::init() { QFile::remove(ConfigData::getIniFilePath()); }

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
    QTest::newRow("DSNU") << "actionDarkSignalNonUniformity" << "FlatFieldDialog: Generate DSNU Reference";
    QTest::newRow("PRNU") << "actionPhotoResponseNoneUniformity" << "FlatFieldDialog: Generate PRNU Reference";
    QTest::newRow("colour") << "actionGenerateCCM" << "Marlo::ColvixCalcDialog: Generate Color Calibration";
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
    responder.setHandler([&](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr) return false;
        seen << QString::fromLatin1(dialog->metaObject()->className()) + QStringLiteral(": ") + dialog->windowTitle();
        heldWhileOpen = window.flatFieldDialog() == dialog;
        dialog->reject();
        return true;
    });
    child<QAction>(&window, action)->trigger();

    QCOMPARE(seen, QStringList{wizard});
    QCOMPARE(heldWhileOpen, wizard.startsWith(QStringLiteral("FlatFieldDialog")));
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
    QCOMPARE(log->matching(QStringLiteral("|MarloMainWindow::createFlatFieldReference|")).size(), 1);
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

QTEST_MAIN(LaunchersTest)
#include "launchers_test.moc"
