// Cameras of the test producer opened, watched and closed by the main window over the
// real camera interface library. Each test gets its own copy of the producer in a
// private folder, configured through MOCKPRODUCER_CONFIG before the copy is loaded.
#include <dlfcn.h>

#include <memory>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include <mockproducer/control.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>
#include <widgets/WaitDialog.h>

#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/FeatureManagerQt.h"
#include "model/qt/IDevice.h"
#include "panels/DiscoveryDlg.h"
#include "panels/FeatureTreeFilterModel.h"
#include "panels/FeatureTreeModel.h"
#include "panels/FeatureTreeWidget.h"
#include "panels/ObjectNames.h"
#include "panels/SearchLineEdit.h"
#include "panels/SelectActiveDevice.h"
#include "shell/MarloMainWindow.h"
#include "shell/ObjectNames.h"
#include "shell/Startup.h"
#include "vyx/vyx.h"

using brindle::qttest::child;

namespace {

constexpr std::uint32_t kOpenMode = 4;
constexpr std::uint64_t kOpenTimeoutMs = 1000;
constexpr int kWaitMs = 20000;
constexpr std::int32_t kGenTLIoError = -1010;

// A private copy of a test producer, configured and discovered.
struct Producer {
    Producer(const char* source, const QByteArray& config) {
        qputenv("MOCKPRODUCER_CONFIG", config);
        cti = folder.filePath("producer.cti");
        QFile::copy(QString::fromUtf8(source), cti);
        // The discovery dialog searches the environment's folders.
        qputenv("GENICAM_GENTL64_PATH", folder.path().toUtf8());
        auto info = std::make_unique<vyxDiscoveryInfo>();
        if (vyxDiscoverDevices(info.get(), 500, nullptr, folder.path().toUtf8().constData(), 1) == 0) {
            for (std::uint32_t i = 0; i < info->numDevices; ++i) devices.push_back(info->devices[i]);
        }
        library = dlopen(cti.toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
    }
    ~Producer() {
        if (library != nullptr) dlclose(library);
        qunsetenv("MOCKPRODUCER_CONFIG");
    }
    MockControl control() const { return MockControl(library); }

    QTemporaryDir folder;
    QString cti;
    std::vector<vyxDeviceInfo> devices;
    void* library = nullptr;
};

QString serialOf(const vyxDeviceInfo& info) { return QString::fromUtf8(info.serialNumber); }

QStringList lines(const QSignalSpy& spy) {
    QStringList texts;
    for (const auto& call : spy) texts << call.first().toString();
    return texts;
}

QImage iconImage(const QString& resource) { return QPixmap(resource).toImage(); }

int heartbeatDialogs(MarloMainWindow& window) {
    // The open's busy dialog is gone after the open; each heartbeat keeps one.
    int count = 0;
    for (WaitDialog* dialog : window.findChildren<WaitDialog*>()) count += dialog->parent() == &window ? 1 : 0;
    return count;
}

}  // namespace

class LifecycleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openBuildsPagesAndStreamList_data();
    void openBuildsPagesAndStreamList();
    void quonOpensWithoutHeartbeat();
    void failedOpenLeavesTableAsItWas();
    void twoCamerasAndClosingOne();
    void roadThroughTheDiscoveryDialog();
    void discoveryAsksFirstWhileACameraIsOpen_data();
    void discoveryAsksFirstWhileACameraIsOpen();
    void heartbeatGivesUpOnlyTheSilentCamera();
    void heartbeatIgnoredWhileTheUpdateDialogShows();
    void statusIconAndTip_data();
    void statusIconAndTip();
    void disconnectAndExit();
    void resetAskedAndRun();
    void searchFollowsPageAndButtons();
    void dataStreamPages();
    void dumpReplacesLongerFile();
    void userSetResultBoxes_data();
    void userSetResultBoxes();
    void deviceTableSelection();

private:
    Marlo::IDevice* open(MarloMainWindow& window, const Producer& producer, int id, int camera = 0) {
        return window.openDevice(id, producer.devices.at(camera), kOpenMode, kOpenTimeoutMs);
    }
};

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

