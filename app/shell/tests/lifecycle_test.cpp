// Cameras of the test producer opened by the main window (fixture: LifecycleTest.h). This
// source: the per-test set-up, opening one or two cameras, the device table and main;
// Discovery, Disconnect, Exit and the reset in lifecycle_session_test.cpp, the heartbeat and
// the status poll in lifecycle_watch_test.cpp, the feature pages in lifecycle_pages_test.cpp.
#include <chrono>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "LifecycleTest.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/FeatureManagerQt.h"
#include "panels/FeatureTreeWidget.h"
#include "panels/SelectActiveDevice.h"
#include "shell/DeviceTable.h"
#include "shell/DeviceTimes.h"
#include "shell/Startup.h"

using brindle::qttest::child;
using lifecycletest::heartbeatDialogs;
using lifecycletest::kWaitMs;
using lifecycletest::lines;
using lifecycletest::Producer;
using lifecycletest::serialOf;

void LifecycleTest::initTestCase() {
    brindle::qttest::failOnConnectWarnings();
    brindle::shell::deviceTimes().heartbeatTick = std::chrono::milliseconds(5000);
}

void LifecycleTest::init() { QFile::remove(ConfigData::getIniFilePath()); }

void LifecycleTest::cleanup() {
    brindle::shell::deviceTimes() = brindle::shell::DeviceTimes{};
    qunsetenv("MOCKPRODUCER_CONFIG");
}

void LifecycleTest::openBuildsPagesAndStreamList_data() {
    QTest::addColumn<QString>("cti");
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QList<int>>("checked");  // check state per stream row
    QTest::newRow("one stream") << MOCKPRODUCER_MOCKPRODUCER_CTI << QByteArray("streams=1") << QList<int>{1};
    QTest::newRow("three streams") << MOCKPRODUCER_MOCKPRODUCER_CTI << QByteArray("streams=3") << QList<int>{1, 0, 0};
    QTest::newRow("recording producer") << MOCKPRODUCER_TAVRIN_PRODUCER_CTI << QByteArray("streams=4")
                                        << QList<int>{1, 1, 1, 1};
}

// The pages of a camera tab, its stream rows, heartbeat and status poll, and the
// wrappers an open on a pool thread leaves on the window's thread.
void LifecycleTest::openBuildsPagesAndStreamList() {
    QFETCH(QString, cti);
    QFETCH(QByteArray, config);
    QFETCH(QList<int>, checked);
    MarloMainWindow window;
    Producer producer(cti.toUtf8().constData(), config);
    QVERIFY(!producer.devices.empty());

    Marlo::IDevice* camera = open(window, producer, 3);
    QVERIFY(camera != nullptr);
    QVERIFY(camera->isOpen());
    const vyxHandle handle = camera->VYX::Camera::nativeHandle();
    const QString serial = serialOf(producer.devices[0]);

    auto* tabs = child<QTabWidget>(&window, "featureTreeTabWidget");
    QCOMPARE(tabs->count(), 1);
    auto* tab = qobject_cast<QTabWidget*>(tabs->widget(0));
    QVERIFY(tab != nullptr);
    QCOMPARE(tab->objectName(), "CameraFeatureTreeTab_" + serial);
    QCOMPARE(tabs->tabText(0), QString::fromUtf8(producer.devices[0].model).left(15) + " - " + serial);
    QStringList titles;
    for (int i = 0; i < tab->count(); ++i) {
        titles << tab->tabText(i);
        QCOMPARE(tab->widget(i)->objectName(), QString::number(handle) + "_treeView");
        QVERIFY(qobject_cast<FeatureTreeWidget*>(tab->widget(i)) != nullptr);
    }
    // The first stream's display opened that stream and its page.
    QCOMPARE(titles, (QStringList{"Device", "Interface", "System", "Local Device", "Data Stream"}));

    // Opened on a pool thread, the interface and system wrappers still belong here.
    ModuleQt* interfaceModule = camera->parentModule();
    QVERIFY(interfaceModule != nullptr);
    QCOMPARE(interfaceModule->thread(), QThread::currentThread());
    QCOMPARE(interfaceModule->parentModule()->thread(), QThread::currentThread());

    auto* list = child<QListWidget>(&window, "streamsListWidget");
    QCOMPARE(list->count(), checked.size());
    for (int i = 0; i < list->count(); ++i) {
        QCOMPARE(list->item(i)->text(), QString("Data stream #%1 Device ID #3").arg(i));
        QCOMPARE(int(list->item(i)->checkState()), checked[i] != 0 ? int(Qt::Checked) : int(Qt::Unchecked));
        QVERIFY(list->item(i)->flags() & Qt::ItemIsUserCheckable);
    }
    QCOMPARE(list->isHidden(), checked.size() == 1);
    QCOMPARE(child<QLabel>(&window, "availbleStreamLabel")->isHidden(), checked.size() == 1);
    QCOMPARE(child<QAction>(&window, "actionDiscovery")->toolTip(), QString("Disconnect and run device discovery"));
    QVERIFY(!child<QAction>(&window, "actionSync")->isVisible());

    // The queued open-state handler runs after the open road.
    QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(&window, "actionDisconnect")->isEnabled(), kWaitMs);
    QCOMPARE(heartbeatDialogs(window), 1);
    auto* status = child<QLabel>(&window, "deviceStatusLabel");
    QTRY_VERIFY_WITH_TIMEOUT(!status->isHidden(), kWaitMs);
    QCOMPARE(status->toolTip(),
             QString("The status of %1 - %2 is OK.").arg(QString::fromUtf8(producer.devices[0].model), serial));
}

