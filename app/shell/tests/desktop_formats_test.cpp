// The real program grabbing from the emulated camera in a pixel format the display cannot
// take as it comes (EMULATOR_EXTRA: `--bayerrg8`, demosaiced by the stream, or `--mono12p`,
// unpacked by the view): every frame the camera sends is painted, and the picture is the
// camera's. The camera sends 25 frames a second of 4096 × 64 pixels whose bytes are a ramp
// (each one above the one before, wrapping at 256). Screenshots in
// <build>/screenshots/formats/. Each test function is one stage; run alone or in any order,
// it first walks the road up to its stage.
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qttest/QtTestSupport.h>

#include "DesktopSteps.h"
#include "EmulatedCamera.h"
#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/central/CentralDisplay.h"
#include "model/PixelFormats.h"
#include "model/VyxCalls.h"
#include "model/qt/IDevice.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"

using brindle::qttest::child;

namespace {

constexpr std::uint32_t kCameraIp = 0x7F00002C;  // 127.0.0.44
constexpr const char* kSerial = "FORMATS1";
constexpr int kWaitMs = 60000;
// 25 frames a second: 1e6 / (625 µs × 64 lines).
constexpr double kLineTimeUs = 625.0;
constexpr double kCameraRate = 1e6 / kLineTimeUs / shelltest::EmulatedCamera::kHeight;

bool isBayer() { return std::string(EMULATOR_EXTRA) == "--bayerrg8"; }

// What the view last drew, as it read it: bytes, line size and format.
struct Shown {
    std::vector<std::uint8_t> bytes;
    VYX::vyxImageInfo info{};
};

std::optional<Shown> shownFrame(GLImageView* view) {
    if (view == nullptr || !view->hasImage()) return std::nullopt;
    std::uint8_t* data = nullptr;
    std::size_t size = 0;
    Shown shown;
    view->getCurrentImageRaw(&data, &size, &shown.info);
    const std::unique_ptr<std::uint8_t[]> owned(data);
    if (data == nullptr || shown.info.lineSize == 0 || size < std::size_t(shown.info.lineSize) * 2) return std::nullopt;
    shown.bytes.assign(data, data + size);
    return shown;
}

// Mono12p: the view keeps the camera's packed bytes; line 0 is a byte ramp over its whole length.
QString mono12pProblem(const Shown& shown) {
    if (shown.info.pixelFormat != VYX::PixelFormat::Mono12p) return "the view shows another format";
    const std::size_t line = shelltest::EmulatedCamera::kWidth * 3 / 2;
    if (shown.info.lineSize != line) return QString("line size %1").arg(shown.info.lineSize);
    for (std::size_t x = 1; x < line; ++x)
        if (shown.bytes[x] != static_cast<std::uint8_t>(shown.bytes[x - 1] + 1))
            return QString("byte %1 of line 0 breaks the ramp").arg(x);
    return {};
}

// BayerRG8: the view shows the stream's RGB8 picture. Every line of the camera's frame is the
// same ramp (4096 is a multiple of 256), so the scene is grey and every colour of a pixel lies
// within a level or two of the ramp there, however the mosaic is interpolated; away from the
// wrap, where neighbours 255 and 0 meet.
QString bayerProblem(const Shown& shown) {
    if (shown.info.pixelFormat != VYX::PixelFormat::RGB8) return "the view shows another format";
    const std::size_t width = shelltest::EmulatedCamera::kWidth;
    if (shown.info.lineSize != width * 3) return QString("line size %1").arg(shown.info.lineSize);
    const auto start = static_cast<std::uint8_t>(shown.bytes[3 * 16 + 1] - 16);
    for (std::size_t y = 0; y < 2; ++y) {
        const std::uint8_t* line = shown.bytes.data() + y * width * 3;
        for (std::size_t x = 0; x < width; ++x) {
            const int level = static_cast<std::uint8_t>(start + x);
            if (level < 3 || level > 252) continue;
            for (int c = 0; c < 3; ++c) {
                if (std::abs(int(line[3 * x + c]) - level) > 2)
                    return QString("line %1, column %2, colour %3: %4 for %5")
                        .arg(y)
                        .arg(x)
                        .arg(c)
                        .arg(line[3 * x + c])
                        .arg(level);
            }
        }
    }
    return {};
}

}  // namespace

class DesktopFormatsTest : public QObject {
    Q_OBJECT

public:
    explicit DesktopFormatsTest(brindle::shell::Desktop& desktop) : m_window(desktop.window()) {}

private slots:
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        m_camera = std::make_unique<shelltest::EmulatedCamera>(
            kCameraIp, kSerial, std::vector<std::string>{EMULATOR_EXTRA, "--line-time", std::to_string(kLineTimeUs)});
        m_window.resize(1280, 980);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void cleanupTestCase() { m_camera.reset(); }

    void openTheCamera() { m_road.walkTo(Stage::Open); }
    void everyFrameIsPainted() { m_road.walkTo(Stage::Paint); }
    void thePictureIsTheCameras() { m_road.walkTo(Stage::Picture); }
    void stopAndDisconnect() { m_road.walkTo(Stage::StopAndDisconnect); }

private:
    enum class Stage { Open, Paint, Picture, StopAndDisconnect };