void LifecycleTest::roadThroughTheDiscoveryDialog() {
    MarloMainWindow window;
    window.show();
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    child<QAction>(&window, "actionDiscovery")->trigger();
    DiscoveryDlg* dialog = window.discoveryDialog();
    QVERIFY(dialog != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->isVisible(), kWaitMs);
    namespace names = brindle::panels::names;
    auto* tree = child<QTreeWidget>(dialog, names::kDeviceTree);
    auto* discover = child<QPushButton>(dialog, names::kDiscoveryButton);
    auto row = [&]() -> QTreeWidgetItem* {
        for (int r = 0; r < tree->topLevelItemCount(); ++r)
            for (int c = 0; c < tree->topLevelItem(r)->childCount(); ++c)
                if (tree->topLevelItem(r)->child(c)->text(2) == "SN:" + serialOf(producer.devices[0]))
                    return tree->topLevelItem(r)->child(c);
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(row() != nullptr && discover->isEnabled(), kWaitMs);
    row()->setCheckState(0, Qt::Checked);
    child<QPushButton>(dialog, names::kOpenButton)->click();

    QCOMPARE(window.deviceTable().size(), std::size_t(1));
    Marlo::IDevice* camera = window.deviceTable().getSelectedDevice();
    QVERIFY(camera != nullptr && camera->isOpen());
    QVERIFY(!dialog->isVisible());
    QVERIFY(window.findChild<QTabWidget*>("CameraFeatureTreeTab_" + serialOf(producer.devices[0])) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(&window, "actionDisconnect")->isEnabled(), kWaitMs);

    child<QAction>(&window, "actionDisconnect")->trigger();
    QVERIFY(window.deviceTable().empty());
    QCOMPARE(child<QTabWidget>(&window, "featureTreeTabWidget")->count(), 0);
    QCOMPARE(child<QListWidget>(&window, "streamsListWidget")->count(), 0);
    QCOMPARE(child<QAction>(&window, "actionDiscovery")->toolTip(), QString("Run device discovery"));
}

// Discovery closes every camera and view: with a camera open it asks first, and Cancel
// keeps the camera, its feature tab and its stream list as they were.
void LifecycleTest::discoveryAsksFirstWhileACameraIsOpen_data() {
    QTest::addColumn<bool>("cameraOpen");
    QTest::addColumn<int>("answer");  // QMessageBox::StandardButton; unused without a question
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("discovered");
    QTest::newRow("camera open, Cancel") << true << int(QMessageBox::Cancel) << true << false;
    QTest::newRow("camera open, OK") << true << int(QMessageBox::Ok) << true << true;
    QTest::newRow("nothing open") << false << int(QMessageBox::Cancel) << false << true;
}

void LifecycleTest::discoveryAsksFirstWhileACameraIsOpen() {
    QFETCH(bool, cameraOpen);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, discovered);
    MarloMainWindow window;
    window.show();
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    QVERIFY(!producer.devices.empty());
    if (cameraOpen) QVERIFY(open(window, producer, 0, 0) != nullptr);
    auto* streams = child<QListWidget>(&window, "streamsListWidget");
    const int streamRows = streams->count();
    brindle::qttest::ModalResponder responder;
    responder.answerMessageBox(static_cast<QMessageBox::StandardButton>(answer));
    child<QAction>(&window, "actionDiscovery")->trigger();
    if (asked) {
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.seen().first().title, QString(brindle::shell::kDiscoveryQuestionTitle));
        QCOMPARE(responder.seen().first().text, QString(brindle::shell::kDiscoveryQuestionText));
    } else {
        QCOMPARE(responder.count(), 0);
    }
    if (discovered) {
        QVERIFY(window.deviceTable().empty());
        QVERIFY(window.discoveryDialog() != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(window.discoveryDialog()->isVisible(), kWaitMs);
        window.discoveryDialog()->reject();
    } else {
        QCOMPARE(window.deviceTable().size(), std::size_t(1));
        QVERIFY(window.deviceTable().getSelectedDevice()->isOpen());
        QVERIFY(window.discoveryDialog() == nullptr);
        QVERIFY(window.findChild<QTabWidget*>("CameraFeatureTreeTab_" + serialOf(producer.devices[0])) != nullptr);
        QCOMPARE(streams->count(), streamRows);
    }
}