void LifecycleTest::quonOpensWithoutHeartbeat() {
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "model=Quon LS-2k Camera");
    Marlo::IDevice* camera = open(window, producer, 0);
    QVERIFY(camera != nullptr && camera->isOpen());
    // Seventeen characters of model: the tab shows fifteen.
    QCOMPARE(child<QTabWidget>(&window, "featureTreeTabWidget")->tabText(0),
             "Quon LS-2k Came - " + serialOf(producer.devices[0]));
    QCOMPARE(heartbeatDialogs(window), 0);
    // No heartbeat task runs for it: the library takes a new one.
    const vyxHandle handle = camera->VYX::Camera::nativeHandle();
    QCOMPARE(VYX::vyxLaunchDeviceHeartbeat(handle, 1000, [](VYX::vyxDeviceStatus*) {}), 0);
    VYX::vyxStopHeartbeat();
    auto* status = child<QLabel>(&window, "deviceStatusLabel");
    QTRY_VERIFY_WITH_TIMEOUT(!status->isHidden(), kWaitMs);
    QCOMPARE(status->toolTip(), "The status of Quon LS-2k Camera - " + serialOf(producer.devices[0]) + " is uknown.");
}

void LifecycleTest::failedOpenLeavesTableAsItWas() {
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    Marlo::IDevice* first = open(window, producer, 0);
    QVERIFY(first != nullptr);
    QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
    // The same camera again under another id: the producer refuses a second open.
    QVERIFY(open(window, producer, 5) == nullptr);
    QCOMPARE(window.deviceTable().size(), std::size_t(1));
    QCOMPARE(window.deviceTable().getDevice(0), first);
    QCOMPARE(window.deviceTable().getSelectedDeviceId(), std::uint64_t(0));
    const QStringList written = lines(log);
    QCOMPARE(written.filter("Error in vyxDiscoverDevices(). Err: ").size(), 1);
    QVERIFY(written.filter("Camera closing...").isEmpty());
    QCOMPARE(child<QTabWidget>(&window, "featureTreeTabWidget")->count(), 1);
    QCOMPARE(child<QListWidget>(&window, "streamsListWidget")->count(), 1);
    QCOMPARE(heartbeatDialogs(window), 1);
}