    void stepOpen() {
        QTreeWidgetItem* row = shelltest::discoverInDialog(m_window, kSerial);
        QVERIFY2(row != nullptr, "the emulated camera was not discovered");
        row->setCheckState(0, Qt::Checked);
        QVERIFY(shelltest::openCheckedCamera(m_window));
        Marlo::IDevice* camera = m_window.deviceTable().getSelectedDevice();
        std::int64_t format = 0;
        QCOMPARE(VYX::vyx().getFeatureInt(camera->VYX::Camera::nativeHandle(), "PixelFormat", &format,
                                          VYX::VYX_DEVICE_MODULE),
                 0);
        QCOMPARE(std::uint32_t(format), isBayer() ? VYX::PixelFormat::BayerRG8 : VYX::PixelFormat::Mono12p);
    }

    void stepPaint() {
        QVERIFY2(child<QAction>(&m_window, QStringLiteral("actionStart_grabbing"))->isEnabled(),
                 "no camera to grab from");
        child<QAction>(&m_window, QStringLiteral("actionStart_grabbing"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(&m_window, QStringLiteral("actionStop_grabbing"))->isEnabled(),
                                 kWaitMs);
        // Both figures count frames over the same second: the displayed one keeps up with the
        // camera's once the display runs.
        QTRY_VERIFY2_WITH_TIMEOUT(keepsUp(), qPrintable(fpsText()), kWaitMs);
        screenshot("grabbing");
    }

    void stepPicture() {
        // Without a grabbing camera no picture can come: say so instead of waiting.
        QVERIFY2(child<QAction>(&m_window, QStringLiteral("actionStop_grabbing"))->isEnabled(),
                 "the camera is not grabbing");
        std::optional<Shown> shown;
        QString problem = "nothing shown";
        QTRY_VERIFY2_WITH_TIMEOUT((shown = shownNow()).has_value() &&
                                      (problem = isBayer() ? bayerProblem(*shown) : mono12pProblem(*shown)).isEmpty(),
                                  qPrintable(problem), kWaitMs);
        QCOMPARE(int(shown->info.width), shelltest::EmulatedCamera::kWidth);
        QCOMPARE(int(shown->info.height), shelltest::EmulatedCamera::kHeight);
    }

    void stepStopAndDisconnect() {
        QVERIFY2(child<QAction>(&m_window, QStringLiteral("actionStop_grabbing"))->isEnabled(),
                 "the camera is not grabbing");
        child<QAction>(&m_window, QStringLiteral("actionStop_grabbing"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(&m_window, QStringLiteral("actionStart_grabbing"))->isEnabled(),
                                 kWaitMs);
        child<QAction>(&m_window, QStringLiteral("actionDisconnect"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_window.deviceTable().empty(), kWaitMs);
    }

    QString fpsText() const {
        const QList<CentralDisplay*> displays = m_window.findChildren<CentralDisplay*>();
        return displays.isEmpty() ? QString() : child<QLineEdit>(displays.first(), "lineEditFPS")->text();
    }

    // "displayed (camera)": the camera's figure within 10 % of its set rate, the displayed one
    // at least 90 % of the camera's.
    bool keepsUp() const {
        const QString text = fpsText();
        bool okShown = false;
        bool okCamera = false;
        const double shown = text.section(' ', 0, 0).toDouble(&okShown);
        const double camera = text.section('(', 1).section(')', 0, 0).toDouble(&okCamera);
        return okShown && okCamera && std::abs(camera - kCameraRate) <= 0.1 * kCameraRate && shown >= kKeepUp * camera;
    }

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer checks every byte the window's flush copies: the display's pace is then the
    // tool's, not the program's (the benchmarks measure it). Frames must still be painted.
    static constexpr double kKeepUp = 0.1;
#else
    static constexpr double kKeepUp = 0.9;
#endif

    std::optional<Shown> shownNow() const {
        for (CentralDisplay* display : m_window.findChildren<CentralDisplay*>()) {
            const std::shared_ptr<CentralViewer> viewer = display->getCentralViewer();
            if (!viewer) continue;
            if (auto shown = shownFrame(viewer->getImageView())) return shown;
        }
        return std::nullopt;
    }

    void screenshot(const char* stage) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        m_window.repaint();
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen != nullptr);
        const QString name = QString::fromLatin1(stage) + "_" + QString::fromUtf8(EMULATOR_EXTRA).remove('-');
        QVERIFY(
            !brindle::qttest::saveScreenshot(screen->grabWindow(0).toImage(), "formats", qPrintable(name)).isEmpty());
    }

    MarloMainWindow& m_window;
    std::unique_ptr<shelltest::EmulatedCamera> m_camera;
    shelltest::Road m_road{{[this] { stepOpen(); }, [this] { stepPaint(); }, [this] { stepPicture(); },
                            [this] { stepStopAndDisconnect(); }},
                           [this] { shelltest::backToStart(m_window); }};
};

int main(int argc, char** argv) {
    const auto desktop = brindle::shell::buildApplication(argc, argv);
    DesktopFormatsTest test(*desktop);
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_formats_test.moc"