// One of two cameras goes silent: its own count rises 1, 2, 3 and the fourth silent
// tick gives up and asks anew; the camera that answers never adds a line.
void LifecycleTest::heartbeatGivesUpOnlyTheSilentCamera() {
    brindle::shell::deviceTimes().heartbeatTick = std::chrono::milliseconds(3000);
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=2");
    QVERIFY(open(window, producer, 0, 0) != nullptr);
    QVERIFY(open(window, producer, 1, 1) != nullptr);
    QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
    const MockControl control = producer.control();
    QVERIFY(control.ok());
    QCOMPARE(control.unplug(1, kGenTLIoError), 0);

    const QString retry = "Device is disconnected! Retry connection ... ";
    const QString abort = "Unable to connect to the device. Aborting ...";
    QTRY_VERIFY_WITH_TIMEOUT(lines(log).contains(abort), 60000);
    const QStringList beats = lines(log).filter(QRegularExpression("^(Device is disconnected|Unable to connect)"));
    QCOMPARE(beats, (QStringList{retry + "1", retry + "2", retry + "3", abort}));
    // The give-up disconnected everything and opened a new discovery.
    QVERIFY(window.deviceTable().empty());
    QVERIFY(window.discoveryDialog() != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window.discoveryDialog()->isVisible(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(heartbeatDialogs(window), 0, kWaitMs);
    control.unplug(1, 0);
}

// A silent camera's ticks change nothing while the firmware update dialog is up; once it
// has closed they count again.
void LifecycleTest::heartbeatIgnoredWhileTheUpdateDialogShows() {
    brindle::shell::deviceTimes().heartbeatTick = std::chrono::milliseconds(500);
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    QVERIFY(open(window, producer, 0, 0) != nullptr);
    const MockControl control = producer.control();
    QVERIFY(control.ok());
    QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
    QSignalSpy ticks(&window, &MarloMainWindow::heartbeatSent);
    const QString retry = "Device is disconnected! Retry connection ... ";
    bool shown = false;
    int silentTicks = 0;
    QStringList linesWhileShown;
    brindle::qttest::ModalResponder responder;
    responder.setHandler([&](QWidget* w) {
        if (!w->inherits("Update")) return false;
        w->setProperty("brindleAnswered", true);
        shown = window.isUpdateDialogVisible();
        control.unplug(0, kGenTLIoError);
        const qsizetype before = ticks.count();
        // Two ticks after the camera went silent.
        QTest::qWaitFor([&] { return ticks.count() >= before + 3; }, kWaitMs);
        for (qsizetype i = before + 1; i < ticks.count(); ++i) silentTicks += ticks.at(i).first().toBool() ? 0 : 1;
        linesWhileShown = lines(log).filter(retry);
        QMetaObject::invokeMethod(w, "reject");
        return true;
    });
    child<QAction>(&window, "actionUp_Download")->trigger();
    QVERIFY(shown);
    QVERIFY(silentTicks >= 1);
    QCOMPARE(linesWhileShown, QStringList{});
    QVERIFY(heartbeatDialogs(window) == 1);
    for (WaitDialog* dialog : window.findChildren<WaitDialog*>()) QVERIFY(!dialog->isVisible());
    // Closed: the next silent tick counts.
    QTRY_VERIFY_WITH_TIMEOUT(lines(log).contains(retry + "1"), kWaitMs);
    control.unplug(0, 0);
}

void LifecycleTest::statusIconAndTip_data() {
    QTest::addColumn<QByteArray>("config");
    // DeviceStatus register per camera; -1: its reads fail, as for a camera without it.
    QTest::addColumn<QList<int>>("registers");
    QTest::addColumn<QString>("icon");       // empty: the label is hidden
    QTest::addColumn<QStringList>("words");  // per camera; empty: left out
    const QString green = ":/dev_status_green.xpm", grey = ":/dev_status_grey.xpm";
    QTest::newRow("ok") << QByteArray("devices=1") << QList<int>{0} << green << QStringList{"OK"};
    QTest::newRow("warning") << QByteArray("devices=1") << QList<int>{1} << ":/dev_status_yellow.xpm"
                             << QStringList{"WARNING"};
    QTest::newRow("error") << QByteArray("devices=1") << QList<int>{2} << ":/dev_status_red.xpm"
                           << QStringList{"ERROR"};
    QTest::newRow("other value") << QByteArray("devices=1") << QList<int>{3} << QString() << QStringList{""};
    QTest::newRow("read fails") << QByteArray("devices=1") << QList<int>{-1} << grey << QStringList{"uknown"};
    QTest::newRow("quon in any case") << QByteArray("devices=1;model=LS qUoN 2k") << QList<int>{0} << grey
                                      << QStringList{"uknown"};
    QTest::newRow("two ok") << QByteArray("devices=2") << QList<int>{0, 0} << green << QStringList{"OK", "OK"};
    QTest::newRow("ok and warning") << QByteArray("devices=2") << QList<int>{0, 1} << grey
                                    << QStringList{"OK", "WARNING"};
    QTest::newRow("ok and other") << QByteArray("devices=2") << QList<int>{0, 3} << green << QStringList{"OK", ""};
}

void LifecycleTest::statusIconAndTip() {
    QFETCH(QByteArray, config);
    QFETCH(QList<int>, registers);
    QFETCH(QString, icon);
    QFETCH(QStringList, words);
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, config);
    const MockControl control = producer.control();
    QVERIFY(control.ok());
    QStringList texts;
    for (int i = 0; i < registers.size(); ++i) {
        Marlo::IDevice* camera = open(window, producer, i, i);
        QVERIFY(camera != nullptr);
        if (registers[i] >= 0) {
            QCOMPARE(control.reg_set(i, 0x01D0, registers[i]), 0);
        } else {
            QCOMPARE(control.fail_reads(i, 0x01D0, 1000000, 0), 0);
        }
        const QString name = QString::fromUtf8(producer.devices[i].model) + " - " + serialOf(producer.devices[i]);
        if (!words[i].isEmpty()) texts << QString("The status of %1 is %2").arg(name, words[i]);
    }
    QVERIFY(QMetaObject::invokeMethod(&window, "checkDeviceStatus"));
    auto* label = child<QLabel>(&window, "deviceStatusLabel");
    if (icon.isEmpty()) {
        QVERIFY(label->isHidden());
        QCOMPARE(label->toolTip(), QString());
        return;
    }
    QVERIFY(!label->isHidden());
    QCOMPARE(label->toolTip(), texts.join(", ") + ".");
    QCOMPARE(label->pixmap().toImage(), iconImage(icon));
}

void LifecycleTest::disconnectAndExit() {
    const QString stateFile = ConfigData::getDataFolderPath() + "/" + brindle::shell::kWindowStateFileName;
    QFile::remove(stateFile);
    MarloMainWindow window;
    // With no camera: the library is reset, leftover filter-driver boxes go.
    QPointer<QCheckBox> box = new QCheckBox(child<QWidget>(&window, "filterDriversTab"));
    child<QAction>(&window, "actionSync")->setVisible(true);
    window.performDisconnect();
    QVERIFY(box.isNull());
    QVERIFY(!child<QAction>(&window, "actionSync")->isVisible());
    QVERIFY(!child<QAction>(&window, "actionDisconnect")->isEnabled());
    QVERIFY(!child<QAction>(&window, "actionSaveImage")->isEnabled());
    QCOMPARE(child<QAction>(&window, "actionDiscovery")->toolTip(), QString("Run device discovery"));

    // Exit closes the cameras and leaves the window state as the last close wrote it.
    {
        QSettings settings(stateFile, QSettings::IniFormat);
        settings.setValue("ModifiedWindowState/geometry", QByteArray("kept"));
    }
    QFile before(stateFile);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray written = before.readAll();
    before.close();
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    QVERIFY(open(window, producer, 0) != nullptr);
    QSignalSpy exit(&window, &MarloMainWindow::exitApplication);
    child<QAction>(&window, "actionExit")->trigger();
    QCOMPARE(exit.count(), 1);
    QVERIFY(window.deviceTable().empty());
    QFile after(stateFile);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), written);
}

