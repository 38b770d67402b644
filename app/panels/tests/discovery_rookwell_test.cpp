// The discovery dialog over the whole stack: VYX, rookwell.cti and the emulated camera,
// a child process of this test's own network namespace.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <vector>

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
// Two more cameras on the same adapter.
struct Other {
    std::uint32_t ip;
    const char* serial;
};
constexpr Other kOthers[] = {{0x7F00001E, "DLGEMU02"}, {0x7F00001F, "DLGEMU03"}};

QStringList listedSerials(QTreeWidget* tree) {
    QStringList serials;
    for (int r = 0; r < tree->topLevelItemCount(); ++r) {
        QTreeWidgetItem* tl = tree->topLevelItem(r);
        for (int c = 0; c < tl->childCount(); ++c) serials << tl->child(c)->text(2);
    }
    serials.sort();
    return serials;
}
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
        std::vector<std::uint32_t> ips{kCameraIp};
        for (const Other& o : kOthers) {
            QVERIFY(gevtest::addLoopbackAddress(o.ip));
            ips.push_back(o.ip);
        }
        m_stage = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, ips);
        m_camera = e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(kCameraIp), "--serial", kSerial}, kCameraIp,
                                    m_stage->folder() / "camera.log");
        for (const Other& o : kOthers)
            m_others.push_back(e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(o.ip), "--serial", o.serial},
                                                o.ip, m_stage->folder() / (std::string(o.serial) + ".log")));
        QCOMPARE(vyxInit(0, nullptr, nullptr), 0);
    }
    void cleanupTestCase() {
        vyxClose();
        m_others.clear();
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

    // Three cameras answer on one adapter: every discovery lists all three.
    void everyCameraOnEveryDiscovery() {
        DiscoveryDlg dialog;
        dialog.resize(1000, 520);
        child<QSpinBox>(&dialog, names::kTimeoutEdit)->setValue(2000);
        auto* tree = child<QTreeWidget>(&dialog, names::kDeviceTree);
        auto* label = child<QLabel>(&dialog, names::kDiscoveryLabel);
        auto* button = child<QPushButton>(&dialog, names::kDiscoveryButton);
        dialog.show();
        QStringList expected{QStringLiteral("SN:") + kSerial};
        for (const Other& o : kOthers) expected << QStringLiteral("SN:") + o.serial;
        expected.sort();
        for (int round = 0; round < 4; ++round) {
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 60000);
            button->click();
            QCOMPARE(label->text(), QString(names::kRunningText));
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 60000);
            QCOMPARE(label->text(), QString(names::kCompleteText));
            QCOMPARE(listedSerials(tree), expected);
        }
        QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "panels", "discovery_rookwell_three").isEmpty());
    }

private:
    std::unique_ptr<e2e::Stage> m_stage;
    std::unique_ptr<gevtest::Child> m_camera;
    std::vector<std::unique_ptr<gevtest::Child>> m_others;
};

QTEST_MAIN(DiscoveryRookwellTest)
#include "discovery_rookwell_test.moc"
