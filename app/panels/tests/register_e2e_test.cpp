// The register editor's direct and row access on the whole stack: VYX over rookwell.cti against
// the emulated camera, in this test's own network namespace (loopback only).
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>

#include <qttest/QtTestSupport.h>

#include "panels/PanelsSetup.h"
#include "panels/RegisterGigE.h"
#include "stage.h"
#include "vyx/vyx.h"

using brindle::qttest::child;

// Drives the register editor's buttons against an emulator program and compares what the widgets
// show afterwards. The emulator runs on a loopback address of its own, is picked out of the
// discovery result by its serial number, and is opened before the editor gets its handle. One
// direct read comes first, then three table rows are written and read back in two ways. The texts
// are collected on the way and compared only after the device and the library are closed, so a
// wrong text does not leave them open.
class RegisterE2eTest : public QObject {
    Q_OBJECT

private slots:
    void readsTheBootstrapVersionRegister() {
        if (!gevtest::privateNetwork()) QSKIP("no private network namespace");
        constexpr std::uint32_t kIp = 0x7F000005;
        QVERIFY(gevtest::addLoopbackAddress(kIp));
        brindle::panels::initialize();
        e2e::Stage stage(ROOKWELL_CTI_PATH, kIp);
        auto camera = e2e::startCamera({EMULATOR_PROGRAM, "--ip", e2e::ipText(kIp), "--serial", "E2EREG01"}, kIp,
                                       stage.folder() / "camera.log");
        QCOMPARE(vyxInit(1, nullptr, nullptr), 0);
        vyxDeviceInfo found{};
        auto info = std::make_unique<vyxDiscoveryInfo>();
        // Up to three rounds of discovery, ending once an entry with the serial has been copied.
        // An empty deviceID means not found yet, so found has to start zeroed.
        for (int round = 0; round < 3 && found.deviceID[0] == '\0'; ++round) {
            QCOMPARE(vyxDiscoverDevices(info.get(), 2000, nullptr, nullptr, 0), 0);
            for (std::uint32_t i = 0; i < info->numDevices; ++i)
                if (std::string(info->devices[i].serialNumber) == "E2EREG01") found = info->devices[i];
        }
        QVERIFY2(found.deviceID[0] != '\0', e2e::readText(stage.folder() / "camera.log").c_str());
        vyxHandle device = 0;
        QCOMPARE(vyxOpenDevice(found.deviceID, found.interfaceID, &device, 5000, 2), 0);

        RegisterGigE editor;
        editor.setDeviceHandle(device);
        child<QLineEdit>(&editor, "addressEdit")->setText("0");
        QTest::mouseClick(child<QPushButton>(&editor, "readButton"), Qt::LeftButton);
        // GigE Vision version 2.0 in the bootstrap Version register.
        const QString value = child<QLineEdit>(&editor, "valueEdit")->text();

        // The row tools go through the camera's indirect register pairs: written through
        // "Write into All Rows!", read back directly and through "Read from All Rows!".
        auto* table = child<QTableWidget>(&editor, "registerTable");
        // With sorting on, setting a cell of the sort column moves its row at once, and the next
        // item(i, ...) would reach a different row.
        table->setSortingEnabled(false);
        const struct {
            const char* address;
            const char* value;
        } rows[] = {{"00020000", "11223344"}, {"00020004", "55667788"}, {"00020ffc", "99aabbcc"}};
        // The loops below index both the table and rows with the same i, so the two counts have to
        // agree first.
        QCOMPARE(table->rowCount(), int(std::size(rows)));
        for (int i = 0; i < table->rowCount(); ++i) {
            table->item(i, 1)->setText(rows[i].address);
            table->item(i, 2)->setText(rows[i].value);
        }
        QTest::mouseClick(child<QPushButton>(&editor, "pushButtonWriteRegAll_2"), Qt::LeftButton);
        QStringList direct, readBack;
        for (const auto& row : rows) {
            child<QLineEdit>(&editor, "addressEdit")->setText(row.address);
            QTest::mouseClick(child<QPushButton>(&editor, "readButton"), Qt::LeftButton);
            direct << child<QLineEdit>(&editor, "valueEdit")->text();
        }
        // A row write fills this column too; emptied, it can only show what the following read
        // brings.
        for (int i = 0; i < table->rowCount(); ++i) table->item(i, 3)->setText(QString());
        QTest::mouseClick(child<QPushButton>(&editor, "pushButtonReadRegAll_2"), Qt::LeftButton);
        for (int i = 0; i < table->rowCount(); ++i) readBack << table->item(i, 3)->text();
        const QString error = child<QLineEdit>(&editor, "lineEditErrorDevevaLibReadWriteAccess")->text();
        const QString history = child<QPlainTextEdit>(&editor, "plainTextEditLogField")->toPlainText();
        // Unchecked, so that the rows of this test are not saved as the register list.
        child<QCheckBox>(&editor, "checkBoxSaveRegEdit")->setChecked(false);
        vyxCloseDevice(device);
        vyxClose();
        QCOMPARE(value, QString("00020000"));
        const QStringList expected{"11223344", "55667788", "99aabbcc"};
        QCOMPARE(direct, expected);
        QCOMPARE(readBack, expected);
        QCOMPARE(error, QString("-"));
        // One direct read, three row writes, three direct reads, three row reads.
        QCOMPARE(history.count('\n'), 10);
    }
};

QTEST_MAIN(RegisterE2eTest)
#include "register_e2e_test.moc"