// The reset asks first; it resets every camera, pauses, refreshes, and keeps
// Discovery, Disconnect and closing away until it has ended.
void LifecycleTest::resetAskedAndRun() {
    brindle::shell::deviceTimes().resetPause = std::chrono::milliseconds(1500);
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=2");
    const MockControl control = producer.control();
    QVERIFY(open(window, producer, 0, 0) != nullptr);
    QVERIFY(open(window, producer, 1, 1) != nullptr);
    auto resetRequests = [&] {
        QList<std::uint32_t> values;
        for (std::uint32_t camera : {0u, 1u}) {
            std::uint32_t value = 0;
            control.reg_get(camera, 0x01D4, &value);
            values << value;
        }
        return values;
    };
    QSignalSpy reconnect(&window, &MarloMainWindow::onResetReconnectDevice);
    brindle::qttest::ModalResponder responder;

    responder.answerMessageBox(QMessageBox::No);
    QVERIFY(QMetaObject::invokeMethod(&window, "resetCamera"));
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.seen().first().title, QString("Reset Camera"));
    QCOMPARE(responder.seen().first().text, QString("Are you sure you want to reset the device?"));
    QVERIFY(!window.isResetRunning());
    QCOMPARE(resetRequests(), (QList<std::uint32_t>{0, 0}));

    responder.answerMessageBox(QMessageBox::Yes);
    QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
    QVERIFY(QMetaObject::invokeMethod(&window, "resetCamera"));
    QVERIFY(window.isResetRunning());
    auto waitDialog = [&]() -> WaitDialog* {
        for (WaitDialog* dialog : window.findChildren<WaitDialog*>())
            if (dialog->isVisible() && dialog->message()->text() == "Resetting camera in progress...") return dialog;
        return nullptr;
    };
    QVERIFY(waitDialog() != nullptr);
    QVERIFY(!child<QAction>(&window, "actionDiscovery")->isEnabled());
    QVERIFY(!child<QAction>(&window, "actionDisconnect")->isEnabled());
    // Refused while the task works on the cameras.
    window.performDisconnect();
    QVERIFY(QMetaObject::invokeMethod(&window, "closeDevice", Q_ARG(int, 0)));
    QCOMPARE(window.deviceTable().size(), std::size_t(2));
    QCOMPARE(lines(log).filter("waits until the camera reset has ended").size(), 2);

    QTRY_VERIFY_WITH_TIMEOUT(!window.isResetRunning(), kWaitMs);
    QCOMPARE(reconnect.count(), 1);
    QCOMPARE(resetRequests(), (QList<std::uint32_t>{1, 1}));
    QTRY_VERIFY_WITH_TIMEOUT(waitDialog() == nullptr, kWaitMs);
    QVERIFY(child<QAction>(&window, "actionDiscovery")->isEnabled());
    QVERIFY(child<QAction>(&window, "actionDisconnect")->isEnabled());

    // A camera refusing the reset ends the task without the refresh; the busy dialog still goes.
    QCOMPARE(control.fail_writes(1, 0x01D4, 1, 0), 0);
    responder.answerMessageBox(QMessageBox::Yes);
    QVERIFY(QMetaObject::invokeMethod(&window, "resetCamera"));
    QVERIFY(window.isResetRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isResetRunning(), kWaitMs);
    QCOMPARE(reconnect.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(waitDialog() == nullptr, kWaitMs);
    window.performDisconnect();
    QVERIFY(window.deviceTable().empty());
}

