// Two emulated cameras in the real window, over VYX and rookwell.cti (child processes of this
// test's own network namespace), on one adapter and on two (lo and one end of a veth pair):
// the discovery dialog lists both, both open and grab, and closing one leaves the other
// beating, watched and grabbing with no disconnect message.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <qttest/QtTestSupport.h>

#include "model/VyxCalls.h"
#include "model/qt/IDevice.h"
#include "model/qt/DataStreamQt.h"
#include "panels/DiscoveryDlg.h"
#include "panels/ObjectNames.h"
#include "shell/MarloApplication.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"
#include "DesktopSteps.h"
#include "EmulatedCamera.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;

namespace {
// Written in host order, so the last byte 0x21 is 33. In the row with two adapters the second
// entry gives way to kCameraEndIp.
constexpr std::uint32_t kLoopbackIps[] = {0x7F000021, 0x7F000022};  // 127.0.0.33 and .34
// The second adapter: one end of a veth pair of this namespace holds the host's address, the
// other end the second camera's.
constexpr const char* kHostEnd = "camnet0";
// Stays out of the adapter list that the test hands to the stage, which gets only "lo" and
// kHostEnd; the second camera answers from this end.
constexpr const char* kCameraEnd = "camnet1";
constexpr std::uint32_t kHostEndIp = 0x0A4D0001;    // 10.77.0.1
constexpr std::uint32_t kCameraEndIp = 0x0A4D0002;  // 10.77.0.2
// The index ties things together: entry k names the camera at ips[k], its log file and its key in
// idOf.
constexpr const char* kSerials[] = {"TWOEMU01", "TWOEMU02"};
constexpr int kWaitMs = 60000;

// Gives 0 for a missing stream as well as for a failed statistics call, so a caller that polls for
// a minimum simply keeps waiting instead of failing on the spot.
std::uint64_t delivered(Marlo::IDevice* camera) {
    DataStreamQt* stream = camera->getDataStream(0);
    if (stream == nullptr) return 0;
    vyxAcquistionStatistics stats{};
    return VYX::vyx().getAcquisitionStatistics(stream->nativeHandle(), &stats) == 0 ? stats.numDelivered : 0;
}

// Makes the veth pair (once per process; the namespace is this test's own). Empty when it is
// there, else why not.
QString makeSecondAdapter() {
    // A static initialised by a lambda runs the commands on the first call only, and later calls
    // return the same result, a failure included. Running them again would fail, since the link
    // names would already exist.
    static QString problem = [] {
        const std::string commands[] = {
            std::string("ip link add ") + kHostEnd + " type veth peer name " + kCameraEnd,
            std::string("ip addr add ") + e2e::ipText(kHostEndIp) + "/24 dev " + kHostEnd,
            std::string("ip addr add ") + e2e::ipText(kCameraEndIp) + "/24 dev " + kCameraEnd,
            std::string("ip link set ") + kHostEnd + " up",
            std::string("ip link set ") + kCameraEnd + " up",
        };
        // Stops at the first command that fails, because the later ones need the links the first
        // one makes. The command's own error output is discarded; the returned text names the
        // command instead.
        for (const std::string& command : commands)
            if (std::system((command + " 2>/dev/null").c_str()) != 0)
                return QString::fromStdString("cannot run: " + command);
        return QString();
    }();
    return problem;
}
}  // namespace

