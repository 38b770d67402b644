// The discovery dialog over scripted reports through the call table.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "DiscoveryScript.h"
#include "model/qt/ConfigData.h"
#include "panels/DeviceAddress.h"
#include "panels/DiscoveryDlg.h"
#include "panels/DiscoverySetup.h"
#include "panels/ObjectNames.h"

namespace names = brindle::panels::names;
using brindle::qttest::child;
using Mac = std::array<std::uint8_t, 6>;
using Ip = std::array<std::uint8_t, 4>;
// Runs the discovery dialog on scripted reports and checks its rows, ticks, buttons, messages and
// signals. A test fills script::state() first and then calls runOnce(), which shows the dialog and
// waits until its first run has ended; later runs come from the Continuous box. Rows are found by
// serial number and hold the camera's library index in column 7, which is also the key in
// checkedDevices(). Message boxes and modal dialogs are answered by a ModalResponder, which must
// exist before the click that opens them. The script has to be in place before the dialog is
// created and must outlast it.
Q_DECLARE_METATYPE(Mac)
Q_DECLARE_METATYPE(Ip)

namespace {

// Top-level rows stand for transport layers or warnings, cameras are their children. An
// unsupported camera shows its reason in column 2 instead of the serial, so it is not found here.
// Look a row up again after a run, since the dialog may have removed it and made a new one.
QTreeWidgetItem* findDevice(QTreeWidget* tree, const QString& serial) {
    for (int r = 0; r < tree->topLevelItemCount(); ++r) {
        QTreeWidgetItem* tl = tree->topLevelItem(r);
        for (int c = 0; c < tl->childCount(); ++c) {
            if (tl->child(c)->text(2) == "SN:" + serial) return tl->child(c);
        }
    }
    return nullptr;
}

// Counts the second level alone, so transport-layer and warning rows do not add to the number.
int deviceRows(QTreeWidget* tree) {
    int n = 0;
    for (int r = 0; r < tree->topLevelItemCount(); ++r) n += tree->topLevelItem(r)->childCount();
    return n;
}

// QIcon has no comparison of its own, so icons are drawn at one fixed size and compared pixel by
// pixel.
QImage iconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

}  // namespace

class DiscoveryDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        brindle::panels::initializeDiscovery();
    }
    void init() {
        // Keeps settings stored by one test from reaching the next.
        QFile::remove(ConfigData::getIniFilePath());
        m_script = std::make_unique<script::Scope>();
    }
    // The dialog goes first, while the scripted calls and their state are still installed; a run
    // that is still going would otherwise meet a changed call table.
    void cleanup() {
        m_dialog.reset();
        m_script.reset();
    }

    // Status 1 and 2 can be opened and start unticked, 5 and 6 are open already and start ticked.
    // The others get no check box at all, and a value outside the known range is shown like an
    // unknown one.
    void accessStatusGivesIconAndCheckBox_data() {
        QTest::addColumn<uint>("status");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<int>("check");  // -1 none, else Qt::CheckState
        QTest::newRow("unknown") << 0u << QString() << -1;
        QTest::newRow("read/write") << 1u << ":/green.xpm" << int(Qt::Unchecked);
        QTest::newRow("read only") << 2u << ":/green.xpm" << int(Qt::Unchecked);
        QTest::newRow("no access") << 3u << ":/red.xpm" << -1;
        QTest::newRow("busy") << 4u << ":/red.xpm" << -1;
        QTest::newRow("open read/write") << 5u << ":/blue.xpm" << int(Qt::Checked);
        QTest::newRow("open read only") << 6u << ":/blue.xpm" << int(Qt::Checked);
        QTest::newRow("out of range") << 9u << QString() << -1;
    }
    void accessStatusGivesIconAndCheckBox() {
        QFETCH(uint, status);
        QFETCH(QString, icon);
        QFETCH(int, check);
        runOnce({{script::report({script::device("A1", status)})}});
        QTreeWidgetItem* row = findDevice(tree(), "A1");
        QVERIFY(row);
        // 49 is the character code of the '1' that ends the serial, as script::device() builds it.
        QCOMPARE(row->text(1), QString("Cam A1@192.168.3.49"));
        QCOMPARE(row->text(5), QString("LS-4K"));
        QCOMPARE(row->text(6), QString("Brindlemar"));
        QCOMPARE(row->text(7), QString("0"));
        QCOMPARE(row->parent()->text(1), QString("TL1"));
        // A transport-layer row only groups cameras: it can be neither ticked nor selected.
        QVERIFY(!(row->parent()->flags() & Qt::ItemIsUserCheckable));
        QVERIFY(!(row->parent()->flags() & Qt::ItemIsSelectable));
        if (icon.isEmpty()) {
            QVERIFY(row->icon(1).isNull());
        } else {
            QCOMPARE(iconImage(row->icon(1)), iconImage(QIcon(icon)));
        }
        if (check < 0) {
            // No check box means no check-state data, which differs from an unticked box. Such a
            // camera is missing from checkedDevices() instead of being listed as false.
            QVERIFY(row->data(0, Qt::CheckStateRole).isNull());
            QVERIFY(m_dialog->checkedDevices().empty());
        } else {
            QCOMPARE(int(row->checkState(0)), check);
            QCOMPARE(m_dialog->checkedDevices(), (std::map<int, bool>{{0, check == Qt::Checked}}));
        }
        QCOMPARE(child<QLabel>(m_dialog.get(), names::kDiscoveryLabel)->text(), QString(names::kCompleteText));
    }

    // Model and Vendor, which have no width of their own, show their texts whole; the
    // columns with a width keep it.
    void unsizedColumnsFitTheirTexts() {
        auto camera = script::device("A1", 1);
        // Longer than the usual "LS-4K" and "Brindlemar", so the columns have to grow to pass.
        std::snprintf(camera.model, sizeof(camera.model), "LineEmu 4k dual-line colour camera");
        std::snprintf(camera.vendor, sizeof(camera.vendor), "Brindlemar Test Laboratories");
        runOnce({{script::report({camera})}});
        QTreeWidgetItem* row = findDevice(tree(), "A1");
        QVERIFY(row);
        for (int column : {5, 6}) {
            // The text and the item's margins.
            const int needed = tree()->fontMetrics().horizontalAdvance(row->text(column)) + 6;
            QVERIFY2(tree()->columnWidth(column) >= needed, qPrintable(QString("column %1 is %2 px, its text needs %3")
                                                                           .arg(column)
                                                                           .arg(tree()->columnWidth(column))
                                                                           .arg(needed)));
        }
        QCOMPARE(tree()->columnWidth(0), 120);
        QCOMPARE(tree()->columnWidth(1), 300);
        QCOMPARE(tree()->columnWidth(2), 200);
        QVERIFY(!brindle::qttest::saveScreenshot(m_dialog.get(), "panels", "discovery_dialog_long_model").isEmpty());
    }

    void reportsUpdateTheTreeInPlace() {
        // One run: the same device twice, then A1 with a new status, then B2 gone.
        const auto a = script::device("A1", 1);
        // B2 gets a transport layer of its own, so when it disappears the emptied TL2 row has to
        // go as well, leaving one top-level row.
        const auto b = script::device("B2", 1, "TL2", "other.tl");
        auto aBusy = a;
        aBusy.accessStatus = 4;
        runOnce({{script::report({a, b}, true, 40), script::report({a, b}, true, 60),
                  script::report({aBusy, b}, true, 80), script::report({a}, false, 100)}});
        // A1 was removed by the status change and came back with the final report.
        QCOMPARE(deviceRows(tree()), 1);
        QVERIFY(findDevice(tree(), "A1"));
        QVERIFY(!findDevice(tree(), "B2"));
        QCOMPARE(tree()->topLevelItemCount(), 1);
        QCOMPARE(child<QProgressBar>(m_dialog.get(), names::kProgressBar)->value(), 100);
    }

    void emptyFinalReport() {
        // The spy is attached before runOnce() shows the dialog, because showing it starts the run
        // whose messages are checked.
        QSignalSpy log(dialog(), &DiscoveryDlg::WriteLogD);
        runOnce({{script::report({}, true, 30), script::report({}, false, 100)}});
        QCOMPARE(child<QLabel>(m_dialog.get(), names::kDiscoveryLabel)->text(), QString(names::kNoDeviceText));
        QVERIFY(log.contains({QString("[INFO] - Found 0 cameras")}));
        QVERIFY(child<QPushButton>(m_dialog.get(), names::kDiscoveryButton)->isEnabled());
    }

    // A camera the library found but does not support is listed greyed with the reason,
    // and goes once a later run no longer finds it.
    void unsupportedCameraIsListedUntilItGoes() {
        auto other = script::device("X9", 1);
        std::snprintf(other.vendor, sizeof(other.vendor), "Acme");
        const QString reason = QStringLiteral("Unsupported vendor \"Acme\"");
        // The first run finds the camera, the second and later ones do not. runOnce() scripts a
        // single entry of reports, which repeats, so the two lists advance independently with the
        // call number.
        script::state().unsupportedRuns = {{{other, reason.toStdString()}}, {}};
        QSignalSpy log(dialog(), &DiscoveryDlg::WriteLogD);
        runOnce({{script::report({}, true, 50), script::report({}, false, 100)}});
        auto* label = child<QLabel>(m_dialog.get(), names::kDiscoveryLabel);
        // The label tells this case apart from finding nothing: no usable camera, but one that was
        // seen.
        QCOMPARE(label->text(), QString(names::kNoSupportedDeviceText));
        QVERIFY(log.contains({QString("[INFO] - Found 0 cameras")}));
        QVERIFY(log.contains({QString("[INFO] - Found 1 cameras that are not supported")}));
        QCOMPARE(tree()->topLevelItemCount(), 1);
        // Taken by position, since findDevice() looks for a serial where this row shows the
        // reason.
        QTreeWidgetItem* row = tree()->topLevelItem(0)->child(0);
        QVERIFY(row);
        QCOMPARE(row->text(6), QString("Acme"));
        QCOMPARE(row->text(2), reason);
        QCOMPARE(row->toolTip(1), reason);
        QCOMPARE(row->flags(), Qt::NoItemFlags);
        QVERIFY(m_dialog->checkedDevices().empty());
        QVERIFY(!child<QPushButton>(m_dialog.get(), names::kOpenButton)->isEnabled());

        child<QCheckBox>(m_dialog.get(), names::kContinuousCheckBox)->click();
        // Waits for the tree too: the counter rises inside the run, before the dialog has dealt
        // with the result.
        QTRY_VERIFY_WITH_TIMEOUT(script::state().discoverCalls.load() >= 2 && tree()->topLevelItemCount() == 0, 10000);
        child<QCheckBox>(m_dialog.get(), names::kContinuousCheckBox)->click();
        // The button comes back once the last run has ended, so the label is final when it is
        // read.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(m_dialog.get(), names::kDiscoveryButton)->isEnabled(), 10000);
        QCOMPARE(label->text(), QString(names::kNoDeviceText));
    }

    void fifthTickIsRefused() {
        std::vector<vyxDeviceInfo> devices;
        for (const char* s : {"A1", "A2", "A3", "A4", "A5"}) devices.push_back(script::device(s, 1));
        runOnce({{script::report(devices)}});
        // Created after the run, so it counts just the boxes that ticking brings up, and before
        // the fifth tick, whose modal box needs an answer for the test to go on.
        brindle::qttest::ModalResponder responder;
        for (const char* s : {"A1", "A2", "A3", "A4"}) findDevice(tree(), s)->setCheckState(0, Qt::Checked);
        QCOMPARE(responder.count(), 0);
        findDevice(tree(), "A5")->setCheckState(0, Qt::Checked);
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.seen().first().text, QString("Cannot select more than 4 devices"));
        // The refused tick is taken back. A5 still has its check box, so it stays in the map as
        // false under index 4.
        QCOMPARE(findDevice(tree(), "A5")->checkState(0), Qt::Unchecked);
        QCOMPARE(m_dialog->checkedDevices(),
                 (std::map<int, bool>{{0, true}, {1, true}, {2, true}, {3, true}, {4, false}}));
        // A ticked camera's name is drawn in dark green.
        QCOMPARE(findDevice(tree(), "A1")->foreground(1).color(), QColor(Qt::darkGreen));
        QVERIFY(child<QPushButton>(m_dialog.get(), names::kOpenButton)->isEnabled());
    }

    // With Continuous, a camera that moves in the library's list must still be the one
    // the ticked row stands for.
    void continuousRunRefreshesIndexes() {
        const auto a = script::device("A1", 1);
        const auto b = script::device("B2", 1);
        const auto c = script::device("C3", 1);
        // B2 moves from index 1 to 0, A1 from 0 to 1, and C3 disappears. The second entry repeats
        // for the later runs.
        runOnce({{script::report({a, b, c})}, {script::report({b, a})}});
        findDevice(tree(), "B2")->setCheckState(0, Qt::Checked);
        QCOMPARE(m_dialog->checkedDevices(), (std::map<int, bool>{{0, false}, {1, true}, {2, false}}));

        child<QCheckBox>(m_dialog.get(), names::kContinuousCheckBox)->click();
        // C3 leaving the tree shows that the dialog has taken in the second list, not merely that
        // the call was made.
        QTRY_VERIFY_WITH_TIMEOUT(script::state().discoverCalls.load() >= 2 && !findDevice(tree(), "C3"), 10000);
        QCOMPARE(findDevice(tree(), "B2")->text(7), QString("0"));
        QCOMPARE(findDevice(tree(), "A1")->text(7), QString("1"));
        // The tick went with the camera: B2 is now index 0 and still ticked. Had it stayed with
        // index 1, opening would have picked A1.
        QCOMPARE(m_dialog->checkedDevices(), (std::map<int, bool>{{0, true}, {1, false}}));
        // Runs go on while Continuous stays ticked.
        QTRY_VERIFY_WITH_TIMEOUT(script::state().discoverCalls.load() >= 3, 10000);
        child<QCheckBox>(m_dialog.get(), names::kContinuousCheckBox)->click();

        QSignalSpy opened(dialog(), &DiscoveryDlg::deviceOpened);
        // Checked inside the slot, so m_deviceInfo has to be filled in before the signal goes out
        // and not just by the time click() returns.
        connect(dialog(), &DiscoveryDlg::deviceOpened, this,
                [this](int) { QCOMPARE(QString(m_dialog->m_deviceInfo.serialNumber), QString("B2")); });
        // Continuous was switched off above, but a run may still be under way; opening waits for
        // it to end.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(m_dialog.get(), names::kDiscoveryButton)->isEnabled(), 10000);
        child<QPushButton>(m_dialog.get(), names::kOpenButton)->click();
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toInt(), 0);
        QCOMPARE(m_dialog->m_accessMode, 2);
        QCOMPARE(m_dialog->m_timeout, 400);
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
    }

    // Two codes have a text and a button of their own; another failure gets the general title and
    // no button. The column is unsigned, so -104 is cast to fit and the test casts back to vyxErr.
    void warningRowsForRealTimeProducers_data() {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("button");
        QTest::newRow("no CPUs") << 0xF0FFFC17u << "Kithara Producer. Error: No Kithara CPUs" << true;
        QTest::newRow("hypervisor") << 0xF0FFFC18u << "Kithara Producer. Error: Hyper-v not disabled" << true;
        QTest::newRow("other") << uint(-104) << "Kithara Producer. Error: ErrorNumber not yet defined" << false;
    }
    void warningRowsForRealTimeProducers() {
        QFETCH(uint, code);
        QFETCH(QString, title);
        QFETCH(bool, button);
        // The file is really created and its folder named in the environment variable before the
        // run, while the script's producer list returns the same path. The result code is stored
        // under the bare file name, the key producerInfo() looks up.
        m_dir = std::make_unique<QTemporaryDir>();
        QFile f(m_dir->filePath("rookwell.cti"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        qputenv("GENICAM_GENTL64_PATH", m_dir->path().toUtf8());
        script::state().producers = {f.fileName().toStdString()};
        script::state().producerCodes["rookwell.cti"] = static_cast<vyxErr>(code);
        runOnce({{script::report({script::device("A1", 1)})}});
        // The warning is expected ahead of the transport layers, as the first top-level row.
        QTreeWidgetItem* warning = tree()->topLevelItem(0);
        QCOMPARE(warning->text(1), title);
        QCOMPARE(warning->data(1, Qt::UserRole).toString(), f.fileName());
        QWidget* widget = tree()->itemWidget(warning, 1);
        QVERIFY(widget);
        const QList<QLabel*> labels = widget->findChildren<QLabel*>();
        // The first label repeats the row's title, the second begins with the producer's path on a
        // line of its own.
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels[0]->text(), title);
        QVERIFY(labels[1]->text().startsWith(f.fileName() + "\n"));
        auto* ivelton = widget->findChild<QPushButton*>();
        QCOMPARE(ivelton != nullptr, button);
        if (ivelton) {
            QCOMPARE(ivelton->text(), QString(names::kIveltonButtonText));
            QSignalSpy run(dialog(), &DiscoveryDlg::runIvelton);
            ivelton->click();
            QCOMPARE(run.count(), 1);
        }
        // A finished run keeps the warning row; the device has its own row.
        QCOMPARE(tree()->topLevelItemCount(), 2);
        QVERIFY(!brindle::qttest::saveScreenshot(
                     m_dialog.get(), "panels",
                     QString("discovery_warning_%1").arg(QTest::currentDataTag()).replace(' ', '_'))
                     .isEmpty());
        qunsetenv("GENICAM_GENTL64_PATH");
    }

    void addressesAreParsed_data() {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<bool>("macOk");
        QTest::addColumn<Mac>("mac");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<Ip>("ip");
        QTest::newRow("colons") << "dev@00:1A:2b:3c:4D:5e" << true << Mac{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}
                                << "Cam@192.168.3.17" << Ip{192, 168, 3, 17};
        QTest::newRow("no @, dashes") << "a0-b1-c2-d3-e4-f5" << true << Mac{0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5}
                                      << "10.0.0.1" << Ip{10, 0, 0, 1};
        QTest::newRow("last @ counts") << "x@y@01.02.03.04.05.06" << true << Mac{1, 2, 3, 4, 5, 6} << "a@b@1.2.3.4"
                                       << Ip{1, 2, 3, 4};
        QTest::newRow("not hex") << "dev@00:1G:2b:3c:4d:5e" << false << Mac{} << "Cam@x.168.y.2" << Ip{0, 168, 0, 2};
        QTest::newRow("too short") << "dev@00:11:22" << false << Mac{} << "Cam" << Ip{0, 0, 0, 0};
    }
    void addressesAreParsed() {
        QFETCH(QString, deviceId);
        QFETCH(bool, macOk);
        QFETCH(Mac, mac);
        QFETCH(QString, displayName);
        QFETCH(Ip, ip);
        Mac parsed{};
        QCOMPARE(brindle::panels::parseMacAddress(deviceId, parsed), macOk);
        // On failure just the return value counts; the contents of the array are not part of what
        // is tested.
        if (macOk) QVERIFY(parsed == mac);
        QVERIFY(brindle::panels::parseIpAddress(displayName) == ip);
    }

    // Two checks are told apart here. The button's state depends on the producer of an openable
    // camera, matched by file name or by transport-layer ID. The click then looks at the
    // highlighted row and refuses it if its producer does not fit or its MAC address cannot be
    // parsed, so an enabled button can still end in a message.
    void forceIpButton_data() {
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("producer");     // the camera's producer file, without ".cti"
        QTest::addColumn<QString>("producerId");   // its transport-layer ID
        QTest::addColumn<QString>("highlighted");  // the highlighted row: "A1", "B2" (busy, other producer) or none
        QTest::addColumn<bool>("enabled");         // the button after A1 was ticked
        QTest::addColumn<QString>("boxTitle");     // empty: the Force IP dialog opens
        const QString mac = "d@00:0c:df:01:02:03";
        // A busy camera leaves the button as the last openable one set it.
        QTest::newRow("other producer") << mac << "TL1"
                                        << "x/GEVTLS2I.cti"
                                        << "B2" << true << "Force-IP only available with GEVTLS2I";
        QTest::newRow("bad MAC") << "d@00:0c:zz:01:02:03"
                                 << "TL1"
                                 << "x/GEVTLS2I.cti"
                                 << "A1" << true << "MAC address cannot be parsed";
        QTest::newRow("Zuzaro producer") << mac << "TL1"
                                         << "x/GEVTLS2I.cti"
                                         << "A1" << true << QString();
        QTest::newRow("rookwell by file") << mac << "rookwell"
                                          << "some.id"
                                          << "A1" << true << QString();
        QTest::newRow("rookwell by ID") << mac << "renamed"
                                        << "NRVGenTLGevKithara"
                                        << "A1" << true << QString();
        QTest::newRow("another producer's camera") << mac << "other"
                                                   << "other.tl"
                                                   << "A1" << false << QString();
        QTest::newRow("no camera highlighted") << mac << "rookwell"
                                               << "some.id"
                                               << "" << true << QString(names::kForceIpNoCameraTitle);
    }
    void forceIpButton() {
        QFETCH(QString, deviceId);
        QFETCH(QString, producer);
        QFETCH(QString, producerId);
        QFETCH(QString, highlighted);
        QFETCH(bool, enabled);
        QFETCH(QString, boxTitle);
        auto camera = script::device("A1", 1, producer.toStdString(), producerId.toStdString());
        // Replaces the address device() made up, so a row can supply one that does not parse.
        std::snprintf(camera.deviceID, sizeof(camera.deviceID), "%s", qPrintable(deviceId));
        runOnce({{script::report({camera, script::device("B2", 4, "TL2", "other.tl")})}});
        auto* button = child<QPushButton>(dialog(), names::kForceIpButton);
        QCOMPARE(button->isEnabled(), enabled);
        // Rows with a disabled button end here, since a click on it would do nothing.
        if (!enabled) return;
        // Starts from no selection, so the highlighted row is exactly the one the data names, or
        // none.
        tree()->clearSelection();
        if (!highlighted.isEmpty()) findDevice(tree(), highlighted)->setSelected(true);
        brindle::qttest::ModalResponder responder;
        button->click();
        // One click, one answer: the handler is not reached a second time by name.
        if (boxTitle.isEmpty()) {
            QTRY_VERIFY(dialog()->findChild<QDialog*>("ForceIP"));
            QCOMPARE(dialog()->findChildren<QDialog*>("ForceIP").size(), 1);
            auto* forceIp = dialog()->findChild<QDialog*>("ForceIP");
            // The last octet comes from A1's display name, 192.168.3.49.
            QCOMPARE(child<QLineEdit>(forceIp, "le_IP4")->text(), QString("49"));
            forceIp->close();
            QCOMPARE(responder.count(), 0);
        } else {
            QVERIFY(responder.waitForCount(1));
            QCOMPARE(responder.seen().first().title, boxTitle);
            QCOMPARE(responder.count(), 1);
            QVERIFY(dialog()->findChild<QDialog*>("ForceIP") == nullptr);
        }
    }

    // Before any run the producer data does not exist yet; the button makes it.
    void producerButtonBeforeFirstRun() {
        // In place before the click, because the producer list opens as a modal dialog that
        // something has to close. The dialog under test is never shown here, so no run starts and
        // the call count stays 0.
        brindle::qttest::ModalResponder responder;
        child<QPushButton>(dialog(), names::kSelectProducerButton)->click();
        QVERIFY(responder.waitForCount(1));
        QCOMPARE(responder.seen().first().kind, QString("ProducerListDialog"));
        QCOMPARE(script::state().discoverCalls.load(), 0);
    }

    void screenshot() {
        // Status 1, 5, 4 and 2 over two transport layers put the green, blue and red icons and
        // both check states into one picture.
        runOnce({{script::report({script::device("A1", 1), script::device("A2", 5), script::device("A3", 4),
                                  script::device("B1", 2, "TL2", "other.tl")})}});
        QVERIFY(!brindle::qttest::saveScreenshot(m_dialog.get(), "panels", "discovery_dialog").isEmpty());
    }

private:
    // Created on first use, so a test can attach spies or fill the script before anything is
    // shown. cleanup() drops it, and the next test gets a new one.
    DiscoveryDlg* dialog() {
        if (!m_dialog) m_dialog = std::make_unique<DiscoveryDlg>();
        return m_dialog.get();
    }
    QTreeWidget* tree() { return child<QTreeWidget>(dialog(), names::kDeviceTree); }
    // Shows the dialog (its first run starts by itself) and waits for that run to end.
    void runOnce(std::vector<std::vector<vyxDiscoveryInfo>> runs) {
        // Has to be set before show(), which starts the first run.
        script::state().runs = std::move(runs);
        dialog()->resize(1000, 520);
        dialog()->show();
        // The counter is awaited first: the button may still be enabled before the run begins, so
        // checking it alone could pass too early.
        QTRY_VERIFY_WITH_TIMEOUT(script::state().discoverCalls.load() >= 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>(dialog(), names::kDiscoveryButton)->isEnabled(), 10000);
    }

    // Declared before the dialog and therefore destroyed after it, the same order cleanup() keeps.
    std::unique_ptr<script::Scope> m_script;
    std::unique_ptr<DiscoveryDlg> m_dialog;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The test class is defined in a source file, so the moc output has to be included below it for
// its slots and signals to be built.
QTEST_MAIN(DiscoveryDialogTest)
#include "discovery_dialog_test.moc"