void LifecycleTest::searchFollowsPageAndButtons() {
    MarloMainWindow window;
    QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
    // The button is off while no camera is open; the slot itself warns.
    QVERIFY(QMetaObject::invokeMethod(&window, "onFTRefreshClicked"));
    QVERIFY(lines(log).contains("[WARNING]: Tree Widget is not present to refresh features."));

    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    QVERIFY(open(window, producer, 0) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(&window, "refreshFeatureTree_btn")->isEnabled(), kWaitMs);
    auto* tab = qobject_cast<QTabWidget*>(child<QTabWidget>(&window, "featureTreeTabWidget")->widget(0));
    auto* device = qobject_cast<FeatureTreeWidget*>(tab->widget(0));
    auto* system = qobject_cast<FeatureTreeWidget*>(tab->widget(2));
    auto* search = window.findChild<SearchLineEdit*>();
    QVERIFY(search != nullptr);

    auto pattern = [](FeatureTreeWidget* tree) { return tree->filterModel()->filterRegularExpression().pattern(); };
    search->setText("Device");
    QCOMPARE(pattern(device), QString("Device"));
    QCOMPARE(pattern(system), QString());
    tab->setCurrentIndex(2);
    // The search in force reaches the page now in view at once ...
    QCOMPARE(pattern(system), QString("Device"));
    // ... and only that page follows later words.
    search->setText("Gain");
    QCOMPARE(pattern(system), QString("Gain"));
    QCOMPARE(pattern(device), QString("Device"));

    search->setText("");
    auto* collapse = child<QPushButton>(&window, "collapseFeatureTree_btn");
    QStringList tips;
    for (int i = 0; i < 2; ++i) {
        collapse->click();
        tips << collapse->toolTip();
        const QString icon = tips.last() == "Collapse All" ? ":/minus.png" : ":/plus.png";
        QCOMPARE(collapse->icon().pixmap(16, 16).toImage(), QIcon(icon).pixmap(16, 16).toImage());
    }
    std::sort(tips.begin(), tips.end());
    QCOMPARE(tips, (QStringList{"Collapse All", "Expand All"}));

    log.clear();
    QPointer<QObject> model = system->sourceModel();
    collapse->setToolTip(QString());
    child<QPushButton>(&window, "refreshFeatureTree_btn")->click();
    QVERIFY(model.isNull());
    QVERIFY(lines(log).filter("Tree Widget").isEmpty());
}

