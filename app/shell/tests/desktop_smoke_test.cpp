// The desktop road a user takes, on a real X server: the program's own application and
// window (built by the function main calls), the emulated line-scan camera behind
// rookwell.cti in this test's own network namespace, Discovery, open, Start Grabbing
// until the viewer shows the camera's ramp, Stop, Disconnect, Exit. Each stage leaves
// a picture of the whole screen in <build>/screenshots/tallowmere/.
// Each test function is one stage; run alone or in any order, it first walks the road
// up to its stage (from the start when the session stands elsewhere).
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qttest/QtTestSupport.h>

#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/central/CentralDisplay.h"
#include "model/VyxCalls.h"
#include "model/qt/IDevice.h"
#include "panels/DiscoveryDlg.h"
#include "panels/ObjectNames.h"
#include "panels/FeatureTreeView.h"
#include "panels/FeatureTreeWidget.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"
#include "DesktopSteps.h"
#include "EmulatedCamera.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;

namespace {

constexpr std::uint32_t kCameraIp = 0x7F000028;  // 127.0.0.40
constexpr const char* kSerial = "SMOKE001";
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
    if (data == nullptr || info.width == 0 || info.channels != 1 || info.lineSize != info.width || size < info.width)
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
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        m_camera = std::make_unique<shelltest::EmulatedCamera>(kCameraIp, kSerial);
        m_exitSpy = std::make_unique<QSignalSpy>(&m_window, &MarloMainWindow::exitApplication);
        m_window.resize(1280, 980);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        screenshot("01_started");
    }

    void cleanupTestCase() { m_camera.reset(); }

    void discoverCamera() { stage(Stage::Discover); }
    void openCamera() { stage(Stage::Open); }
    void grabShowsRamp() { stage(Stage::Grab); }
    void stopGrabbing() { stage(Stage::Stop); }
    void histogramOfTheLastFrame() { stage(Stage::Histogram); }
    void disconnectCamera() { stage(Stage::Disconnect); }
    void exitApplication() { stage(Stage::Exit); }

