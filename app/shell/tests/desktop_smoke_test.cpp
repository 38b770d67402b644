// The desktop road a user takes, on a real X server: the program's own application and
// window (built by the function main calls), the emulated line-scan camera behind
// rookwell.cti in this test's own network namespace, Discovery, open, Start Grabbing
// until the viewer shows the camera's ramp, Stop, Disconnect, Exit. Each stage leaves
// a picture of the whole screen in <build>/screenshots/tallowmere/.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <qttest/QtTestSupport.h>

#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "dialogs/WaitDialog.h"
#include "display/central/CentralDisplay.h"
#include "model/qt/CameraQt.h"
#include "panels/DiscoveryDlg.h"
#include "panels/DiscoveryNames.h"
#include "panels/FeatureTreeView.h"
#include "panels/FeatureTreeWidget.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"
#include "stage.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;

namespace {

constexpr std::uint32_t kCameraIp = 0x7F000028;  // 127.0.0.40
constexpr const char* kSerial = "SMOKE001";
constexpr int kWidth = 4096;
constexpr int kHeight = 64;
// Generous: the machine may be busy with a parallel test run.
constexpr int kWaitMs = 60000;
constexpr int kDiscoveryRounds = 10;

// The first line of the frame the viewer last drew, when it is an 8-bit mono frame.
std::optional<std::vector<std::uint8_t>> shownFirstLine(GLImageView* view) {
    if (view == nullptr || !view->hasImage()) return std::nullopt;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    VYX::vyxImageInfo info{};
    view->getCurrentImageRaw(&data, &size, &info);
    const std::unique_ptr<std::uint8_t[]> owned(data);
    if (data == nullptr || info.width == 0 || info.channels != 1 || info.lineSize != info.width ||
        size < info.width)
        return std::nullopt;
    return std::vector<std::uint8_t>(data, data + info.width);
}

// The emulator fills each line with a byte ramp: every pixel one above its left
// neighbour, wrapping at 256.
bool risesAlongLine(const std::vector<std::uint8_t>& line) {
    if (line.size() < 2) return false;
    for (std::size_t x = 1; x < line.size(); ++x)
        if (line[x] != static_cast<std::uint8_t>(line[x - 1] + 1)) return false;
    return true;
}

}  // namespace