void LifecycleTest::dataStreamPages() {
    {
        MarloMainWindow window;
        Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "streams=3");
        Marlo::IDevice* camera = open(window, producer, 0);
        QVERIFY(camera != nullptr);
        DataStreamQt* stream = camera->getDataStream(1);
        QVERIFY(stream != nullptr);
        const vyxDataStreamInfo info = stream->streamInfo();
        QCOMPARE(window.openDataStreamFeatureTab(nullptr, info, stream), -1);
        QCOMPARE(window.openDataStreamFeatureTab(camera, info, stream), 0);
        QCOMPARE(window.openDataStreamFeatureTab(camera, info, stream), 0);
        QTabWidget* tab = window.findDeviceFeatureTab(camera);
        QVERIFY(tab != nullptr);
        // The four module pages, the page of stream 0 (its default display) and this one.
        QCOMPARE(tab->count(), 6);
        QCOMPARE(tab->tabText(5), QString("Data Stream"));
        QCOMPARE(tab->widget(5)->objectName(), QString::number(camera->VYX::Camera::nativeHandle()) + "_treeView");
        // The page goes with its stream.
        stream->close();
        QCOMPARE(tab->count(), 5);
    }
    {
        // On the recording transport layer a stream gets a buffer count once.
        MarloMainWindow window;
        Producer producer(MOCKPRODUCER_TAVRIN_PRODUCER_CTI, "streams=3");
        Marlo::IDevice* camera = open(window, producer, 0);
        QVERIFY(camera != nullptr);
        DataStreamQt* stream = camera->getDataStream(2);
        const vyxDataStreamInfo info = stream->streamInfo();
        const QString id = QString::fromUtf8(info.streamId);
        std::shared_ptr<ConfigData> config = window.config();
        QVERIFY(!config->hasNumBuffersForStream(id));
        QCOMPARE(window.openDataStreamFeatureTab(camera, info, stream), 0);
        QCOMPARE(config->getNumBuffersForStream(id), 64);

        vyxDataStreamInfo high = info;
        high.streamIndex = 5;
        qstrcpy(high.streamId, "HighStream5");
        QCOMPARE(window.openDataStreamFeatureTab(camera, high, stream), 0);
        QCOMPARE(config->getNumBuffersForStream("HighStream5"), 4);

        vyxDataStreamInfo stored = info;
        qstrcpy(stored.streamId, "StoredStream");
        config->setNumBuffersForStream("StoredStream", 7);
        QCOMPARE(window.openDataStreamFeatureTab(camera, stored, stream), 0);
        QCOMPARE(config->getNumBuffersForStream("StoredStream"), 7);
    }
}

