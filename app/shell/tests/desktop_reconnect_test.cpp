// The real program on a desktop (a window manager on the test's X server) while the emulated
// camera's process is killed and started again five times, the camera reopened each time
// through Discovery: after every reopen the window takes a person's input again (a pointer
// click on its menu bar opens the menu, Ctrl+G on the keyboard starts and stops grabbing) and
// no modal box is left, shown or hidden. The cycles take the ways a user meets: the camera
// back after the window gave it up, back while the window still retries, and lost while not
// grabbing.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "DesktopInput.h"
#include "DesktopSteps.h"
#include "EmulatedCamera.h"
#include "model/qt/IDevice.h"
#include "shell/DeviceTimes.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"
#include "widgets/WaitDialog.h"

using brindle::qttest::child;

namespace {

constexpr std::uint32_t kCameraIp = 0x7F00002E;  // 127.0.0.46
constexpr const char* kSerial = "RECONN01";
constexpr int kWaitMs = 60000;
// Shorter than the program's own: four silent ticks give a camera up.
constexpr std::chrono::milliseconds kTick{1500};

bool retrying() { return shelltest::disconnectedDialog() != nullptr; }

enum class Comeback { AfterGivingUp, WhileRetrying };

struct Cycle {
    const char* name;
    bool grabbing;  // the camera dies while the window grabs from it
    Comeback comeback;
};

const Cycle kCycles[] = {
    {"grabbing, back after the window gave it up", true, Comeback::AfterGivingUp},
    {"grabbing, back while the window retries", true, Comeback::WhileRetrying},
    {"not grabbing, back after the window gave it up", false, Comeback::AfterGivingUp},
    {"not grabbing, back while the window retries", false, Comeback::WhileRetrying},
    {"grabbing, back after the window gave it up, again", true, Comeback::AfterGivingUp},
};

}  // namespace