class DesktopSmokeTest : public QObject {
    Q_OBJECT

public:
    explicit DesktopSmokeTest(brindle::shell::Desktop& desktop) : m_window(desktop.window()) {}

private slots:
    void initTestCase() {
        if (!gevtest::privateNetwork()) {
            QSKIP(
                qPrintable("needs a private network namespace: " + QString::fromStdString(gevtest::networkProblem())));
        }
        brindle::qttest::failOnConnectWarnings();
        QVERIFY(gevtest::addLoopbackAddress(kCameraIp));
        m_stage = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, kCameraIp);
        m_camera = e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(kCameraIp), "--serial", kSerial,
                                     "--width", std::to_string(kWidth), "--height", std::to_string(kHeight)},
                                    kCameraIp, m_stage->folder() / "camera.log");
        m_exitSpy = std::make_unique<QSignalSpy>(&m_window, &MarloMainWindow::exitApplication);
        m_window.resize(1280, 980);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        screenshot("01_started");
    }

    void cleanupTestCase() {
        m_camera.reset();
        m_stage.reset();
    }

    void discoverCamera() {
        action("actionDiscovery")->trigger();
        DiscoveryDlg* dialog = m_window.discoveryDialog();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), kWaitMs);
        child<QSpinBox>(dialog, names::kTimeoutEdit)->setValue(2000);
        auto* discover = child<QPushButton>(dialog, names::kDiscoveryButton);
        auto* label = child<QLabel>(dialog, names::kDiscoveryLabel);
        const auto idle = [discover, label] { return discover->isEnabled() && label->text() != names::kRunningText; };
        // The dialog runs one discovery by itself when it shows; the button is pressed after it.
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
        // A lost discovery datagram costs one round; the next press asks again.
        for (int round = 0; round < kDiscoveryRounds; ++round) {
            QTest::mouseClick(discover, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
            if (cameraRow() != nullptr) break;
        }
        QTreeWidgetItem* row = cameraRow();
        QVERIFY2(row != nullptr, "the emulated camera was not discovered");
        row->setCheckState(0, Qt::Checked);
        child<QTreeWidget>(dialog, names::kDeviceTree)->scrollToItem(row);
        pump();
        screenshot("02_discovered");
    }

    void openCamera() {
        DiscoveryDlg* dialog = m_window.discoveryDialog();
        QVERIFY(dialog != nullptr);
        QTest::mouseClick(child<QPushButton>(dialog, names::kOpenButton), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_window.deviceTable().getSelectedDevice() != nullptr, kWaitMs);
        Marlo::IDevice* camera = m_window.deviceTable().getSelectedDevice();
        QTRY_VERIFY_WITH_TIMEOUT(camera->isOpen() && !waitDialogShown(), kWaitMs);
        QCOMPARE(QString::fromUtf8(camera->getDeviceInfo().serialNumber), QString(kSerial));
        QTRY_VERIFY_WITH_TIMEOUT(action("actionDisconnect")->isEnabled(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStart_grabbing")->isEnabled(), kWaitMs);
        QVERIFY(dialog->isHidden());
        // The camera's features, as the user looks at them first.
        QTabWidget* tab = m_window.findDeviceFeatureTab(camera);
        QVERIFY(tab != nullptr);
        auto* features = qobject_cast<FeatureTreeWidget*>(tab->widget(0));
        QVERIFY(features != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(
            features->treeView()->model() != nullptr && features->treeView()->model()->rowCount() > 0, kWaitMs);
        child<QDockWidget>(&m_window, "dwFeatureParameters")->raise();
        features->expandAll();
        screenshot("03_opened");
    }

    void grabShowsRamp() {
        QVERIFY(m_window.deviceTable().getSelectedDevice() != nullptr);
        action("actionStart_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStop_grabbing")->isEnabled(), kWaitMs);
        // Some frame the viewer drew must be the camera's: read back from the view, not assumed.
        std::optional<std::vector<std::uint8_t>> line;
        QTRY_VERIFY_WITH_TIMEOUT((line = shownLine()).has_value() && risesAlongLine(*line), kWaitMs);
        QCOMPARE(line->size(), std::size_t(kWidth));
        pump();
        screenshot("04_grabbing");
    }

    void stopGrabbing() {
        action("actionStop_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStart_grabbing")->isEnabled(), kWaitMs);
        QVERIFY(!action("actionStop_grabbing")->isEnabled());
        screenshot("05_stopped");
    }

    void disconnectCamera() {
        QVERIFY(action("actionDisconnect")->isEnabled());
        action("actionDisconnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_window.deviceTable().empty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!action("actionDisconnect")->isEnabled(), kWaitMs);
        screenshot("06_disconnected");
    }

    void exitApplication() {
        QCOMPARE(m_exitSpy->count(), 0);
        QVERIFY(action("actionExit")->isEnabled());
        action("actionExit")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_exitSpy->count(), 1, kWaitMs);
    }

private:
    QAction* action(const char* name) { return child<QAction>(&m_window, QString::fromLatin1(name)); }

    QTreeWidgetItem* cameraRow() const {
        DiscoveryDlg* dialog = m_window.discoveryDialog();
        if (dialog == nullptr) return nullptr;
        auto* tree = child<QTreeWidget>(dialog, names::kDeviceTree);
        for (int r = 0; r < tree->topLevelItemCount(); ++r)
            for (int c = 0; c < tree->topLevelItem(r)->childCount(); ++c)
                if (tree->topLevelItem(r)->child(c)->text(2) == QStringLiteral("SN:") + kSerial)
                    return tree->topLevelItem(r)->child(c);
        return nullptr;
    }

    // The first line of a frame some display of the window shows now.
    std::optional<std::vector<std::uint8_t>> shownLine() const {
        for (CentralDisplay* display : m_window.findChildren<CentralDisplay*>()) {
            const std::shared_ptr<CentralViewer> viewer = display->getCentralViewer();
            if (!viewer) continue;
            if (auto line = shownFirstLine(viewer->getImageView())) return line;
        }
        return std::nullopt;
    }

    // Pending events, for a bounded time: frames keep arriving while the camera grabs.
    static void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 200); }

    static bool waitDialogShown() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<WaitDialog*>(widget) != nullptr && widget->isVisible()) return true;
        return false;
    }

    // The whole screen, as a user would see it. The window paints itself first: a dialog
    // that just went leaves an area the server has not had repainted yet.
    void screenshot(const char* stage) {
        pump();
        m_window.repaint();
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen != nullptr);
        const QImage picture = screen->grabWindow(0).toImage();
        QVERIFY2(!brindle::qttest::saveScreenshot(picture, "tallowmere", stage).isEmpty(), stage);
    }

    MarloMainWindow& m_window;
    std::unique_ptr<e2e::Stage> m_stage;
    std::unique_ptr<gevtest::Child> m_camera;
    std::unique_ptr<QSignalSpy> m_exitSpy;
};

int main(int argc, char** argv) {
    const auto desktop = brindle::shell::buildApplication(argc, argv);
    DesktopSmokeTest test(*desktop);
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_smoke_test.moc"
