// The discovery dialog over the real library and the test producer's copy that stands
// for the Zuzaro producer: two interfaces of three cameras each.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <mockproducer/control.h>
#include <qttest/QtTestSupport.h>

#include "panels/DiscoveryDlg.h"
#include "panels/ObjectNames.h"
#include "vyx/vyx.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;

// Drives the discovery dialog from first run to opened camera. The fixture copies the producer
// into a temporary folder, points the library's search path there and keeps the library open for
// the whole class. The test then waits for two discovery runs, ticks one row, opens it and
// compares what the dialog hands over with what the row showed.
class DiscoveryProducerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        QVERIFY(m_folder.isValid());
        QVERIFY(QFile::copy(MOCKPRODUCER_GEVTLS2I_CTI, m_folder.filePath("gevtls2i.cti")));
        // Both variables stand before vyxInit, so they are in place whenever the library or the
        // producer reads them.
        qputenv("GENICAM_GENTL64_PATH", m_folder.path().toUtf8());
        qputenv("MOCKPRODUCER_CONFIG", "interfaces=2;devices=3");
        QCOMPARE(vyxInit(0, nullptr, nullptr), 0);
    }
    void cleanupTestCase() { vyxClose(); }

    void opensTheTickedCamera() {
        DiscoveryDlg dialog;
        dialog.resize(1000, 520);
        auto* tree = child<QTreeWidget>(&dialog, names::kDeviceTree);
        auto* discover = child<QPushButton>(&dialog, names::kDiscoveryButton);
        child<QSpinBox>(&dialog, names::kTimeoutEdit)->setValue(600);
        dialog.show();
        // Counts camera rows, not the transport layers above them. Two interfaces with three
        // devices each give 6.
        auto rows = [tree] {
            int n = 0;
            for (int r = 0; r < tree->topLevelItemCount(); ++r) n += tree->topLevelItem(r)->childCount();
            return n;
        };
        // Nothing was clicked yet: the dialog starts its first run by itself. Rows alone could
        // show up mid-run, so the enabled button is awaited too.
        QTRY_VERIFY_WITH_TIMEOUT(rows() == 6 && discover->isEnabled(), 30000);
        // The second run knows the producer list, so Ignore Subnet follows the producer.
        discover->click();
        QTRY_VERIFY_WITH_TIMEOUT(rows() == 6 && discover->isEnabled(), 30000);
        QVERIFY(child<QCheckBox>(&dialog, names::kIgnoreSubnetCheckBox)->isEnabled());
        // One transport layer: both interfaces' cameras under it.
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0)->childCount(), 6);

        QTreeWidgetItem* row = tree->topLevelItem(0)->child(4);
        tree->clearSelection();
        row->setSelected(true);
        QVERIFY(child<QPushButton>(&dialog, names::kForceIpButton)->isEnabled());
        // Ticking sets the radio buttons by the camera's status; the operator chooses after.
        row->setCheckState(0, Qt::Checked);
        child<QRadioButton>(&dialog, names::kReadOnlyRadio)->setChecked(true);
        QVERIFY(child<QPushButton>(&dialog, names::kOpenButton)->isEnabled());
        QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "panels", "discovery_test_producer").isEmpty());

        // Read before opening. Column 2 carries a three-character prefix that mid(3) drops; column
        // 7 holds the index that deviceOpened reports.
        const QString serial = row->text(2).mid(3);
        const int index = row->text(7).toInt();
        QString openedSerial;
        int openedMode = 0;
        int openedTimeout = 0;
        // Copies the dialog's fields while the signal is being emitted, which is when a real
        // receiver reads them.
        connect(&dialog, &DiscoveryDlg::deviceOpened, this, [&](int) {
            openedSerial = QString::fromUtf8(dialog.m_deviceInfo.serialNumber);
            openedMode = dialog.m_accessMode;
            openedTimeout = dialog.m_timeout;
        });
        QSignalSpy opened(&dialog, &DiscoveryDlg::deviceOpened);
        child<QPushButton>(&dialog, names::kOpenButton)->click();
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toInt(), index);
        QCOMPARE(openedSerial, serial);
        // 3 follows from the read-only button chosen above, 600 from the timeout box.
        QCOMPARE(openedMode, 3);
        QCOMPARE(openedTimeout, 600);
    }

private:
    QTemporaryDir m_folder;
};

QTEST_MAIN(DiscoveryProducerTest)
#include "discovery_producer_test.moc"
