// The real program with eight displays of every view type on one stream of the emulated
// camera while it grabs: whatever the views keep, the camera never runs out of buffers. At 5
// buffers and at 2, each display goes on showing new frames for 30 s and the camera's rate
// stays that of its line time; Stop and Start resume it; the same with a frame burst
// recording and a plot's ROI window open. Screenshot in <build>/screenshots/views/. Each test
// function is one stage; run alone or in any order, it first walks the road up to its stage.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "DesktopSteps.h"
#include "EmulatedCamera.h"
#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/ImageOptions.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ConfigureCentralDisplay.h"
#include "display/central/CustomSplitter.h"
#include "display/central/CustomTabWidget.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"
#include "plots/ObjectNames.h"
#include "plots/Plot.h"
#include "display/ImageViewScrolled.h"
#include "plots/ROIWindow.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"

using brindle::qttest::child;

namespace {

constexpr std::uint32_t kCameraIp = 0x7F00002D;  // 127.0.0.45
constexpr const char* kSerial = "HOLDING1";
constexpr int kWaitMs = 60000;
// 25 frames a second: 1e6 / (625 µs × 64 lines). Under ThreadSanitizer the eight displays show
// some 6 frames a second between them, and each display's figure of the camera's rate is taken
// from the frames that reach it: there the camera sends 2.5 a second. The views hold as many
// buffers at any rate.
#if defined(__SANITIZE_THREAD__)
constexpr double kLineTimeUs = 6250.0;
#else
constexpr double kLineTimeUs = 625.0;
#endif
constexpr double kCameraRate = 1e6 / kLineTimeUs / shelltest::EmulatedCamera::kHeight;
constexpr qint64 kWatchMs = 30000;
// Within this every display shows a newer frame than at its start; far more than a frame's time.
constexpr int kAdvanceMs = 10000;

// The displays added to the one the camera opens with: with it, every view type, eight in all.
// The green "+" offers five of them; the others are chosen in the new display's own box.
struct AddedView {
    const char* created;
    const char* shown;
};
const AddedView kAddedViews[] = {
    {"Single Channel", "Single Channel"},
    {"All Channel", "Stitched Image"},
    {"Horizontal Line Plot", "Horizontal Line Plot"},
    {"Vertical Line Plot", "Vertical Line Plot"},
    {"Histogram", "Histogram"},
    {"All Channel", "Each Line Info Block Plot"},
    {"All Channel", "All Channel"},
};

}  // namespace

class DesktopViewsHoldFramesTest : public QObject {
    Q_OBJECT

public:
    explicit DesktopViewsHoldFramesTest(brindle::shell::Desktop& desktop) : m_window(desktop.window()) {}

private slots:
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        m_camera = std::make_unique<shelltest::EmulatedCamera>(
            kCameraIp, kSerial, std::vector<std::string>{"--line-time", std::to_string(kLineTimeUs)});
        m_window.resize(1280, 1000);
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    }

    void cleanupTestCase() {
        clearCounters();
        m_camera.reset();
    }

    void openTheCamera() { m_road.walkTo(Stage::Open); }
    void eightDisplaysOfEveryViewType() { m_road.walkTo(Stage::Displays); }
    void fiveBuffersKeepEveryDisplayGoing() { m_road.walkTo(Stage::FiveBuffers); }
    void twoBuffersKeepEveryDisplayGoing() { m_road.walkTo(Stage::TwoBuffers); }
    void frameBurstAndRoiWindowToo() { m_road.walkTo(Stage::BurstAndRoi); }
    void stopAndDisconnect() { m_road.walkTo(Stage::StopAndDisconnect); }