class TwoCamerasE2eTest : public QObject {
    Q_OBJECT

private slots:
    // The network check comes first: a skip here skips the whole test before anything is started.
    // The shorter heartbeat goes into settings shared by the process, so it has to be set before a
    // window opens cameras.
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        brindle::shell::deviceTimes().heartbeatTick = std::chrono::milliseconds(1000);
    }
    // Puts the shared times back to their default-constructed values.
    void cleanupTestCase() { brindle::shell::deviceTimes() = brindle::shell::DeviceTimes{}; }
    // Runs after each row, also a failed or skipped one. The cameras go before the stage because
    // their logs lie in the stage's folder.
    void cleanup() {
        m_cameras.clear();
        m_stage.reset();
    }

    // With the tick set to 1000 ms, the two rows watch the remaining camera for about 20 seconds
    // and about a minute.
    void closingOneLeavesTheOther_data() {
        QTest::addColumn<bool>("twoAdapters");
        QTest::addColumn<int>("ticksAfterClose");
        QTest::newRow("one adapter") << false << 20;
        QTest::newRow("lo and a veth adapter") << true << 60;
    }

    void closingOneLeavesTheOther() {
        QFETCH(bool, twoAdapters);
        QFETCH(int, ticksAfterClose);
        std::uint32_t ips[] = {kLoopbackIps[0], kLoopbackIps[1]};
        std::vector<std::string> adapters{"lo"};
        if (twoAdapters) {
            // Skips this row alone; the row with one adapter needs no veth pair.
            const QString problem = makeSecondAdapter();
            if (!problem.isEmpty()) QSKIP(qPrintable(problem));
            ips[1] = kCameraEndIp;
            adapters.push_back(kHostEnd);
        }
        // The veth address is left out because makeSecondAdapter() has already put it on the
        // camera's end; only loopback addresses are added here.
        for (int k = 0; k < 2; ++k)
            if (ips[k] != kCameraEndIp) QVERIFY(gevtest::addLoopbackAddress(ips[k]));
        // Has to exist before the cameras start, since their log paths are built from its folder.
        m_stage = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, std::vector<std::uint32_t>{ips[0], ips[1]}, adapters);
        for (int k = 0; k < 2; ++k)
            m_cameras.push_back(
                e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(ips[k]), "--serial", kSerials[k], "--width",
                                  "1024", "--height", "16", "--line-time", "250"},
                                 ips[k], m_stage->folder() / (std::string(kSerials[k]) + ".log")));

        // A local, so it is destroyed before cleanup() runs, while the cameras and the stage are
        // still there.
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
        // Both signs are needed: the button is enabled again and the label no longer shows the
        // running text.
        const auto idle = [discover, label] { return discover->isEnabled() && label->text() != names::kRunningText; };
        const auto both = [tree] {
            return shelltest::discoveredCamera(tree, kSerials[0]) && shelltest::discoveredCamera(tree, kSerials[1]);
        };
        // Lets a search that is already under way end before the button is pressed.
        QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
        // A lost discovery datagram costs one round; the next press asks again.
        for (int round = 0; round < 3 && !both(); ++round) {
            QTest::mouseClick(discover, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(idle(), kWaitMs);
        }
        QVERIFY2(both(), "the two cameras were not listed");
        // The items are used without a null check because both() has just held.
        for (const char* serial : kSerials) shelltest::discoveredCamera(tree, serial)->setCheckState(0, Qt::Checked);
        QTest::mouseClick(child<QPushButton>(dialog, names::kOpenButton), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window.deviceTable().size(), std::size_t(2), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(&window, "actionStart_grabbing")->isEnabled(), kWaitMs);

        // Each table entry is the camera of its own serial.
        std::map<QString, std::uint64_t> idOf;
        for (const auto& [id, device] : window.deviceTable().devices())
            idOf[QString::fromUtf8(device->getDeviceInfo().serialNumber)] = id;
        // The map is keyed by serial, so two devices reporting the same one would collapse into a
        // single entry and fail here.
        QCOMPARE(idOf.size(), std::size_t(2));
        // Checked before idOf is indexed, since operator[] on a missing serial would quietly
        // insert id 0.
        QVERIFY(idOf.count(kSerials[0]) == 1 && idOf.count(kSerials[1]) == 1);
        // Each camera came through the interface of the adapter it answers on.
        QString interfaces[2];
        for (int k = 0; k < 2; ++k)
            interfaces[k] =
                QString::fromUtf8(window.deviceTable().getDevice(idOf[kSerials[k]])->getDeviceInfo().interfaceID);
        // Works in both directions: with one adapter the interface ids must be equal, with two
        // they must differ.
        QVERIFY2((interfaces[0] != interfaces[1]) == twoAdapters, qPrintable(interfaces[0] + " / " + interfaces[1]));

        child<QAction>(&window, "actionStart_grabbing")->trigger();
        for (const char* serial : kSerials) {
            Marlo::IDevice* camera = window.deviceTable().getDevice(idOf[serial]);
            QVERIFY(camera != nullptr);
            QTRY_VERIFY_WITH_TIMEOUT(delivered(camera) >= 5, kWaitMs);
        }

        // Each camera has its configuration pages under its own tab.
        const auto pagesOf = [&window](std::uint64_t id) {
            // Null when no tab widget carries this id, which lets the same lookup prove later that
            // the closed camera's pages are gone.
            return window.findChild<QTabWidget*>(QStringLiteral("pluginsTabWidget%1").arg(id));
        };
        QTRY_VERIFY_WITH_TIMEOUT(pagesOf(idOf[kSerials[0]]) != nullptr && pagesOf(idOf[kSerials[1]]) != nullptr,
                                 kWaitMs);
        // Taken with both cameras open, to be compared with the rebuilt pages after the close.
        const int keptPageGroups = pagesOf(idOf[kSerials[0]])->count();
        QVERIFY(keptPageGroups > 0);

        shelltest::LogLines log(window);
        // Called by name, so closeDevice must stay invokable with exactly one int, hence the cast
        // of the id. On the window's own thread the call is direct, which is why the table size is
        // checked next without waiting.
        QVERIFY(QMetaObject::invokeMethod(&window, "closeDevice", Q_ARG(int, int(idOf[kSerials[1]]))));
        QCOMPARE(window.deviceTable().size(), std::size_t(1));
        Marlo::IDevice* kept = window.deviceTable().getDevice(idOf[kSerials[0]]);
        QVERIFY(kept != nullptr && kept->isOpen());
        QTabWidget* pages = window.findDeviceFeatureTab(kept);
        QVERIFY(pages != nullptr);
        const int pageCount = pages->count();
        QVERIFY(pageCount > 0);

        // The baseline is read after the close, so a higher count at the end proves that frames
        // arrived without the other camera.
        const std::uint64_t before = delivered(kept);
        QSignalSpy ticks(&window, &MarloMainWindow::heartbeatSent);
        // Allows four times the nominal duration: 20 ticks get 80000 ms, 60 ticks get 240000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= ticksAfterClose, 4 * ticksAfterClose * 1000);
        // The signal's first argument tells whether the camera answered; one false among the ticks
        // fails the test.
        for (const QList<QVariant>& tick : ticks) QVERIFY2(tick.at(0).toBool(), "a tick found the camera silent");
        QVERIFY(log.containing("Device is disconnected!").isEmpty());
        QVERIFY(log.containing("Unable to connect").isEmpty());
        QCOMPARE(window.deviceTable().size(), std::size_t(1));
        QVERIFY(kept->isOpen());
        QCOMPARE(pages->count(), pageCount);
        // The closed camera's pages went; the kept one's are rebuilt and shown.
        QCOMPARE(pagesOf(idOf[kSerials[1]]), nullptr);
        // Looked up afresh by name, as a pointer from before the rebuild may no longer be the
        // widget in use.
        QTabWidget* keptPages = pagesOf(idOf[kSerials[0]]);
        QVERIFY(keptPages != nullptr);
        QCOMPARE(keptPages->count(), keptPageGroups);
        // The pages count as visible only when their dock is shown too, and raising it brings it
        // forward if it shares its place with other docks.
        auto* configuration = child<QDockWidget>(&window, "dwGrabbing");
        configuration->show();
        configuration->raise();
        QTRY_VERIFY_WITH_TIMEOUT(keptPages->isVisible(), kWaitMs);
        QVERIFY(delivered(kept) > before);
        QVERIFY(!child<QLabel>(&window, "deviceStatusLabel")->isHidden());
        QVERIFY(!brindle::qttest::saveScreenshot(&window, "tallowmere",
                                                 twoAdapters ? "two_adapters_one_closed" : "two_cameras_one_closed")
                     .isEmpty());

        // Waiting for the empty table makes sure that no camera is still open when the window and
        // then the emulators go.
        child<QAction>(&window, "actionStop_grabbing")->trigger();
        child<QAction>(&window, "actionDisconnect")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.deviceTable().empty(), kWaitMs);
    }

private:
    // Declared before the cameras, so even without cleanup() the members are destroyed in the same
    // order: cameras first, then the stage.
    std::unique_ptr<e2e::Stage> m_stage;
    std::vector<std::unique_ptr<gevtest::Child>> m_cameras;
};

// Stands in for QTEST_MAIN, which would create a plain QApplication.
int main(int argc, char** argv) {
    // The program's application object: the window finds the page plug-ins through it.
    MarloApplication app(argc, argv);
    brindle::shell::registerResources();
    TwoCamerasE2eTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "twocameras_e2e_test.moc"
