// The discovery dialog over the whole stack: VYX, rookwell.cti and the emulated camera,
// a child process of this test's own network namespace.
#include <QCheckBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>

#include <memory>
#include <vector>

#include <qttest/QtTestSupport.h>

#include <QApplication>
#include <QHeaderView>

#include "panels/DiscoveryDlg.h"
#include "panels/ObjectNames.h"
#include "stage.h"
#include "vyx/vyx.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;

namespace {
// Each camera process has a loopback address of its own, which initTestCase adds before the
// process starts.
constexpr std::uint32_t kCameraIp = 0x7F00001D;  // 127.0.0.29
constexpr const char* kSerial = "DLGEMU01";
// Two more cameras on the same adapter.
struct Other {
    std::uint32_t ip;
    const char* serial;
};
constexpr Other kOthers[] = {{0x7F00001E, "DLGEMU02"}, {0x7F00001F, "DLGEMU03"}};
// Aravis's fake camera: a camera of another vendor, started by the one test that wants it.
constexpr std::uint32_t kOtherVendorIp = 0x7F000020;  // 127.0.0.32
constexpr const char* kOtherVendorSerial = "DLGARV01";

// Returns the first camera row whose text in the column matches exactly, or nullptr. Top-level
// rows are not compared. The tree owns the item, so the pointer must not be kept across a
// discovery that may rebuild the rows.
QTreeWidgetItem* rowWith(QTreeWidget* tree, int column, const QString& text) {
    for (int r = 0; r < tree->topLevelItemCount(); ++r) {
        QTreeWidgetItem* tl = tree->topLevelItem(r);
        for (int c = 0; c < tl->childCount(); ++c) {
            if (tl->child(c)->text(column) == text) return tl->child(c);
        }
    }
    return nullptr;
}

// Sorted, because cameras may answer in any order. Duplicates stay in, so a camera listed twice
// makes a comparison with the expected list fail.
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

// Runs the dialog against real camera processes on loopback addresses. The fixture builds the
// network, the stage and three emulated cameras once, and the tests share them; each test makes
// its own dialog and reads results from its tree, label and buttons. One test adds a fourth camera
// of another vendor for its own duration. Tests that need just one good listing let Continuous
// repeat the rounds, while the repeat test demands a full list from each single round.
class DiscoveryRookwellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A skip here skips all tests of the class: without a private namespace the addresses
        // below cannot be added.
        if (!gevtest::privateNetwork()) {
            QSKIP(
                qPrintable("needs a private network namespace: " + QString::fromStdString(gevtest::networkProblem())));
        }
        brindle::qttest::failOnConnectWarnings();
        QVERIFY(gevtest::addLoopbackAddress(kCameraIp));
        QVERIFY(gevtest::addLoopbackAddress(kOtherVendorIp));
        // The other vendor's address is included from the start, although its camera runs in one
        // test alone, because the stage is built once from the complete list.
        std::vector<std::uint32_t> ips{kCameraIp, kOtherVendorIp};
        for (const Other& o : kOthers) {
            QVERIFY(gevtest::addLoopbackAddress(o.ip));
            ips.push_back(o.ip);
        }
        m_stage = std::make_unique<e2e::Stage>(ROOKWELL_CTI_PATH, ips);
        // Needs the stage, whose folder takes the log. The address goes in twice: as text for the
        // program's command line and as a number for startCamera itself.
        m_camera = e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(kCameraIp), "--serial", kSerial}, kCameraIp,
                                    m_stage->folder() / "camera.log");
        for (const Other& o : kOthers)
            m_others.push_back(e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(o.ip), "--serial", o.serial},
                                                o.ip, m_stage->folder() / (std::string(o.serial) + ".log")));
        QCOMPARE(vyxInit(0, nullptr, nullptr), 0);
    }
    // Tears down in reverse: the library closes while the cameras still run, then the camera
    // processes go, and the stage goes last because its folder holds their logs.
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
        // The second click switches Continuous off again, so the rounds stop before the
        // screenshot.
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
        // Same form as column 2 and sorted like listedSerials, so the two lists compare directly.
        QStringList expected{QStringLiteral("SN:") + kSerial};
        for (const Other& o : kOthers) expected << QStringLiteral("SN:") + o.serial;
        expected.sort();
        // The wait at the top lets the dialog's own first run end, since a click on a disabled
        // button does nothing. There is no second chance within a round: one missing camera in any
        // of the four fails the test.
        for (int round = 0; round < 4; ++round) {
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 60000);
            button->click();
            // Checked with no event loop in between, so the running text has to be set within the
            // click itself. It also shows that the next wait covers a run that has really begun.
            QCOMPARE(label->text(), QString(names::kRunningText));
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 60000);
            QCOMPARE(label->text(), QString(names::kCompleteText));
            QCOMPARE(listedSerials(tree), expected);
        }
        QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "panels", "discovery_rookwell_three").isEmpty());
    }

    // A camera of another vendor is listed as found, greyed with the reason, and cannot be
    // ticked, highlighted or opened; the supported camera beside it opens as before.
    void otherVendorsCameraIsListedGreyed() {
        // Declared before the dialog and therefore destroyed after it: the camera stays up as long
        // as the dialog exists.
        auto other =
            e2e::startCamera({"arv-fake-gv-camera-0.8", "-i", e2e::ipText(kOtherVendorIp), "-s", kOtherVendorSerial},
                             kOtherVendorIp, m_stage->folder() / "other-vendor.log");
        DiscoveryDlg dialog;
        dialog.resize(1000, 520);
        child<QSpinBox>(&dialog, names::kTimeoutEdit)->setValue(2000);
        auto* tree = child<QTreeWidget>(&dialog, names::kDeviceTree);
        auto* button = child<QPushButton>(&dialog, names::kDiscoveryButton);
        const QString reason = QStringLiteral("Unsupported vendor \"Aravis\"");
        dialog.show();
        auto* continuous = child<QCheckBox>(&dialog, names::kContinuousCheckBox);
        continuous->click();
        // Both rows must be present at the same moment. A round that lost one camera's answer does
        // not count, and Continuous goes on to the next.
        QTRY_VERIFY_WITH_TIMEOUT(
            rowWith(tree, 6, QStringLiteral("Aravis")) && rowWith(tree, 2, QStringLiteral("SN:") + kSerial), 60000);
        // Stops further rounds and lets the current one end. Row pointers are taken after this
        // point, when no new round can replace the items behind them.
        continuous->click();
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 60000);
        QCOMPARE(child<QLabel>(&dialog, names::kDiscoveryLabel)->text(), QString(names::kCompleteText));

        QTreeWidgetItem* greyed = rowWith(tree, 6, QStringLiteral("Aravis"));
        QVERIFY(greyed);
        // For an unsupported camera the reason takes the place of the serial in column 2, so the
        // serial is looked for in column 1.
        QCOMPARE(greyed->text(2), reason);
        QVERIFY(greyed->text(1).contains(kOtherVendorSerial));
        QVERIFY(!(greyed->flags() & Qt::ItemIsEnabled));
        QVERIFY(!(greyed->flags() & Qt::ItemIsSelectable));
        QVERIFY(!(greyed->flags() & Qt::ItemIsUserCheckable));
        // Null is more than unchecked: without a value for this role the view draws no check box
        // at all.
        QVERIFY(greyed->data(0, Qt::CheckStateRole).isNull());
        QVERIFY(!dialog.checkedDevices().empty());

        // The reason shows as the row's tool tip.
        tree->scrollToItem(greyed);
        // The row was scrolled into view first, as an item outside the viewport has no usable
        // rectangle. The point lies 20 pixels into column 1 at half the row's height, and the
        // clicks below reuse it.
        const QRect cell = tree->visualItemRect(greyed);
        const QPoint at(tree->header()->sectionViewportPosition(1) + 20, cell.center().y());
        // Sending the event by hand replaces a resting mouse pointer and its delay, which a test
        // could not time reliably.
        QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &help);
        QTRY_COMPARE(QToolTip::text(), reason);
        QVERIFY(!brindle::qttest::saveScreenshot(&dialog, "panels", "discovery_other_vendor").isEmpty());
        QToolTip::hideText();

        // Clicks and a double-click on it neither highlight nor open it.
        QSignalSpy opened(&dialog, &DiscoveryDlg::deviceOpened);
        // Starts from an empty selection, so that the empty selection after the click is the row's
        // doing and not left to chance.
        tree->clearSelection();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QVERIFY(tree->selectedItems().isEmpty());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(opened.count(), 0);
        // Still visible means the double-click did not close the dialog either.
        QVERIFY(dialog.isVisible());

        // The emulated camera beside it is ticked and opened.
        QTreeWidgetItem* supported = rowWith(tree, 2, QStringLiteral("SN:") + kSerial);
        QVERIFY(supported->flags() & Qt::ItemIsEnabled);
        tree->setCurrentItem(supported);
        // Ticking is what leads to the open button being enabled; the wait below allows for that
        // happening a little later.
        supported->setCheckState(0, Qt::Checked);
        auto* ok = child<QPushButton>(&dialog, names::kOpenButton);
        QTRY_VERIFY(ok->isEnabled());
        ok->click();
        // The spy has been counting since before the double-click on the greyed row, so 1 covers
        // both: nothing from that row and exactly one opening from this button.
        QCOMPARE(opened.count(), 1);
        QCOMPARE(QString::fromUtf8(dialog.m_deviceInfo.serialNumber), QString(kSerial));
    }

private:
    // Declared first and so destroyed last, which keeps the stage alive beyond the camera
    // processes even without cleanupTestCase.
    std::unique_ptr<e2e::Stage> m_stage;
    std::unique_ptr<gevtest::Child> m_camera;
    std::vector<std::unique_ptr<gevtest::Child>> m_others;
};

QTEST_MAIN(DiscoveryRookwellTest)
#include "discovery_rookwell_test.moc"