private:
    enum class Stage { Open, Displays, FiveBuffers, TwoBuffers, BurstAndRoi, StopAndDisconnect };

    QAction* action(const char* name) { return child<QAction>(&m_window, QString::fromLatin1(name)); }

    DataStreamQt* stream() const {
        Marlo::IDevice* camera = m_window.deviceTable().getSelectedDevice();
        return camera != nullptr ? camera->getDataStream(0) : nullptr;
    }

    void stepOpen() {
        clearCounters();
        QVERIFY2(shelltest::openThroughDiscovery(m_window, kSerial), "the emulated camera did not open");
        QTRY_COMPARE_WITH_TIMEOUT(m_window.findChildren<CentralDisplay*>().size(), 1, kWaitMs);
    }

    // Seven more displays through the green "+", then each in a pane of its own, all in sight.
    void stepDisplays() {
        auto* splitter = m_window.findChild<CustomSplitter*>();
        QVERIFY(splitter != nullptr);
        CustomTabWidget* tabs = splitter->getTabWidgets().value(0);
        QVERIFY(tabs != nullptr);
        for (const AddedView& view : kAddedViews) {
            const int before = tabs->count();
            brindle::qttest::ModalResponder responder;
            responder.setHandler([&view](QWidget* modal) {
                auto* dialog = qobject_cast<ConfigureCentralDisplay*>(modal);
                if (dialog == nullptr) return false;
                child<QComboBox>(dialog, "cb_viewType")->setCurrentText(QString::fromLatin1(view.created));
                QTest::mouseClick(child<QPushButton>(dialog, "pb_create"), Qt::LeftButton);
                return true;
            });
            emit tabs->tabAddRequested();
            QCOMPARE(responder.count(), 1);
            QTRY_COMPARE_WITH_TIMEOUT(tabs->count(), before + 1, kWaitMs);
            auto* added = qobject_cast<CentralDisplay*>(tabs->widget(tabs->count() - 1));
            QVERIFY(added != nullptr);
            if (QString::fromLatin1(view.shown) != view.created) {
                child<QComboBox>(added, "cb_viewType")->setCurrentText(QString::fromLatin1(view.shown));
                QTRY_COMPARE_WITH_TIMEOUT(added->getViewTypeName(), QString::fromLatin1(view.shown), kWaitMs);
            }
        }
        // Side by side, with the whole width: the docks make room.
        for (QDockWidget* dock : m_window.findChildren<QDockWidget*>()) dock->hide();
        while (tabs->count() > 1) {
            const int panes = int(splitter->getTabWidgets().size());
            emit tabs->newHorizontalSplitViewRequested();
            QTRY_COMPARE_WITH_TIMEOUT(int(splitter->getTabWidgets().size()), panes + 1, kWaitMs);
        }
        const QList<CentralDisplay*> displays = m_window.findChildren<CentralDisplay*>();
        QCOMPARE(displays.size(), 8);
        QStringList kinds;
        for (CentralDisplay* display : displays) {
            QTRY_VERIFY_WITH_TIMEOUT(display->isVisible() && display->getCentralViewer() != nullptr, kWaitMs);
            kinds << display->getViewTypeName();
            countPaints(display);
        }
        for (const AddedView& view : kAddedViews)
            QVERIFY2(kinds.contains(QString::fromLatin1(view.shown)), qPrintable(kinds.join(", ")));
        screenshot("eight_displays");
    }

    void stepFiveBuffers() {
        grabWith(5);
        if (QTest::currentTestFailed()) return;
        screenshot("eight_displays_5_buffers");
        stopAndStartTwice();
    }

    void stepTwoBuffers() {
        grabWith(2);
        if (QTest::currentTestFailed()) return;
        screenshot("eight_displays_2_buffers");
        stopAndStartTwice();
    }

    // A frame burst recording on the first image display and the ROI window of a plot open,
    // at the smaller buffer count.
    void stepBurstAndRoi() {
        CentralDisplay* image = nullptr;
        Plot* plot = nullptr;
        for (CentralDisplay* display : m_window.findChildren<CentralDisplay*>()) {
            if (image == nullptr && display->getViewTypeName() == "All Channel") image = display;
            if (plot == nullptr && display->getViewTypeName() == "Horizontal Line Plot")
                plot = qobject_cast<Plot*>(display->getCentralViewer().get());
        }
        QVERIFY(image != nullptr && plot != nullptr);
        child<QCheckBox>(image->getImageOptions(), "cb_enableFrameburstMode")->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(stream() != nullptr && stream()->isFrameburstActive(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!plot->getLastImage().isNull(), kWaitMs);
        child<QPushButton>(plot, brindle::plots::names::kSelectROI)->click();
        QWidget* roi = plot->getROIWindow()->getImageView();
        QVERIFY(QTest::qWaitForWindowExposed(roi));
        keepGoing("frame burst and ROI window");
        if (QTest::currentTestFailed()) return;
        stopAndStartTwice();
        if (QTest::currentTestFailed()) return;
        screenshot("eight_displays_burst_and_roi");
        roi->close();
        child<QCheckBox>(image->getImageOptions(), "cb_enableFrameburstMode")->setChecked(false);
    }

    void stepStopAndDisconnect() {
        QVERIFY2(action("actionStop_grabbing")->isEnabled(), "the camera is not grabbing");
        action("actionStop_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStart_grabbing")->isEnabled(), kWaitMs);
        clearCounters();
        action("actionDisconnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(m_window.deviceTable().empty(), kWaitMs);
    }

    // Grabbing with `buffers` buffers (the count is taken at the start), then 30 s of it.
    void grabWith(int buffers) {
        DataStreamQt* grabbed = stream();
        QVERIFY(grabbed != nullptr);
        if (action("actionStop_grabbing")->isEnabled()) {
            action("actionStop_grabbing")->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(action("actionStart_grabbing")->isEnabled(), kWaitMs);
        }
        m_window.config()->setNumBuffersForStream(grabbed->getName().c_str(), buffers);
        start();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(grabbed->openedBufferCount(), std::uint32_t(buffers));
        keepGoing(qPrintable(QStringLiteral("%1 buffers").arg(buffers)));
    }

    void start() {
        QVERIFY2(action("actionStart_grabbing")->isEnabled(), "no camera to grab from");
        action("actionStart_grabbing")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(action("actionStop_grabbing")->isEnabled(), kWaitMs);
    }

    void stopAndStartTwice() {
        for (int round = 1; round <= 2; ++round) {
            action("actionStop_grabbing")->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(action("actionStart_grabbing")->isEnabled(), kWaitMs);
            start();
            if (QTest::currentTestFailed()) return;
            QVERIFY2(everyDisplayAdvances(), qPrintable(QStringLiteral("after Start %1: %2").arg(round).arg(report())));
        }
    }

    // For 30 s, every display shows ever newer frames, and the camera keeps its rate.
    void keepGoing(const char* what) {
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < kWatchMs) {
            QVERIFY2(everyDisplayAdvances(),
                     qPrintable(QStringLiteral("%1, after %2 ms: %3").arg(what).arg(watched.elapsed()).arg(report())));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(cameraKeepsItsRate(), qPrintable(report()), kWaitMs);
    }

    // What each display has shown: image views count their frames, plots their redrawn pictures.
    struct Counter {
        QPointer<CentralDisplay> display;
        std::shared_ptr<int> paints = std::make_shared<int>(0);
        QMetaObject::Connection connection;
    };

    void countPaints(CentralDisplay* display) {
        Counter counter;
        counter.display = display;
        GLImageView* view = display->getCentralViewer()->getImageView();
        QVERIFY(view != nullptr);
        counter.connection = connect(view, &GLImageView::imagePainted, this, [paints = counter.paints] { ++*paints; });
        m_counters.push_back(counter);
    }

    void clearCounters() {
        for (const Counter& counter : m_counters) disconnect(counter.connection);
        m_counters.clear();
    }

    static bool showsImage(CentralDisplay* display) {
        const QString kind = display->getViewTypeName();
        return kind == "All Channel" || kind == "Single Channel" || kind == "Stitched Image";
    }

    static std::int64_t shown(const Counter& counter) {
        if (!counter.display) return -1;
        if (!showsImage(counter.display)) return *counter.paints;
        return child<QLineEdit>(counter.display.data(), "lineEditFrameNr")->text().toLongLong();
    }

    bool everyDisplayAdvances() {
        if (m_counters.size() != 8) return false;
        std::vector<std::int64_t> before;
        for (const Counter& counter : m_counters) before.push_back(shown(counter));
        return QTest::qWaitFor(
            [&] {
                for (std::size_t i = 0; i < m_counters.size(); ++i)
                    if (shown(m_counters[i]) <= before[i]) return false;
                return true;
            },
            kAdvanceMs);
    }

    // The camera's figure of the FPS field: "shown (camera)".
    static double cameraRate(CentralDisplay* display) {
        const QString text = child<QLineEdit>(display, "lineEditFPS")->text();
        bool ok = false;
        const double rate = text.section('(', 1).section(')', 0, 0).toDouble(&ok);
        return ok ? rate : -1.0;
    }

    bool cameraKeepsItsRate() {
        for (const Counter& counter : m_counters) {
            if (!counter.display || !showsImage(counter.display)) continue;
            if (std::abs(cameraRate(counter.display) - kCameraRate) > 0.1 * kCameraRate) return false;
        }
        return true;
    }

    QString report() {
        QStringList parts;
        for (const Counter& counter : m_counters) {
            if (!counter.display) {
                parts << "(gone)";
                continue;
            }
            QString part = counter.display->getViewTypeName() + ": " + QString::number(shown(counter));
            if (showsImage(counter.display))
                part += " FPS " + child<QLineEdit>(counter.display.data(), "lineEditFPS")->text();
            parts << part;
        }
        return parts.join("; ");
    }

    void screenshot(const char* name) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        m_window.repaint();
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen != nullptr);
        QVERIFY(!brindle::qttest::saveScreenshot(screen->grabWindow(0).toImage(), "views", name).isEmpty());
    }

    MarloMainWindow& m_window;
    std::unique_ptr<shelltest::EmulatedCamera> m_camera;
    std::vector<Counter> m_counters;
    shelltest::Road m_road{
        {[this] { stepOpen(); }, [this] { stepDisplays(); }, [this] { stepFiveBuffers(); },
         [this] { stepTwoBuffers(); }, [this] { stepBurstAndRoi(); }, [this] { stepStopAndDisconnect(); }},
        [this] {
            clearCounters();
            shelltest::backToStart(m_window);
        }};
};

int main(int argc, char** argv) {
    const auto desktop = brindle::shell::buildApplication(argc, argv);
    DesktopViewsHoldFramesTest test(*desktop);
    return QTest::qExec(&test, argc, argv);
}

#include "desktop_views_hold_frames_test.moc"