class DesktopReconnectTest : public QObject {
    Q_OBJECT

public:
    DesktopReconnectTest(brindle::shell::Desktop& desktop, const shelltest::WindowManager& windowManager)
        : m_window(desktop.window()), m_windowManager(windowManager) {}

private slots:
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        brindle::shell::deviceTimes().heartbeatTick = kTick;
        QVERIFY(gevtest::addLoopbackAddress(kCameraIp));
        m_stage = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, kCameraIp);
        QVERIFY2(m_windowManager.problem().isEmpty(), qPrintable(m_windowManager.problem()));
        startCamera();
        m_window.resize(1280, 980);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void cleanupTestCase() {
        m_camera.reset();
        m_stage.reset();
    }

    void everyReopenTakesInputAgain() {
        reopen();
        QVERIFY2(takesInput(), "before the first kill");
        if (QTest::currentTestFailed()) return;
        for (const Cycle& cycle : kCycles) {
            const QByteArray name(cycle.name);
            if (cycle.grabbing) {
                action("actionStart_grabbing")->trigger();
                QTRY_VERIFY2_WITH_TIMEOUT(action("actionStop_grabbing")->isEnabled(), name, kWaitMs);
            }
            m_camera->kill(SIGKILL);
            QTRY_VERIFY2_WITH_TIMEOUT(retrying(), name, kWaitMs);
            if (cycle.comeback == Comeback::AfterGivingUp) {
                // The window closes the camera and opens Discovery on its own.
                QTRY_VERIFY2_WITH_TIMEOUT(m_window.deviceTable().empty() && !retrying(), name, kWaitMs);
            }
            startCamera();
            if (QTest::currentTestFailed()) return;
            // A camera back in time may answer the heartbeat again; either way the user reopens it.
            QTRY_VERIFY2_WITH_TIMEOUT(!retrying(), name, kWaitMs);
            reopen();
            if (QTest::currentTestFailed()) return;
            QVERIFY2(takesInput(), name);
            if (QTest::currentTestFailed()) return;
        }
        // The screen as the user sees it, the window manager's frame included. A picture taken
        // at once after the last busy box closed still shows the box: the window manager takes
        // its frame down and the window paints what it uncovered only when their events have
        // run. So the screen is read until it shows the window as the window paints itself;
        // a box left on the screen, or pixels it covered and nobody painted again, fail here.
        QVERIFY(QTest::qWaitFor([] { return !shelltest::waitDialogShown(); }, kWaitMs));
        QImage screen;
        int stale = 0;
        const bool painted = QTest::qWaitFor(
            [&] {
                screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
                stale = pixelsNotAsPainted(screen);
                return stale == 0;
            },
            kWaitMs);
        brindle::qttest::saveScreenshot(screen, "reconnect", "after-five-reopens");
        QVERIFY2(painted, qPrintable(QStringLiteral("%1 pixels of the window on the screen differ from what it "
                                                    "paints (a busy box or its ghost)")
                                         .arg(stale)));
        action("actionDisconnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_window.deviceTable().empty(), kWaitMs);
    }

private:
    QAction* action(const char* name) { return child<QAction>(&m_window, QString::fromLatin1(name)); }

    void startCamera() {
        m_camera.reset();
        m_camera = e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(kCameraIp), "--serial", kSerial, "--width",
                                     "1024", "--height", "16", "--line-time", "250"},
                                    kCameraIp, m_stage->folder() / "camera.log");
    }

    // Discovery, the camera checked, Open: the window can grab from it again.
    void reopen() {
        // A camera the window still keeps makes Discovery ask first: the user goes on. A busy box
        // is the program's own to close: answering it would hide one left behind.
        brindle::qttest::ModalResponder responder;
        responder.answerMessageBox(QMessageBox::Ok);
        responder.setHandler([](QWidget* modal) { return qobject_cast<WaitDialog*>(modal) != nullptr; });
        const bool opened = shelltest::openThroughDiscovery(m_window, kSerial);
        if (!opened) tellTopLevels();
        QVERIFY2(opened, "the emulated camera did not open");
    }

    // Pixels of the window's inside on `screen` unlike the window's own rendering of itself.
    int pixelsNotAsPainted(const QImage& screen) {
        const QImage own = m_window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect inside(m_window.mapToGlobal(QPoint(0, 0)), own.size());
        const QImage shown = screen.copy(inside).convertToFormat(QImage::Format_RGB32);
        if (shown.size() != own.size()) return own.width() * own.height();
        int differ = 0;
        for (int y = 0; y < own.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(own.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            for (int x = 0; x < own.width(); ++x)
                if (a[x] != b[x]) ++differ;
        }
        return differ;
    }

    // What stands on the screen, for a failure's message.
    static void tellTopLevels() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible() || widget->isModal())
                qWarning() << "top level" << widget->metaObject()->className() << widget->windowTitle() << "visible"
                           << widget->isVisible() << "modal" << widget->isModal();
        qWarning() << "active window" << QApplication::activeWindow() << "modal" << QApplication::activeModalWidget();
    }

    // No modal box stands in the way; a pointer click on the menu bar opens its first menu, and
    // Ctrl+G on the keyboard starts grabbing and then stops it.
    bool takesInput() {
        if (!m_windowManager.problem().isEmpty()) {
            qWarning() << m_windowManager.problem();
            return false;
        }
        if (QWidget* modal = QApplication::activeModalWidget()) {
            qWarning() << "a modal box is left:" << modal->metaObject()->className() << modal->windowTitle()
                       << "visible" << modal->isVisible();
            return false;
        }
        auto* bar = m_window.findChild<QMenuBar*>();
        if (bar == nullptr) return false;
        QAction* first = nullptr;
        for (QAction* entry : bar->actions())
            if (entry->menu() != nullptr && entry->isVisible()) {
                first = entry;
                break;
            }
        if (first == nullptr) return false;
        QMenu* menu = first->menu();
        if (!shelltest::realClick(bar->mapToGlobal(bar->actionGeometry(first).center()))) return false;
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 10000)) {
            qWarning() << "the click on" << first->text() << "opened nothing";
            tellTopLevels();
            return false;
        }
        if (!shelltest::realKey(QStringLiteral("Escape")) ||
            !QTest::qWaitFor([menu] { return !menu->isVisible(); }, 10000)) {
            qWarning() << "Escape left the" << first->text() << "menu open";
            return false;
        }
        // The click gave the window the keyboard.
        if (!QTest::qWaitFor([this] { return QApplication::activeWindow() == &m_window; }, 10000)) {
            qWarning() << "the window did not take the focus";
            tellTopLevels();
            return false;
        }
        QAction* stop = action("actionStop_grabbing");
        QAction* start = action("actionStart_grabbing");
        if (!shelltest::realKey(QStringLiteral("ctrl+g")) ||
            !QTest::qWaitFor([stop] { return stop->isEnabled(); }, kWaitMs)) {
            qWarning() << "Ctrl+G did not start grabbing";
            tellTopLevels();
            return false;
        }
        if (!shelltest::realKey(QStringLiteral("ctrl+g")) ||
            !QTest::qWaitFor([start] { return start->isEnabled(); }, kWaitMs)) {
            qWarning() << "Ctrl+G did not stop grabbing";
            tellTopLevels();
            return false;
        }
        return true;
    }

    MarloMainWindow& m_window;
    const shelltest::WindowManager& m_windowManager;
    std::unique_ptr<e2e::Stage> m_stage;
    std::unique_ptr<gevtest::Child> m_camera;
};

int main(int argc, char** argv) {
    const QTemporaryDir logs;
    const shelltest::WindowManager windowManager(logs.filePath(QStringLiteral("openbox.log")).toStdString());
    const auto desktop = brindle::shell::buildApplication(argc, argv);
    DesktopReconnectTest test(*desktop, windowManager);
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_reconnect_test.moc"
