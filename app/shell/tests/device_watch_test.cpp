// The device watch alone over two test-producer cameras whose heartbeats the test scripts:
// silent ticks are counted per camera and only that camera's, the fourth gives that camera
// up once, a lost camera counts at once, the Update dialog keeps the count, and the status
// poll shows in its label.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <widgets/WaitDialog.h>

#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "shell/DeviceTable.h"
#include "shell/DeviceTimes.h"
#include "shell/DeviceWatch.h"
#include "shell/MessageLog.h"
#include "PartTest.h"
#include "PluginTestSupport.h"

using brindle::shell::DeviceWatch;

namespace {

constexpr int kWaitMs = 30000;

// The heartbeat callbacks the watch handed to the library, by camera handle.
std::mutex g_lock;
std::map<std::uint64_t, std::function<void(VYX::vyxDeviceStatus*)>> g_beats;

vyxErr scriptedLaunch(std::uint64_t handle, std::int64_t, const std::function<void(VYX::vyxDeviceStatus*)>& beat) {
    std::lock_guard lock(g_lock);
    g_beats[handle] = beat;
    return 0;
}

void beat(vyxHandle handle, bool alive) {
    std::function<void(VYX::vyxDeviceStatus*)> callback;
    {
        std::lock_guard lock(g_lock);
        callback = g_beats[handle];
    }
    VYX::vyxDeviceStatus status{};
    status.alive = alive;
    if (callback) callback(&status);
}

struct Rig : parttest::Desk {
    Rig() : producer("devices=2;period_us=0") {
        for (std::size_t id = 0; id < 2 && id < producer.devices.size(); ++id)
            handles.push_back(producer.openInto(devices, id, id, settings)->VYX::Camera::nativeHandle());
        // The second camera keeps beating.
        connect();
    }
    ~Rig() {
        watch.stopStatusPoll();
        for (vyxHandle handle : handles) watch.forget(handle);
        devices.clear();
    }
    void connect() {
        QObject::connect(&beater, &QTimer::timeout, &beater, [this] { beat(handles.at(1), true); });
        beater.start(20);
    }
    // The visible busy dialogs' texts.
    QStringList shownDialogs() const {
        QStringList texts;
        for (WaitDialog* dialog : window.findChildren<WaitDialog*>())
            if (dialog->isVisible()) texts << dialog->message()->text();
        return texts;
    }

    plugintest::Producer producer;
    std::shared_ptr<ConfigData> settings = std::make_shared<ConfigData>();
    QLabel status{&window};
    DeviceTable devices{&window};
    std::vector<vyxHandle> handles;
    bool updateShown = false;
    int givenUp = 0;
    DeviceWatch watch{&window, &status, devices, log, {[this] { return updateShown; }, [this] { ++givenUp; }}};
    QTimer beater;
};

QStringList texts(const QSignalSpy& spy) {
    QStringList lines;
    for (const QList<QVariant>& call : spy) lines << call.at(0).toString();
    return lines;
}

}  // namespace

class DeviceWatchTest : public parttest::PartTest {
    Q_OBJECT

public:
    DeviceWatchTest() : PartTest(Library::Opened) {}

private:
    void initCase() override { brindle::shell::deviceTimes().heartbeatTick = std::chrono::milliseconds(150); }
    void cleanupCase() override { brindle::shell::deviceTimes() = brindle::shell::DeviceTimes{}; }

private slots:
    // One camera falls silent: its ticks count 1, 2, 3, the fourth gives it up once; the
    // other camera's ticks find it alive throughout.
    void silentTicksPerCamera() {
        VYX::VyxCalls calls = VYX::vyx();
        calls.launchDeviceHeartbeat = &scriptedLaunch;
        const VYX::ScopedVyxCalls scope(calls);
        Rig rig;
        QCOMPARE(rig.handles.size(), std::size_t{2});
        QSignalSpy announced(&rig.log, &brindle::shell::MessageLog::announced);
        QSignalSpy ticks(&rig.watch, &DeviceWatch::heartbeatSent);
        for (vyxHandle handle : rig.handles) rig.watch.setupDeviceHeartbeat(rig.devices.findDeviceByHandle(handle));
        QTRY_COMPARE_WITH_TIMEOUT(rig.givenUp, 1, kWaitMs);
        QCOMPARE(texts(announced), QStringList({"Device is disconnected! Retry connection ... 1",
                                                "Device is disconnected! Retry connection ... 2",
                                                "Device is disconnected! Retry connection ... 3",
                                                "Unable to connect to the device. Aborting ..."}));
        // The given-up camera ticks no more; the other goes on, alive.
        const int before = static_cast<int>(ticks.count());
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= before + 4, kWaitMs);
        for (qsizetype i = before; i < ticks.count(); ++i) QVERIFY(ticks.at(i).at(0).toBool());
        QCOMPARE(rig.givenUp, 1);
        QCOMPARE(announced.count(), 4);
        QVERIFY(rig.shownDialogs().isEmpty());
    }

    // A lost camera counts at once; a beat in time resets the count and hides the dialog.
    void lostCameraCountsAtOnce() {
        VYX::VyxCalls calls = VYX::vyx();
        calls.launchDeviceHeartbeat = &scriptedLaunch;
        const VYX::ScopedVyxCalls scope(calls);
        Rig rig;
        brindle::shell::deviceTimes().heartbeatTick = std::chrono::milliseconds(60000);
        for (vyxHandle handle : rig.handles) rig.watch.setupDeviceHeartbeat(rig.devices.findDeviceByHandle(handle));
        QSignalSpy announced(&rig.log, &brindle::shell::MessageLog::announced);
        rig.watch.reportSilent(rig.handles[0]);
        QCOMPARE(texts(announced), QStringList({"Device is disconnected! Retry connection ... 1"}));
        QCOMPARE(rig.shownDialogs(), QStringList({"Device is disconnected! Retry connection ... 1"}));
        // While the Update dialog shows nothing counts.
        rig.updateShown = true;
        rig.watch.reportSilent(rig.handles[0]);
        QCOMPARE(announced.count(), 1);
        rig.updateShown = false;
        rig.watch.reportSilent(rig.handles[0]);
        QCOMPARE(texts(announced).last(), QString("Device is disconnected! Retry connection ... 2"));
        // A camera no longer watched is not counted.
        rig.watch.forget(rig.handles[0]);
        rig.watch.reportSilent(rig.handles[0]);
        QCOMPARE(announced.count(), 2);
        QVERIFY(rig.shownDialogs().isEmpty());
    }

    void statusPoll() {
        Rig rig;
        rig.window.show();
        rig.watch.checkStatus();
        QVERIFY(!rig.status.isHidden());
        for (vyxHandle handle : rig.handles) {
            const QString serial =
                QString::fromUtf8(rig.devices.findDeviceByHandle(handle)->getDeviceInfo().serialNumber);
            QVERIFY2(rig.status.toolTip().contains(serial), qPrintable(rig.status.toolTip()));
        }
        rig.watch.stopStatusPoll();
        QVERIFY(rig.status.isHidden());
        rig.devices.clear();
        rig.watch.checkStatus();
        QVERIFY(rig.status.isHidden());
        QVERIFY(rig.status.toolTip().isEmpty());
    }
};

QTEST_MAIN(DeviceWatchTest)
#include "device_watch_test.moc"
