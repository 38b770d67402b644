// Two emulated cameras on one adapter in the real window, over VYX and rookwell.cti (child
// processes of this test's own network namespace): the discovery dialog lists both, both
// open and grab, and closing one leaves the other beating, watched and grabbing with no
// disconnect message.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <map>
#include <memory>
#include <vector>

#include <qttest/QtTestSupport.h>

#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "model/qt/DataStreamQt.h"
#include "panels/DiscoveryDlg.h"
#include "panels/DiscoveryNames.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"
#include "EmulatedCamera.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;

namespace {
constexpr std::uint32_t kIps[] = {0x7F000021, 0x7F000022};  // 127.0.0.33 and .34
constexpr const char* kSerials[] = {"TWOEMU01", "TWOEMU02"};
constexpr int kWaitMs = 60000;
constexpr int kTicksAfterClose = 20;

std::uint64_t delivered(Marlo::IDevice* camera) {
    DataStreamQt* stream = camera->getDataStream(0);
    if (stream == nullptr) return 0;
    vyxAcquistionStatistics stats{};
    return VYX::vyx().getAcquisitionStatistics(stream->nativeHandle(), &stats) == 0 ? stats.numDelivered : 0;
}
}  // namespace

class TwoCamerasE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        std::vector<std::uint32_t> ips;
        for (std::uint32_t ip : kIps) {
            QVERIFY(gevtest::addLoopbackAddress(ip));
            ips.push_back(ip);
        }
        m_stage = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, ips);
        for (int k = 0; k < 2; ++k)
            m_cameras.push_back(e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(kIps[k]), "--serial", kSerials[k],
                                                  "--width", "1024", "--height", "16", "--line-time", "250"},
                                                 kIps[k], m_stage->folder() / (std::string(kSerials[k]) + ".log")));
        brindle::shell::deviceTimes().heartbeatTick = std::chrono::milliseconds(1000);
    }
    void cleanupTestCase() {
        brindle::shell::deviceTimes() = brindle::shell::DeviceTimes{};
        m_cameras.clear();
        m_stage.reset();
    }

    void closingOneLeavesTheOther() {
        MarloMainWindow window;
        window.resize(1280, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        child<QAction>(&window, "actionDiscovery")->trigger();
        DiscoveryDlg* dialog = window.discoveryDialog();
        QVERIFY(dialog != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), kWaitMs);
        child<QSpinBox>(dialog, names::kTimeoutEdit)->setValue(2000);
        auto* tree = child<QTreeWidget>(dialog, names::kDeviceTree);
        auto* discover = child<QPushButton>(dialog, names::kDiscoveryButton);
        auto* label = child<QLabel>(dialog, names::kDiscoveryLabel);
        const auto idle = [discover, label] { return discover->isEnabled() && label->text() != names::kRunningText; };
        const auto both = [tree] {
            return shelltest::discoveredCamera(tree, kSerials[0]) && shelltest::discoveredCamera(tree, kSerials[1]);
        };
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
        // A lost discovery datagram costs one round; the next press asks again.
        for (int round = 0; round < 3 && !both(); ++round) {
            QTest::mouseClick(discover, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
        }
        QVERIFY2(both(), "the two cameras were not listed");
        for (const char* serial : kSerials) shelltest::discoveredCamera(tree, serial)->setCheckState(0, Qt::Checked);
        QTest::mouseClick(child<QPushButton>(dialog, names::kOpenButton), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.deviceTable().size(), std::size_t(2), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(&window, "actionStart_grabbing")->isEnabled(), kWaitMs);

        // Each table entry is the camera of its own serial.
        std::map<QString, std::uint64_t> idOf;
        for (const auto& [id, device] : window.deviceTable().devices())
            idOf[QString::fromUtf8(device->getDeviceInfo().serialNumber)] = id;
        QCOMPARE(idOf.size(), std::size_t(2));
        QVERIFY(idOf.count(kSerials[0]) == 1 && idOf.count(kSerials[1]) == 1);

        child<QAction>(&window, "actionStart_grabbing")->trigger();
        for (const char* serial : kSerials) {
            Marlo::IDevice* camera = window.deviceTable().getDevice(idOf[serial]);
            QVERIFY(camera != nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(delivered(camera) >= 5, kWaitMs);
        }

        QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
        QVERIFY(QMetaObject::invokeMethod(&window, "closeDevice", Q_ARG(int, int(idOf[kSerials[1]]))));
        QCOMPARE(window.deviceTable().size(), std::size_t(1));
        Marlo::IDevice* kept = window.deviceTable().getDevice(idOf[kSerials[0]]);
        QVERIFY(kept != nullptr && kept->isOpen());
        QTabWidget* pages = window.findDeviceFeatureTab(kept);
        QVERIFY(pages != nullptr);
        const int pageCount = pages->count();
        QVERIFY(pageCount > 0);

        const std::uint64_t before = delivered(kept);
        QSignalSpy ticks(&window, &MarloMainWindow::heartbeatSent);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= kTicksAfterClose, 4 * kTicksAfterClose * 1000);
        for (const QList<QVariant>& tick : ticks) QVERIFY2(tick.at(0).toBool(), "a tick found the camera silent");
        QVERIFY(lines(log).filter("Device is disconnected!").isEmpty());
        QVERIFY(lines(log).filter("Unable to connect").isEmpty());
        QCOMPARE(window.deviceTable().size(), std::size_t(1));
        QVERIFY(kept->isOpen());
        QCOMPARE(pages->count(), pageCount);
        QVERIFY(delivered(kept) > before);
        QVERIFY(!child<QLabel>(&window, "deviceStatusLabel")->isHidden());
        QVERIFY(!brindle::qttest::saveScreenshot(&window, "tallowmere", "two_cameras_one_closed").isEmpty());

        child<QAction>(&window, "actionStop_grabbing")->trigger();
        child<QAction>(&window, "actionDisconnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.deviceTable().empty(), kWaitMs);
    }

private:
    static QStringList lines(const QSignalSpy& spy) {
        QStringList out;
        for (const QList<QVariant>& call : spy) out << call.at(0).toString();
        return out;
    }

    std::unique_ptr<e2e::Stage> m_stage;
    std::vector<std::unique_ptr<gevtest::Child>> m_cameras;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    brindle::shell::registerResources();
    TwoCamerasE2eTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "twocameras_e2e_test.moc"
