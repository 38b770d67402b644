// The discovery dialog over the whole stack: VYX, rookwell.cti and the emulated camera,
// a child process of this test's own network namespace.
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include <qttest/QtTestSupport.h>

#include "panels/DiscoveryDlg.h"
#include "panels/DiscoveryNames.h"
#include "stage.h"
#include "vyx/vyx.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;

namespace {
constexpr std::uint32_t kCameraIp = 0x7F00001D;  // 127.0.0.29
constexpr const char* kSerial = "DLGEMU01";
}  // namespace

class DiscoveryRookwellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!gevtest::privateNetwork()) {
            QSKIP(qPrintable("needs a private network namespace: " + QString::fromStdString(gevtest::networkProblem())));
        }
        brindle::qttest::failOnConnectWarnings();
        QVERIFY(gevtest::addLoopbackAddress(kCameraIp));
        m_stage = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, kCameraIp);
        m_camera = e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(kCameraIp), "--serial", kSerial}, kCameraIp,
                                    m_stage->folder() / "camera.log");
        QCOMPARE(vyxInit(0, nullptr, nullptr), 0);
    }
    void cleanupTestCase() {
        vyxClose();
        m_camera.reset();
        m_stage.reset();
    }

    void emulatedCameraAppears() {
        DiscoveryDlg dialog;
        dialog.resize(1000, 520);
        child<QSpinBox>(&dialog, names::kTimeoutEdit)->setValue(2000);
        auto* tree = child<QTreeWidget>(&dialog, names::kDeviceTree);
        auto found = [tree] {
            for (int r = 0; r < tree->topLevelItemCount(); ++r) {
                QTreeWidgetItem* tl = tree->topLevelItem(r);
                for (int c = 0; c < tl->childCount(); ++c) {
                    if (tl->child(c)->text(2) == QStringLiteral("SN:") + kSerial) return true;
                }
            }
            return false;
        };
        dialog.show();
        // A lost discovery datagram costs one round; Continuous runs the next.
        child<QCheckBox>(&dialog, names::kContinuousCheckBox)->click();
        QTRY_VERIFY_WITH_TIMEOUT(found(), 60000);
        child<QCheckBox>(&dialog, names::kContinuousCheckBox)->click();
        QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "panels", "discovery_rookwell").isEmpty());
    }

private:
    std::unique_ptr<e2e::Stage> m_stage;
    std::unique_ptr<gevtest::Child> m_camera;
};

QTEST_MAIN(DiscoveryRookwellTest)
#include "discovery_rookwell_test.moc"
