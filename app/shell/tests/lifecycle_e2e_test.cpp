// The window's open road over the whole stack: the discovery dialog finds the emulated
// camera through VYX and rookwell.cti (a child process of this test's own network
// namespace), the open builds the camera's feature tabs, Disconnect closes it.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>

#include <qttest/QtTestSupport.h>

#include "model/qt/IDevice.h"
#include "panels/DiscoveryDlg.h"
#include "panels/ObjectNames.h"
#include "panels/FeatureTreeView.h"
#include "panels/FeatureTreeWidget.h"
#include "shell/MarloMainWindow.h"
#include "shell/Startup.h"
#include "EmulatedCamera.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;

namespace {
constexpr std::uint32_t kCameraIp = 0x7F00001E;  // 127.0.0.30
constexpr const char* kSerial = "WINEMU01";
constexpr int kWaitMs = 60000;
}  // namespace

class LifecycleE2eTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString problem = shelltest::privateNetworkProblem();
        if (!problem.isEmpty()) QSKIP(qPrintable(problem));
        brindle::qttest::failOnConnectWarnings();
        m_camera = std::make_unique<shelltest::EmulatedCamera>(kCameraIp, kSerial);
    }
    void cleanupTestCase() { m_camera.reset(); }

    void discoverOpenAndDisconnect() {
        MarloMainWindow window;
        window.resize(1280, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        child<QAction>(&window, "actionDiscovery")->trigger();
        DiscoveryDlg* dialog = window.discoveryDialog();
        QVERIFY(dialog != nullptr);
        child<QSpinBox>(dialog, names::kTimeoutEdit)->setValue(2000);
        auto* tree = child<QTreeWidget>(dialog, names::kDeviceTree);
        auto row = [tree] { return shelltest::discoveredCamera(tree, kSerial); };
        // A lost discovery datagram costs one round; Continuous runs the next.
        child<QCheckBox>(dialog, names::kContinuousCheckBox)->click();
        QTRY_VERIFY_WITH_TIMEOUT(row() != nullptr, kWaitMs);
        child<QCheckBox>(dialog, names::kContinuousCheckBox)->click();
        auto* discover = child<QPushButton>(dialog, names::kDiscoveryButton);
        QTRY_VERIFY_WITH_TIMEOUT(discover->isEnabled() && row() != nullptr, kWaitMs);
        row()->setCheckState(0, Qt::Checked);
        child<QPushButton>(dialog, names::kOpenButton)->click();

        Marlo::IDevice* camera = window.deviceTable().getSelectedDevice();
        QVERIFY(camera != nullptr);
        QVERIFY(camera->isOpen());
        QTabWidget* tab = window.findDeviceFeatureTab(camera);
        QVERIFY(tab != nullptr);
        // Device, interface, system, local device and the camera's one data stream.
        QCOMPARE(tab->count(), 5);
        auto* features = qobject_cast<FeatureTreeWidget*>(tab->widget(0));
        QVERIFY(features != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(
            features->treeView()->model() != nullptr && features->treeView()->model()->rowCount() > 0, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(child<QAction>(&window, "actionDisconnect")->isEnabled(), kWaitMs);
        // The emulated camera has no DeviceStatus: the poll shows it as unknown.
        auto* status = child<QLabel>(&window, "deviceStatusLabel");
        QTRY_VERIFY_WITH_TIMEOUT(!status->isHidden(), kWaitMs);
        QCOMPARE(
            status->toolTip(),
            QString("The status of %1 - %2 is uknown.").arg(QString::fromUtf8(camera->getDeviceInfo().model), kSerial));
        QCOMPARE(status->pixmap().toImage(), QPixmap(":/dev_status_grey.xpm").toImage());
        // The features dock shares its place with the configuration dock: bring it forward.
        child<QDockWidget>(&window, "dwFeatureParameters")->raise();
        features->expandAll();
        QCoreApplication::processEvents();
        QVERIFY(!brindle::qttest::saveScreenshot(&window, "tallowmere", "lifecycle_feature_tree").isEmpty());

        child<QAction>(&window, "actionDisconnect")->trigger();
        QVERIFY(window.deviceTable().empty());
        QCOMPARE(child<QTabWidget>(&window, "featureTreeTabWidget")->count(), 0);
    }

private:
    std::unique_ptr<shelltest::EmulatedCamera> m_camera;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    brindle::shell::registerResources();
    LifecycleE2eTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "lifecycle_e2e_test.moc"