// Two cameras show the sync action; closing one takes its tab pages, rows and
// heartbeat away and keeps the other camera listed, beating and watched.
void LifecycleTest::twoCamerasAndClosingOne() {
    brindle::shell::deviceTimes().heartbeatTick = std::chrono::milliseconds(300);
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=2");
    QCOMPARE(producer.devices.size(), std::size_t(2));
    open(window, producer, 0, 0);
    Marlo::IDevice* second = open(window, producer, 1, 1);
    QVERIFY(second != nullptr && second->isOpen());
    QVERIFY(child<QAction>(&window, "actionSync")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(&window, "actionSync")->isEnabled(), kWaitMs);
    QCOMPARE(window.deviceTable().getSelectedDeviceId(), std::uint64_t(1));
    QCOMPARE(heartbeatDialogs(window), 2);
    QCOMPARE(child<QListWidget>(&window, "streamsListWidget")->count(), 2);

    auto* secondTab = window.findChild<QTabWidget*>("CameraFeatureTreeTab_" + serialOf(producer.devices[1]));
    QVERIFY(secondTab != nullptr);
    // Each page's own feature manager goes with the page, without waiting for the event loop.
    QPointer<FeatureManagerQt> manager = secondTab->widget(0)->findChild<FeatureManagerQt*>();
    QVERIFY(!manager.isNull());

    QVERIFY(QMetaObject::invokeMethod(&window, "closeDevice", Q_ARG(int, 1)));
    QVERIFY(manager.isNull());
    QCOMPARE(window.deviceTable().size(), std::size_t(1));
    QCOMPARE(window.deviceTable().getSelectedDeviceId(), std::uint64_t(0));
    auto* list = child<QListWidget>(&window, "streamsListWidget");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->item(0)->text(), QString("Data stream #0 Device ID #0"));
    // The closed camera's tab stays, without pages.
    QCOMPARE(secondTab->count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(heartbeatDialogs(window), 1, kWaitMs);
    // The remaining camera's status is still polled, and its heartbeat still beats:
    // its ticks keep finding it alive and nothing says it is gone.
    auto* status = child<QLabel>(&window, "deviceStatusLabel");
    QTRY_VERIFY_WITH_TIMEOUT(!status->isHidden(), kWaitMs);
    QVERIFY(status->toolTip().contains(serialOf(producer.devices[0])));
    QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
    QSignalSpy ticks(&window, &MarloMainWindow::heartbeatSent);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 6, 60000);
    for (const QList<QVariant>& tick : ticks) QVERIFY(tick.at(0).toBool());
    QVERIFY(lines(log).filter("Device is disconnected!").isEmpty());
    QCOMPARE(window.deviceTable().size(), std::size_t(1));
}

// The table's ownership and selection, with cameras that are made but never opened.
void LifecycleTest::deviceTableSelection() {
    auto made = [](const char* serial) {
        vyxDeviceInfo info{};
        qstrcpy(info.model, "MockCam");
        qstrcpy(info.serialNumber, serial);
        return std::make_unique<CameraQt>(info, nullptr);
    };
    QWidget parent;
    DeviceTable table(&parent);
    QCOMPARE(table.getSelectedDeviceId(), std::uint64_t(0));
    QVERIFY(table.getSelectedDevice() == nullptr);
    Marlo::IDevice* two = table.insertDevice(2, made("S2"));
    Marlo::IDevice* zero = table.insertDevice(0, made("S0"));
    QCOMPARE(table.getSelectedDeviceId(), std::uint64_t(2));
    // A listed id keeps its camera; the new object is deleted.
    auto duplicate = made("S2b");
    QPointer<QObject> extra = duplicate.get();
    QCOMPARE(table.insertDevice(2, std::move(duplicate)), two);
    QVERIFY(extra.isNull());
    QCOMPARE(table.size(), std::size_t(2));

    // One camera needs no choice; with two the operator picks, or cancels.
    brindle::qttest::ModalResponder responder;
    bool pick = false;
    responder.setHandler([&](QWidget* modal) {
        auto* dialog = qobject_cast<Marlo::SelectActiveDevice*>(modal);
        if (dialog == nullptr) return false;
        if (pick) {
            child<QRadioButton>(dialog, "S0")->click();
            child<QPushButton>(dialog, "pb_SelectCamera")->click();
        } else {
            child<QPushButton>(dialog, "pb_cancel")->click();
        }
        return true;
    });
    QVERIFY(!table.selectActiveDevice());
    QCOMPARE(table.getSelectedDeviceId(), std::uint64_t(2));
    pick = true;
    QVERIFY(table.selectActiveDevice());
    QCOMPARE(table.getSelectedDevice(), zero);

    QPointer<QObject> removed = two;
    table.removeDevice(2);
    QVERIFY(removed.isNull());
    QCOMPARE(table.getSelectedDeviceId(), std::uint64_t(0));
    table.removeDevice(7);
    QCOMPARE(table.size(), std::size_t(1));
    const int asked = responder.count();
    QVERIFY(table.selectActiveDevice());
    QCOMPARE(responder.count(), asked);
    table.removeDevice(0);
    QVERIFY(table.empty());
    QCOMPARE(table.getSelectedDeviceId(), std::uint64_t(0));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    brindle::shell::registerResources();
    LifecycleTest test;
    return QTest::qExec(&test, argc, argv);
}