void LifecycleTest::dumpReplacesLongerFile() {
    MarloMainWindow window;
    window.config()->setFeatureVisibilityLevel(2);
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    Marlo::IDevice* camera = open(window, producer, 0);
    QVERIFY(camera != nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath("features.txt");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        for (int i = 0; i < 5000; ++i) old.write("stale line of an older and longer dump\n");
    }
    window.saveFeaturesToTXT(camera, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList names = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    QVERIFY(names.filter("stale").isEmpty());
    // Writable features the user's level shows; read-only and guru ones are left out.
    QVERIFY(names.contains("Width"));
    QVERIFY(names.contains("UserSetSelector"));
    QVERIFY(!names.contains("DeviceModelName"));
    QVERIFY(!names.contains("DeviceReset"));
    QVERIFY(!names.contains("Root"));

    // The same dump to a path the operator chooses.
    brindle::qttest::ModalResponder responder;
    responder.answerFileDialog(dir.filePath("chosen.txt"));
    QVERIFY(QMetaObject::invokeMethod(&window, "onSaveFeatures", Q_ARG(Marlo::IDevice*, camera)));
    QFile chosen(dir.filePath("chosen.txt"));
    QVERIFY(chosen.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(chosen.readAll()).split('\n', Qt::SkipEmptyParts), names);

    QSignalSpy log(&window, &MarloMainWindow::sWriteLog);
    const QString unwritable = dir.filePath("missing/features.txt");
    window.saveFeaturesToTXT(camera, unwritable);
    QCOMPARE(lines(log), QStringList{"[ERROR] - Couldn't create the file"});
    QVERIFY(!QFile::exists(unwritable));
}

void LifecycleTest::userSetResultBoxes_data() {
    QTest::addColumn<bool>("save");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("first");  // the text up to the error description
    QTest::newRow("load succeeded") << false << 0 << "Setting User Set is succeeded"
                                    << "Successfully set the user set - \"UserSet1\".";
    QTest::newRow("load failed") << false << -1010 << "Setting User Set is failed."
                                 << "Failed to set the user set - \"UserSet1\". \nError Description: ";
    QTest::newRow("save succeeded") << true << 0 << "Saving User Set is succeeded"
                                    << "Successfully saved the current settings to user set - \"UserSet1\".";
    QTest::newRow("save failed") << true << -1010 << "Saving User Set is failed."
                                 << "Failed to save current settings to user set - \"UserSet1\". \nError Description: ";
}

void LifecycleTest::userSetResultBoxes() {
    QFETCH(bool, save);
    QFETCH(int, error);
    QFETCH(QString, title);
    QFETCH(QString, first);
    MarloMainWindow window;
    Producer producer(MOCKPRODUCER_MOCKPRODUCER_CTI, "devices=1");
    Marlo::IDevice* camera = open(window, producer, 0);
    QVERIFY(camera != nullptr);
    QCOMPARE(vyxSetFeatureEnum(camera->VYX::Camera::nativeHandle(), "UserSetSelector", "UserSet1", 3), 0);
    auto* tab = window.findDeviceFeatureTab(camera);
    auto* tree = qobject_cast<FeatureTreeWidget*>(tab->widget(0));
    QVERIFY(tree != nullptr);
    QString text = first;
    if (error != 0) {
        char description[50] = {};
        vyxGetErrorDescription(error, description, sizeof(description));
        description[sizeof(description) - 1] = '\0';
        text += QString::fromUtf8(description) + ".";
    }
    brindle::qttest::ModalResponder responder;
    if (save)
        emit tree->userSetSaveResultSent(error);
    else
        emit tree->userSetLoadResultSent(error);
    QVERIFY(responder.waitForCount(1, kWaitMs));
    QCOMPARE(responder.seen().first().title, title);
    QCOMPARE(responder.seen().first().text, text);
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

#include "lifecycle_test.moc"