private:
    // The road's stages in the order a user takes them.
    enum class Stage { Discover, Open, Grab, Stop, Histogram, Disconnect, Exit };

    void stage(Stage last) { m_road.walkTo(last); }

    void stepDiscover() {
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
        // The producer the first search loaded is the one the second finds again, not one that failed to load.
        auto* tree = child<QTreeWidget>(dialog, names::kDeviceTree);
        for (int r = 0; r < tree->topLevelItemCount(); ++r)
            QVERIFY2(!tree->topLevelItem(r)->text(1).contains(QStringLiteral("Producer. Error")),
                     qPrintable(tree->topLevelItem(r)->text(1)));
        row->setCheckState(0, Qt::Checked);
        tree->scrollToItem(row);
        pump();
        screenshot("02_discovered");
    }

    void stepOpen() {
        DiscoveryDlg* dialog = m_window.discoveryDialog();
        QVERIFY(dialog != nullptr);
        QTest::mouseClick(child<QPushButton>(dialog, names::kOpenButton), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_window.deviceTable().getSelectedDevice() != nullptr, kWaitMs);
        Marlo::IDevice* camera = m_window.deviceTable().getSelectedDevice();
        QTRY_VERIFY_WITH_TIMEOUT(camera->isOpen() && !shelltest::waitDialogShown(), kWaitMs);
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

    void stepGrab() {
        QVERIFY(m_window.deviceTable().getSelectedDevice() != nullptr);
        action("actionStart_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStop_grabbing")->isEnabled(), kWaitMs);
        // Some frame the viewer drew must be the camera's: read back from the view, not assumed.
        std::optional<std::vector<std::uint8_t>> line;
        QTRY_VERIFY_WITH_TIMEOUT((line = shownLine()).has_value() && risesAlongLine(*line), kWaitMs);
        QCOMPARE(line->size(), std::size_t(shelltest::EmulatedCamera::kWidth));
        // The status bar's FPS: the displayed rate and the camera's, which is its line rate
        // divided by the lines of a frame.
        Marlo::IDevice* camera = m_window.deviceTable().getSelectedDevice();
        double lineTimeUs = 0.0;
        QCOMPARE(VYX::vyx().getFeatureFloat(camera->VYX::Camera::nativeHandle(), "AcquisitionLineTime", &lineTimeUs,
                                            VYX::VYX_DEVICE_MODULE),
                 0);
        QVERIFY(lineTimeUs > 0.0);
        const double lineRate = 1e6 / lineTimeUs / shelltest::EmulatedCamera::kHeight;
        // What the camera sent: the frame IDs over the times the library received them (the
        // Frame ID and Time fields), across the last second or more. On a busy machine the
        // emulator may fall behind its line rate, never ahead of it.
        std::vector<std::pair<qint64, qint64>> seen;  // (time in ms, frame ID)
        double sentRate = 0.0;
        const auto camerasOwnRateShown = [&] {
            const qint64 id = field("lineEditFrameID").toLongLong();
            const qint64 ms = field("lineEditFrameTime").toLongLong();
            if (seen.empty() || ms > seen.back().first) seen.emplace_back(ms, id);
            for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
                if (ms - it->first < 1000) continue;
                if (id <= it->second) return false;  // 16-bit IDs wrapped round
                sentRate = double(id - it->second) * 1000.0 / double(ms - it->first);
                return sentRate <= 1.1 * lineRate && ratesShown(sentRate);
            }
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(camerasOwnRateShown(),
                                  qPrintable(fpsText() + " for " + QString::number(sentRate) + " sent, line rate " +
                                             QString::number(lineRate)),
                                  kWaitMs);
        pump();
        screenshot("04_grabbing");
    }

    void stepStop() {
        action("actionStop_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStart_grabbing")->isEnabled(), kWaitMs);
        QVERIFY(!action("actionStop_grabbing")->isEnabled());
        // No frames come: the rates fall to 0 instead of keeping the last values.
        QTRY_COMPARE_WITH_TIMEOUT(fpsText(), QString("0.0 (0.0)"), kWaitMs);
        screenshot("05_stopped");
    }

    void stepHistogram() {
        // The display turned into a histogram shows the stream's last frame: every line of the
        // camera's ramp holds each level 0 .. 255 equally often.
        CentralDisplay* display = m_window.findChildren<CentralDisplay*>().value(0);
        QVERIFY(display != nullptr);
        child<QComboBox>(display, "cb_viewType")->setCurrentText(QStringLiteral("Histogram"));
        const auto label = [display](const char* name) { return child<QLabel>(display, name)->text(); };
        QTRY_COMPARE_WITH_TIMEOUT(label("l_meanValue"), QString("127.5"), kWaitMs);
        // Population deviation of 0 .. 255: sqrt((256² - 1) / 12).
        QCOMPARE(label("l_stdDevValue"), QString::number(std::sqrt((256.0 * 256.0 - 1.0) / 12.0), 'g', 6));
        QCOMPARE(label("l_minValue"), QString("0"));
        QCOMPARE(label("l_maxValue"), QString("255"));
        pump();
        screenshot("05b_histogram");
    }

    void stepDisconnect() {
        QVERIFY(action("actionDisconnect")->isEnabled());
        action("actionDisconnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_window.deviceTable().empty(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!action("actionDisconnect")->isEnabled(), kWaitMs);
        screenshot("06_disconnected");
    }

    void stepExit() {
        const int exits = m_exitSpy->count();
        QVERIFY(action("actionExit")->isEnabled());
        action("actionExit")->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(m_exitSpy->count(), exits + 1, kWaitMs);
    }

    QAction* action(const char* name) { return child<QAction>(&m_window, QString::fromLatin1(name)); }

    QTreeWidgetItem* cameraRow() const {
        DiscoveryDlg* dialog = m_window.discoveryDialog();
        return dialog != nullptr ? shelltest::discoveredCamera(child<QTreeWidget>(dialog, names::kDeviceTree), kSerial)
                                 : nullptr;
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

    // The FPS field of the first display.
    QString fpsText() const {
        const QList<CentralDisplay*> displays = m_window.findChildren<CentralDisplay*>();
        return displays.isEmpty() ? QString() : child<QLineEdit>(displays.first(), "lineEditFPS")->text();
    }

    // A field of the first display's image information.
    QString field(const char* name) const {
        const QList<CentralDisplay*> displays = m_window.findChildren<CentralDisplay*>();
        return displays.isEmpty() ? QString() : child<QLineEdit>(displays.first(), name)->text();
    }

    // "displayed (camera)": both above 0, the camera's within 10 % of `cameraRate`.
    bool ratesShown(double cameraRate) const {
        const QString text = fpsText();
        bool okShown = false;
        bool okCamera = false;
        const double shown = text.section(' ', 0, 0).toDouble(&okShown);
        const double camera = text.section('(', 1).section(')', 0, 0).toDouble(&okCamera);
        return okShown && okCamera && shown > 0.0 && std::abs(camera - cameraRate) <= 0.1 * cameraRate;
    }

    // Pending events, for a bounded time: frames keep arriving while the camera grabs.
    static void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 200); }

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
    std::unique_ptr<shelltest::EmulatedCamera> m_camera;
    std::unique_ptr<QSignalSpy> m_exitSpy;
    shelltest::Road m_road{
        {[this] { stepDiscover(); }, [this] { stepOpen(); }, [this] { stepGrab(); }, [this] { stepStop(); },
         [this] { stepHistogram(); }, [this] { stepDisconnect(); }, [this] { stepExit(); }},
        [this] { shelltest::backToStart(m_window); }};
};

int main(int argc, char** argv) {
    const auto desktop = brindle::shell::buildApplication(argc, argv);
    DesktopSmokeTest test(*desktop);
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_smoke_test.moc"
