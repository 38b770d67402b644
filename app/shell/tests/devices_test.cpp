// The devices part alone over test-producer cameras, a fake desktop and recorded links:
// discovery asks only when something would be lost, an opened camera is shown once and a
// second open of its id is refused, a failed open leaves nothing behind, closing goes
// through the links, and a reset keeps closing and Exit away until it has ended.
#include <chrono>
#include <memory>

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "panels/DiscoveryDlg.h"
#include "shell/DeviceTimes.h"
#include "shell/Devices.h"
#include "shell/MessageLog.h"
#include "shell/WindowState.h"
#include "PartTest.h"
#include "PluginTestSupport.h"

using brindle::shell::Devices;

namespace {

constexpr int kWaitMs = 30000;

struct Rig : parttest::Desk {
    explicit Rig(const QByteArray& config = "devices=2;period_us=0") : producer(config) {}
    ~Rig() {
        devices.stopForExit();
        devices.closeForExit();
    }
    Marlo::IDevice* open(int id, int camera = 0) {
        return devices.open(id, producer.devices.at(static_cast<std::size_t>(camera)), plugintest::kOpenMode,
                            plugintest::kOpenTimeoutMs);
    }
    QStringList announcedLines() const {
        QStringList lines;
        for (const QList<QVariant>& call : announced) lines << call.at(0).toString();
        return lines;
    }

    plugintest::Producer producer;
    std::shared_ptr<ConfigData> settings = std::make_shared<ConfigData>();
    QAction discovery, disconnect, reset, exit, sync, saveImage, start, stop, snap;
    QLabel status;
    QWidget panel;  // enabled while a camera is open
    QTemporaryDir stateFolder;
    brindle::shell::WindowState state{stateFolder.filePath("windowDispState.ini")};
    QStringList asked;  // what the devices asked of the other parts, in order
    Devices devices{
        {&window,
         &discovery,
         &disconnect,
         &reset,
         &exit,
         &sync,
         &saveImage,
         &start,
         &stop,
         &snap,
         &status,
         {&panel},
         {&snap}},
        log,
        desktop.services(),
        settings,
        state,
        {[this](Marlo::IDevice*) { asked << "made"; }, [this] { asked << "close adjustment"; },
         [this](Marlo::IDevice*, int id) { asked << QStringLiteral("show %1").arg(id); },
         [this] { asked << "load pages"; }, [this] { asked << "unload pages"; },
         [this](Marlo::IDevice*) { asked << "closing"; }, [this] { asked << "all closing"; },
         [this] { asked << "all closed"; }, [this] { asked << "disconnected"; }, [this] { asked << "cameras back"; },
         [this](VYX::vyxErr, const QString&) { asked << "error"; }, [this] { asked << "adapter wizard"; },
         [this] { asked << "accepted"; },
         [this](Marlo::IDevice*, bool grabbing) { asked << (grabbing ? "grabbing" : "idle"); },
         [this](Marlo::IDevice*, bool open) { asked << (open ? "open" : "none open"); }, [] { return false; }}};
    QSignalSpy announced{&log, &brindle::shell::MessageLog::announced};
};

}  // namespace

