// The real program while the emulated camera's process dies during grabbing (behind
// rookwell.cti, a child of this test's own network namespace, killed by its pid): the
// window shows the camera as disconnected and stops its grab within three heartbeat
// periods, gives up on it as it does for any silent camera, and a restarted camera opens
// and grabs again.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <csignal>
#include <cstdint>
#include <memory>

#include <qttest/QtTestSupport.h>

#include "model/VyxCalls.h"
#include "model/qt/IDevice.h"
#include "model/qt/DataStreamQt.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"
#include "DesktopSteps.h"
#include "EmulatedCamera.h"
#include "widgets/WaitDialog.h"

using brindle::qttest::child;

namespace {

constexpr std::uint32_t kCameraIp = 0x7F00002C;  // 127.0.0.44
constexpr const char* kSerial = "LOST0001";
// Upper limit for the polling waits. They return as soon as their condition holds, so the long
// limit costs time only when a test fails.
constexpr int kWaitMs = 60000;

// A null camera, a missing first stream and a failed statistics call all count as 0 frames, so a
// caller that polls this just keeps waiting.
std::uint64_t delivered(Marlo::IDevice* camera) {
    DataStreamQt* stream = camera != nullptr ? camera->getDataStream(0) : nullptr;
    if (stream == nullptr) return 0;
    vyxAcquistionStatistics stats{};
    return VYX::vyx().getAcquisitionStatistics(stream->nativeHandle(), &stats) == 0 ? stats.numDelivered : 0;
}

using shelltest::disconnectedDialog;

// Empty means either no dialog or a dialog without text; the tests wait for it to become filled
// and later empty again.
QString disconnectedMessage() {
    WaitDialog* dialog = disconnectedDialog();
    return dialog != nullptr ? dialog->message()->text() : QString();
}

}  // namespace

// Qt Test runs the slots in the order they are declared. The restart test relies on the kill test
// having left the device table empty.
class LostCameraE2eTest : public QObject {
    Q_OBJECT

public:
    explicit LostCameraE2eTest(brindle::shell::Desktop& desktop) : m_window(desktop.window()) {}

private slots:
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        QVERIFY(gevtest::addLoopbackAddress(kCameraIp));
        m_stage = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, kCameraIp);
        startCamera();
        m_window.resize(1280, 980);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void cleanupTestCase() {
        m_camera.reset();
        m_stage.reset();
    }

    void killedCameraShowsDisconnectedAndStopsTheGrab() {
        openAndGrab();
        Marlo::IDevice* camera = m_window.deviceTable().getSelectedDevice();
        shelltest::LogLines log(m_window);
        const auto period = brindle::shell::deviceTimes().heartbeatTick;

        // SIGKILL cannot be caught, so the emulator has no chance to close its connection in an
        // orderly way.
        m_camera->kill(SIGKILL);
        QElapsedTimer sinceKill;
        sinceKill.start();
        QTRY_VERIFY_WITH_TIMEOUT(!disconnectedMessage().isEmpty() && action("actionStart_grabbing")->isEnabled(),
                                 kWaitMs);
        const qint64 shownAfter = sinceKill.elapsed();
        // The wait above allows kWaitMs, but the real bound is checked here, so a late message
        // fails with its measured time. With a period of 1000 ms, 3000 ms passes and 3001 ms
        // fails.
        QVERIFY2(shownAfter <= 3 * period.count(),
                 qPrintable(QStringLiteral("shown %1 ms after the kill").arg(shownAfter)));
        QVERIFY(!action("actionStop_grabbing")->isEnabled());
        // The table size is tested first, so the pointer taken before the kill is read only while
        // the table still holds a device.
        QVERIFY(m_window.deviceTable().size() == 1 && !camera->isAcquisitionRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!log.containing("The camera is gone").isEmpty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!log.containing("Device is disconnected! Retry connection ... 1").isEmpty(), kWaitMs);
        QVERIFY(!brindle::qttest::saveScreenshot(&m_window, "tallowmere", "lost_camera").isEmpty());
        // Looked up again because the dialog may have closed since the wait; without one, its
        // screenshot is left out.
        if (WaitDialog* dialog = disconnectedDialog())
            QVERIFY(!brindle::qttest::saveScreenshot(dialog, "tallowmere", "lost_camera_message").isEmpty());

        // As for any silent camera: the window gives up, closes it and asks for a camera anew.
        QTRY_VERIFY_WITH_TIMEOUT(m_window.deviceTable().empty(), 6 * period.count() + kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!log.containing("Unable to connect to the device. Aborting ...").isEmpty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(disconnectedMessage().isEmpty(), kWaitMs);
    }

    void restartedCameraOpensAndGrabsAgain() {
        startCamera();
        openAndGrab();
        action("actionStop_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStart_grabbing")->isEnabled(), kWaitMs);
        action("actionDisconnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_window.deviceTable().empty(), kWaitMs);
    }

private:
    QAction* action(const char* name) { return child<QAction>(&m_window, QString::fromLatin1(name)); }

    void startCamera() {
        // The old child must be gone before the new one takes the same address. The assignment
        // below alone would start the new camera first and drop the old one afterwards.
        m_camera.reset();
        m_camera = e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(kCameraIp), "--serial", kSerial, "--width",
                                     "1024", "--height", "16", "--line-time", "250"},
                                    kCameraIp, m_stage->folder() / "camera.log");
    }

    // An enabled stop action only shows that the window thinks it is grabbing, so five delivered
    // frames are awaited as well.
    void openAndGrab() {
        QVERIFY2(shelltest::openThroughDiscovery(m_window, kSerial), "the emulated camera did not open");
        Marlo::IDevice* camera = m_window.deviceTable().getSelectedDevice();
        action("actionStart_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStop_grabbing")->isEnabled(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(delivered(camera) >= 5, kWaitMs);
    }

    MarloMainWindow& m_window;
    std::unique_ptr<e2e::Stage> m_stage;
    // Declared after the stage and so destroyed before it, because the camera's log lies in the
    // stage's folder.
    std::unique_ptr<gevtest::Child> m_camera;
};

int main(int argc, char** argv) {
    // Built before the test, whose constructor takes the window from it, and destroyed after the
    // test for the same reason.
    const auto desktop = brindle::shell::buildApplication(argc, argv);
    LostCameraE2eTest test(*desktop);
    return QTest::qExec(&test, argc, argv);
}

#include "lostcamera_e2e_test.moc"