class DevicesTest : public parttest::PartTest {
    Q_OBJECT

public:
    DevicesTest() : PartTest(Library::Opened) {}

private:
    void initProgram() override { brindle::shell::deviceTimes().resetPause = std::chrono::milliseconds(0); }
    void cleanupProgram() override { brindle::shell::deviceTimes() = brindle::shell::DeviceTimes{}; }

private slots:
    // Opening: the camera is followed before it opens, shown once when it is; the same id
    // again is refused with a line.
    void openShowsTheCameraOnce() {
        Rig rig;
        Marlo::IDevice* camera = rig.open(3);
        QVERIFY(camera != nullptr && camera->isOpen());
        QCOMPARE(rig.asked, QStringList({"made", "close adjustment", "show 3"}));
        QCOMPARE(rig.discovery.toolTip(), QString("Disconnect and run device discovery"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.asked.contains("open"), kWaitMs);
        QVERIFY(rig.panel.isEnabled() && rig.snap.isEnabled());
        rig.asked.clear();
        QCOMPARE(rig.open(3, 1), camera);
        QVERIFY(rig.asked.isEmpty());
        QCOMPARE(rig.announcedLines(), QStringList({"[WARNING]: Device ID #3 is already open."}));
        QCOMPARE(rig.devices.table().size(), std::size_t{1});
    }

    // A camera the producer refuses to open twice: it leaves the table, the pages are built
    // anew for the rest, and it is not shown.
    void failedOpenLeavesNothing() {
        Rig rig;
        QVERIFY(rig.open(0) != nullptr);
        rig.asked.clear();
        QVERIFY(rig.open(5) == nullptr);
        QCOMPARE(rig.devices.table().size(), std::size_t{1});
        // (The first camera's open state may arrive meanwhile.)
        rig.asked.removeAll("open");
        QCOMPARE(rig.asked, QStringList({"made", "close adjustment", "unload pages", "load pages"}));
        QCOMPARE(rig.announcedLines().filter("Error in vyxDiscoverDevices(). Err: ").size(), 1);
    }

    void closingGoesThroughTheLinks() {
        Rig rig;
        QVERIFY(rig.open(0, 0) != nullptr);
        QVERIFY(rig.open(1, 1) != nullptr);
        rig.asked.clear();
        rig.devices.close(1);
        QCOMPARE(rig.asked.mid(0, 3), QStringList({"closing", "unload pages", "load pages"}));
        QVERIFY(rig.announcedLines().contains("Camera closing..."));
        QCOMPARE(rig.devices.table().size(), std::size_t{1});
        rig.asked.clear();
        rig.devices.performDisconnect();
        QCOMPARE(rig.asked.mid(0, 5),
                 QStringList({"all closing", "unload pages", "closing", "all closed", "disconnected"}));
        QVERIFY(rig.devices.table().empty());
        QCOMPARE(rig.discovery.toolTip(), QString("Run device discovery"));
        QVERIFY(!rig.disconnect.isEnabled());
    }

    // Discovery asks first while a camera is open; Cancel keeps it. Without a camera it asks nothing.
    void discoveryAsksWhileACameraIsOpen() {
        {
            Rig rig;
            QVERIFY(rig.open(0) != nullptr);
            rig.desktop.answers.push_back(QMessageBox::Cancel);
            rig.discovery.trigger();
            QCOMPARE(rig.desktop.boxes.size(), std::size_t{1});
            QCOMPARE(rig.desktop.boxes[0].title, QString("Discovery"));
            QCOMPARE(rig.desktop.boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
            QCOMPARE(rig.devices.table().size(), std::size_t{1});
            QCOMPARE(rig.devices.discoveryDialog(), nullptr);
            rig.desktop.answers.push_back(QMessageBox::Ok);
            rig.discovery.trigger();
            QVERIFY(rig.devices.table().empty());
            QVERIFY(rig.devices.discoveryDialog() != nullptr);
        }
        Rig rig;
        rig.devices.requestDiscovery();
        QVERIFY(rig.desktop.boxes.empty());
        QPointer<DiscoveryDlg> first = rig.devices.discoveryDialog();
        QVERIFY(first != nullptr);
        // Asked again, the dialog is a new one (the earlier goes later).
        rig.devices.requestDiscovery();
        QVERIFY(rig.devices.discoveryDialog() != first.data());
    }

    // While a reset runs, closing and Exit wait; after it the cameras are back, and a
    // listener of the reconnection hears every reset, not only the first.
    void resetKeepsTheOthersAway() {
        Rig rig;
        QVERIFY(rig.open(0) != nullptr);
        int reconnected = 0;
        QObject listener;
        QObject::connect(
            &rig.devices, &Devices::camerasReconnected, &listener, [&] { ++reconnected; }, Qt::DirectConnection);
        QSignalSpy exits(&rig.devices, &Devices::exitRequested);
        for (int round = 1; round <= 2; ++round) {
            rig.asked.clear();
            rig.desktop.answers.push_back(QMessageBox::Yes);
            rig.reset.trigger();
            QVERIFY(rig.devices.isResetRunning());
            QVERIFY(!rig.discovery.isEnabled() && !rig.exit.isEnabled());
            rig.devices.close(0);
            rig.devices.closeApplication();
            QCOMPARE(rig.devices.table().size(), std::size_t{1});
            QCOMPARE(exits.count(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(!rig.devices.isResetRunning(), kWaitMs);
            QTRY_COMPARE_WITH_TIMEOUT(rig.asked.count("cameras back"), 1, kWaitMs);
            QCOMPARE(reconnected, round);
            QVERIFY(rig.discovery.isEnabled() && rig.exit.isEnabled());
        }
        QCOMPARE(rig.announcedLines().filter("waits until the camera reset has ended").size(), 4);
        rig.devices.closeApplication();
        QCOMPARE(exits.count(), 1);
        QVERIFY(rig.devices.table().empty());
    }
};

QTEST_MAIN(DevicesTest)
#include "devices_test.moc"
