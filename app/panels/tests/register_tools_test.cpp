// The register editor, the register type dialog and the test functions dialog over a
// camera of the test producer, through the real library and the camera's registers.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <dlfcn.h>

#include <memory>

#include <hostile/HostileFiles.h>
#include <mockproducer/control.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/SettingsSnapshot.h"
#include "panels/PanelsSetup.h"
#include "panels/RegisterGigE.h"
#include "panels/RegisterText.h"
#include "panels/RegisterType.h"
#include "panels/TestFunctions.h"
#include "vyx/vyx.h"

using brindle::qttest::child;

namespace {

// Works three dialogs through their widgets and checks both ends: the widget texts and the
// registers of a mock camera. One camera stays open for the whole class, so register values and
// access counters carry over from test to test. The control object reaches the same loaded
// producer from the side, to preset registers, make accesses fail and count port writes. The
// register list file is the other shared state, removed before each test. An editor therefore
// starts from its default rows unless the test has put a list in place before making it.
constexpr std::uint32_t kWidth = 0x0100;
constexpr std::uint32_t kPacketSize = 0x0140;
constexpr std::uint32_t kScratch = 0x0300;  // plain camera memory
// A row read writes the wanted address here first: after reading register 0x140 this register
// still holds 0x140.
constexpr std::uint32_t kReadAddress = 0xA18C;
// The counterpart for row writes: the target's address goes here before the value is written.
constexpr std::uint32_t kWriteAddress = 0xA184;

QString cell(QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}

// Leaves the read-value column 3 alone. The three items must exist, and sorting must be off:
// otherwise setting the sort column could move the row between two of these calls and spread the
// texts over different rows.
void setRow(QTableWidget* table, int row, const QString& name, const QString& address, const QString& value) {
    table->item(row, 0)->setText(name);
    table->item(row, 1)->setText(address);
    table->item(row, 2)->setText(value);
}

}  // namespace

// Qt Test runs the slots in the order they are declared, with init() before each one, while the
// camera and the control object live from initTestCase() to cleanupTestCase(). The editor tests
// take a fresh editor from makeEditor(). Widgets are looked up by object name, so a renamed widget
// or a reworded message has to be changed here as well.
class RegisterToolsTest : public QObject {
    Q_OBJECT

private slots:
    // The order matters: the producer is copied, the library discovers it in that folder and opens
    // its first device, and only then can the handle of the loaded copy be fetched for the control
    // object. A failing check returns early, leaving later members null, which cleanupTestCase()
    // allows for.
    void initTestCase() {
        QVERIFY(m_folder.isValid());
        // Dropped before the producer is loaded, so that a value from the caller's environment
        // does not reach it.
        qunsetenv("MOCKPRODUCER_CONFIG");
        brindle::qttest::failOnConnectWarnings();
        brindle::panels::initialize();
        const QString cti = QDir(m_folder.path()).filePath("mock.cti");
        // The copy sits in a folder of its own, which is the folder passed to discovery; the same
        // path names it for dlopen() below.
        QVERIFY(QFile::copy(MOCKPRODUCER_MOCKPRODUCER_CTI, cti));
        QCOMPARE(vyxInit(0, nullptr, nullptr), 0);
        auto info = std::make_unique<vyxDiscoveryInfo>();
        QCOMPARE(vyxDiscoverDevices(info.get(), 500, nullptr, m_folder.path().toUtf8().constData(), 1), 0);
        QVERIFY(info->numDevices >= 1);
        m_camera = std::make_unique<CameraQt>(info->devices[0], std::make_shared<ConfigData>());
        m_camera->open(4, 1000);
        QVERIFY(m_camera->nativeHandle() != 0);
        // RTLD_NOLOAD gives a handle only if this very file is loaded already, and null otherwise.
        // The control object thus works on the instance that serves the camera and not on a second
        // one with its own registers. The call still adds a reference, which dlclose() gives back.
        m_library = dlopen(cti.toUtf8().constData(), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(m_library);
        m_control = std::make_unique<MockControl>(m_library);
        QVERIFY(m_control->ok());
    }

    // Takes things down in reverse: the camera is closed and freed while the library is still up,
    // and the control object goes before the handle it was built on is released. The checks cover
    // a setup that stopped halfway.
    void cleanupTestCase() {
        if (m_camera) m_camera->close();
        m_camera.reset();
        m_control.reset();
        if (m_library) dlclose(m_library);
        vyxReset();
    }

    // Without a saved list the next editor shows its three default rows, which most row tests fill
    // by index.
    void init() { QFile::remove(listPath()); }

    // --- register editor ---

    void firstStartShowsThreeDefaultRowsAndSavesThem() {
        // No list file exists at this point, so these rows come from the editor itself.
        auto editor = makeEditor();
        QTableWidget* table = editor->registerTable();
        QCOMPARE(table->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(cell(table, row, 0), QString("Default Name"));
            QCOMPARE(cell(table, row, 1), QString("00000000"));
            QCOMPARE(cell(table, row, 2), QString("00000000"));
            QCOMPARE(cell(table, row, 3), QString());
        }
        QCOMPARE(child<QLineEdit>(editor.get(), "addressEdit")->text(), QString("0000a000"));
        QCOMPARE(child<QLineEdit>(editor.get(), "valueEdit")->text(), QString("00000000"));
        QVERIFY(child<QCheckBox>(editor.get(), "checkBoxSaveRegEdit")->isChecked());
        QCOMPARE(editor->registerListPath(), ConfigData::getDataFolderPath() + "/RegisterList.ini");

        // Close ends in rejected(), not accepted(), and the list is still expected on disk
        // afterwards: saving is tied to closing and not to a confirmation.
        QSignalSpy rejected(editor.get(), &QDialog::rejected);
        QTest::mouseClick(child<QPushButton>(editor.get(), "closeButton"), Qt::LeftButton);
        QCOMPARE(rejected.count(), 1);
        // Rows are numbered from 1 in the file, so table row 0 is found under "RegisterList/1".
        QSettings file(listPath(), QSettings::IniFormat);
        QCOMPARE(file.value("RegisterList/size").toInt(), 3);
        QCOMPARE(file.value("RegisterList/1/RegisterName").toString(), QString("Default Name"));
    }

    void savedListRoundTripsInSortedOrder() {
        {
            // The inner block destroys the first editor before the file is examined and a second
            // one is made from it.
            auto editor = makeEditor();
            QTableWidget* table = editor->registerTable();
            // Off while the cells are filled, and on again only when all three rows are complete.
            table->setSortingEnabled(false);
            setRow(table, 0, "", "a000", "1");
            setRow(table, 1, "Width", "100", "00000200");
            setRow(table, 2, "Packet", "140", "5dc");
            table->setSortingEnabled(true);
            // The addresses are compared as text, and a letter sorts after digits: descending
            // gives "a000", "140", "100". The rows entered as 0, 2, 1 are therefore expected as 1,
            // 2, 3 in the file.
            table->sortItems(1, Qt::DescendingOrder);
            editor->reject();
        }
        QSettings file(listPath(), QSettings::IniFormat);
        QCOMPARE(file.value("RegisterList/size").toInt(), 3);
        // An empty name is saved as "DefaultName", without the space that a default row's name
        // has.
        const QStringList names = {"DefaultName", "Packet", "Width"};
        const QStringList addresses = {"0000a000", "00000140", "00000100"};
        // Numbers are saved with eight hexadecimal digits: "1" becomes "00000001" and "5dc"
        // becomes "000005dc", while "00000200" stays as it is.
        const QStringList values = {"00000001", "000005dc", "00000200"};
        for (int i = 0; i < 3; ++i) {
            const QString key = QStringLiteral("RegisterList/%1/").arg(i + 1);
            QCOMPARE(file.value(key + "RegisterName").toString(), names[i]);
            QCOMPARE(file.value(key + "RegisterAddress").toString(), addresses[i]);
            QCOMPARE(file.value(key + "TargetValue").toString(), values[i]);
        }

        // Loaded again: the saved rows, read-value cells empty and read-only.
        auto editor = makeEditor();
        QTableWidget* table = editor->registerTable();
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(cell(table, 1, 0), QString("Packet"));
        QVERIFY(!(table->item(1, 3)->flags() & Qt::ItemIsEditable));

        // Unchecked: closing leaves the file as it was.
        const QByteArray before = readList();
        // The extra row makes the table differ from the file, so an unwanted save would change the
        // bytes compared below.
        QTest::mouseClick(child<QPushButton>(editor.get(), "pushButton_addNewRow"), Qt::LeftButton);
        QCOMPARE(table->rowCount(), 4);
        child<QCheckBox>(editor.get(), "checkBoxSaveRegEdit")->setChecked(false);
        // Escape makes a QDialog call reject(), so this takes the keyboard's way out instead of
        // the Close button.
        QTest::keyClick(editor.get(), Qt::Key_Escape);
        QCOMPARE(readList(), before);
    }

    // Files that are no register list: the editor says which file and why, shows the default
    // rows and leaves the file as it was on Close; a size larger than the rows is only a claim.
    // Rows with keys the list does not know are skipped and named, the others shown, and the
    // file is not saved over either.
    void damagedRegisterList_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("hostile");  // a brindle::testing::Hostile in the list's place, or -1
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("reason");   // empty: read, no message
        QTest::addColumn<QString>("skipped");  // the rows named as skipped
        QByteArray many = "[RegisterList]\n";
        // One row more than the limit, and a size that agrees with it, so that the row limit alone
        // is the ground for refusal.
        for (int i = 1; i <= brindle::panels::kMaxRegisterRows + 1; ++i)
            many += QByteArray::number(i) + "\\RegisterAddress=00000100\n";
        many += "size=" + QByteArray::number(brindle::panels::kMaxRegisterRows + 1) + "\n";
        using brindle::testing::Hostile;
        // The size is the largest signed 32-bit number, but two rows exist and two are shown.
        // Looping or allocating by the size would run far beyond the list.
        QTest::newRow("size far past the rows")
            << QByteArray("[RegisterList]\n1\\RegisterName=A\n2\\RegisterName=B\nsize=2147483647\n") << -1 << 2
            << QString() << QString();
        // The length is given because the content holds zero bytes: without it the constructor
        // would stop after the first eight.
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << -1 << 3
                                << QString("not a text file") << QString();
        QTest::newRow("no list in it") << QByteArray("[Other]\nsize=2\n") << -1 << 3
                                       << QString("no \"RegisterList\" list in it") << QString();
        QTest::newRow("negative size") << QByteArray("[RegisterList]\nsize=-3\n") << -1 << 3
                                       << QString("the list's size is not a count") << QString();
        QTest::newRow("too many rows") << many << -1 << 3
                                       << QString("more than %1 rows").arg(brindle::panels::kMaxRegisterRows)
                                       << QString();
        QTest::newRow("a folder") << QByteArray() << static_cast<int>(Hostile::Folder) << 3
                                  << QString("not a regular file (a folder)") << QString();
        QTest::newRow("a FIFO") << QByteArray() << static_cast<int>(Hostile::Fifo) << 3
                                << QString("not a regular file (a FIFO)") << QString();
        QTest::newRow("a huge file") << QByteArray() << static_cast<int>(Hostile::Huge) << 3
                                     << QString("larger than %1 bytes (%2 bytes)")
                                            .arg(brindle::settings::kMaxSettingsFileBytes)
                                            .arg(brindle::testing::kHugeFileBytes)
                                     << QString();
        // Neither row has a known key, so both are named and no row is left to show; the table
        // falls back to the three default rows.
        QTest::newRow("only unknown keys")
            << QByteArray("[RegisterList]\n1\\Name=A\n1\\Address=100\n2\\Name=B\nsize=2\n") << -1 << 3 << QString()
            << QString("1, 2");
        // Only row 2 is skipped. Rows 1 and 3 make up the two that are shown, and the message
        // keeps the number from the file.
        QTest::newRow("one row of unknown keys among known ones")
            << QByteArray("[RegisterList]\n1\\RegisterName=A\n2\\Name=B\n3\\RegisterName=C\nsize=3\n") << -1 << 2
            << QString() << QString("2");
        // One unknown key is enough to skip a row, even with a known name beside it, because
        // saving the row would lose the comment. No row remains here, so the defaults appear.
        QTest::newRow("an unknown key beside known ones")
            << QByteArray("[RegisterList]\n1\\RegisterName=A\n1\\Comment=keep me\nsize=1\n") << -1 << 3 << QString()
            << QString("1");
        // Row 7 lies past the size of 1. It is not shown, but it is named, since a save would drop
        // it.
        QTest::newRow("rows beyond the size")
            << QByteArray("[RegisterList]\n1\\RegisterName=A\n7\\RegisterName=G\nsize=1\n") << -1 << 1 << QString()
            << QString("7");
    }

    void damagedRegisterList() {
        QFETCH(QByteArray, content);
        QFETCH(int, hostile);
        QFETCH(int, rows);
        QFETCH(QString, reason);
        QFETCH(QString, skipped);
        QFile::remove(listPath());
        // The path may hold a file or a folder, and QFile::remove() does not delete a folder, so
        // both calls are needed before the new content is put there.
        QDir(listPath()).removeRecursively();
        if (hostile >= 0) {
            brindle::testing::makeHostile(static_cast<brindle::testing::Hostile>(hostile), listPath().toStdString());
        } else {
            QFile file(listPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // Kind and size are taken before an editor exists, to be compared after Close. They can be
        // had for a FIFO or a huge file without reading it.
        const QFileInfo info(listPath());
        const bool wasFile = info.isFile();
        const qint64 size = info.size();
        // The time limit matters for entries such as the FIFO, where opening for reading can wait
        // for a writer without end. A failing check inside the lambda returns from the lambda
        // only, so the removal after it still runs.
        brindle::testing::runBounded(QTest::currentDataTag(), [&] {
            auto editor = makeEditor();
            QCOMPARE(editor->registerTable()->rowCount(), rows);
            const QString line = child<QLineEdit>(editor.get(), "lineEditErrorDevevaLibReadWriteAccess")->text();
            // Neither a reason nor skipped rows means the list was read in full. Closing may then
            // save it, so the checks for an untouched file do not apply.
            if (reason.isEmpty() && skipped.isEmpty()) {
                QVERIFY2(!line.contains("could not be read"), qPrintable(line));
                return;
            }
            if (skipped.isEmpty()) {
                QCOMPARE(line,
                         QStringLiteral("The register list %1 could not be read (%2); it is kept as it is and not "
                                        "saved over.")
                             .arg(listPath(), reason));
            } else {
                QCOMPARE(line, QStringLiteral("The register list %1 was not read whole, rows skipped (keys this "
                                              "list does not know): %2; it is kept as it is and not saved over.")
                                   .arg(listPath(), skipped));
            }
            // The box stays checked on purpose: the file has to survive Close because the editor
            // holds back the save, not because saving was switched off.
            QVERIFY(child<QCheckBox>(editor.get(), "checkBoxSaveRegEdit")->isChecked());
            QTest::mouseClick(child<QPushButton>(editor.get(), "closeButton"), Qt::LeftButton);
            const QFileInfo after(listPath());
            QCOMPARE(after.isFile(), wasFile);
            QCOMPARE(after.size(), size);
            // Only content written by this test is read back; reading a FIFO could block, and the
            // huge file would be loaded whole.
            if (hostile < 0) QCOMPARE(readList(), content);
        });
        // init() removes only a file, so a folder left here would still be in the way of the next
        // test.
        QDir(listPath()).removeRecursively();
        QFile::remove(listPath());
    }

    void rowAccessGoesThroughTheRegisterWindows() {
        auto editor = makeEditor();
        QTableWidget* table = editor->registerTable();
        table->setSortingEnabled(false);
        // The windows hold other addresses first: only the right order gives these results.
        QCOMPARE(m_control->reg_set(0, kReadAddress, kWidth), 0);
        // If the value were sent before the address, 0xdeadbeef would land at 0x304, the address
        // held here now. The check for zero at that register below catches it.
        QCOMPARE(m_control->reg_set(0, kWriteAddress, kScratch + 4), 0);
        // 1500 is 0x5dc, so the cell has to read "000005dc". Reading before the address is set
        // would return the register at 0x100 instead.
        QCOMPARE(m_control->reg_set(0, kPacketSize, 1500), 0);
        setRow(table, 0, "Packet", "140", "0");
        setRow(table, 1, "Scratch", "300", "deadbeef");

        table->setCurrentCell(0, 0);
        QTest::mouseClick(child<QPushButton>(editor.get(), "pushButton_readValueOfCurrentReg"), Qt::LeftButton);
        QCOMPARE(cell(table, 0, 3), QString("000005dc"));
        // The address is still in the window afterwards, which shows that the read went through it
        // and not straight to register 0x140.
        QCOMPARE(reg(kReadAddress), 0x140u);

        table->setCurrentCell(1, 0);
        QTest::mouseClick(child<QPushButton>(editor.get(), "pushButton_writeValueToCurrentReg"), Qt::LeftButton);
        QCOMPARE(reg(kScratch), 0xdeadbeefu);
        QCOMPARE(reg(kScratch + 4), 0u);
        // A successful row write puts the value into the read column as well.
        QCOMPARE(cell(table, 1, 3), QString("deadbeef"));

        const QString history = child<QPlainTextEdit>(editor.get(), "plainTextEditLogField")->toPlainText();
        // The pattern is anchored at both ends: one line for each access, in the order of the
        // clicks, and nothing before, between or after them.
        QVERIFY2(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\] read 0x000005dc from register 0x00000140\n)"
                                    R"(\[\d\d:\d\d:\d\d\] write 0xdeadbeef to register 0x00000300\n$)")
                     .match(history)
                     .hasMatch(),
                 qPrintable(history));
        QTest::mouseClick(child<QPushButton>(editor.get(), "pushButtonClearLog"), Qt::LeftButton);
        QVERIFY(child<QPlainTextEdit>(editor.get(), "plainTextEditLogField")->toPlainText().isEmpty());
        editor->setResult(0);
        child<QCheckBox>(editor.get(), "checkBoxSaveRegEdit")->setChecked(false);
    }

    void rowFailuresShowInTheErrorField() {
        auto editor = makeEditor();
        child<QCheckBox>(editor.get(), "checkBoxSaveRegEdit")->setChecked(false);
        QTableWidget* table = editor->registerTable();
        table->setSortingEnabled(false);
        auto* error = child<QLineEdit>(editor.get(), "lineEditErrorDevevaLibReadWriteAccess");
        QCOMPARE(error->text(), QString("-"));

        // Not hexadecimal: reported, no register touched.
        setRow(table, 0, "Bad", "xyz", "0");
        // Taken before the refused attempts. An equal count afterwards shows that the texts are
        // checked before anything goes to the camera, including the address window.
        const std::uint64_t writes = counters().portWrites;
        QVERIFY(!editor->readRow(0));
        QCOMPARE(error->text(), QString("No hex input at row 0"));
        QVERIFY(!editor->writeRow(0));
        QCOMPARE(error->text(), QString("No hex address at row 0"));
        // Now the address is valid and only the value is wrong. It still has to be refused before
        // the address is written.
        setRow(table, 0, "Bad", "140", "zz");
        QVERIFY(!editor->writeRow(0));
        QCOMPARE(error->text(), QString("No hex target value at row 0"));
        QCOMPARE(counters().portWrites, writes);
        // A negative row, such as a table without a current cell reports, is answered with false.
        QVERIFY(!editor->readRow(-1));

        // The camera refuses the read address: the cell keeps its value.
        const QString code = injectedWriteCode(kReadAddress);
        table->item(0, 3)->setText("keep");
        // Finding out the code above used up the failure it had set, so another one is set for the
        // editor's own write.
        QCOMPARE(m_control->fail_writes(0, kReadAddress, 1, 0), 0);
        QVERIFY(!editor->readRow(0));
        QCOMPARE(error->text(), "Writing Register Address to 'almightyReadReigsterReg' failed in row 0. Err: " + code);
        QCOMPARE(cell(table, 0, 3), QString("keep"));

        // The value has to be valid here, or the row would be refused before it reaches the write
        // window.
        setRow(table, 0, "Bad", "140", "1");
        QCOMPARE(m_control->fail_writes(0, kWriteAddress, 1, 0), 0);
        QVERIFY(!editor->writeRow(0));
        QCOMPARE(error->text(), "Writing Register Address to 'almightyWriteReigsterReg' on row 0 failed. Err:" +
                                    injectedWriteCode(kWriteAddress));
    }

    void readAllGoesOnAfterAFailure() {
        auto editor = makeEditor();
        child<QCheckBox>(editor.get(), "checkBoxSaveRegEdit")->setChecked(false);
        QTableWidget* table = editor->registerTable();
        table->setSortingEnabled(false);
        // The outer rows get different values, 0x11 and 0x33, so a value shown in the wrong row is
        // noticed.
        QCOMPARE(m_control->reg_set(0, kScratch, 0x11), 0);
        QCOMPARE(m_control->reg_set(0, kScratch + 8, 0x33), 0);
        setRow(table, 0, "one", "300", "0");
        setRow(table, 1, "two", "fffffff0", "0");  // beyond the camera's registers
        setRow(table, 2, "three", "308", "0");

        QTest::mouseClick(child<QPushButton>(editor.get(), "pushButtonReadRegAll_2"), Qt::LeftButton);
        QCOMPARE(cell(table, 0, 3), QString("00000011"));
        // The failed row's cell stays empty instead of repeating the value of the row before it.
        QCOMPARE(cell(table, 1, 3), QString());
        QCOMPARE(cell(table, 2, 3), QString("00000033"));
        // Three rows but two lines: the failed read adds none to the history.
        QCOMPARE(child<QPlainTextEdit>(editor.get(), "plainTextEditLogField")->toPlainText().count('\n'), 2);
        const QString error = child<QLineEdit>(editor.get(), "lineEditErrorDevevaLibReadWriteAccess")->text();
        // Rows are counted from 0 in the message, so the middle one is row 1. Its error must
        // remain visible although row 2 succeeds after it. The lower four digits of the code are
        // left open.
        QVERIFY2(
            QRegularExpression(R"(^Read Register failed in row 1\. Err: 0x0000[0-9a-f]{4}$)").match(error).hasMatch(),
            qPrintable(error));
        editor->resize(900, 600);
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.get()));
        brindle::qttest::saveScreenshot(editor.get(), "panels", "register_editor");
    }

    void directAccessReadsAndReportsFailures() {
        auto editor = makeEditor();
        child<QCheckBox>(editor.get(), "checkBoxSaveRegEdit")->setChecked(false);
        auto* address = child<QLineEdit>(editor.get(), "addressEdit");
        auto* value = child<QLineEdit>(editor.get(), "valueEdit");
        auto* error = child<QLineEdit>(editor.get(), "lineEditErrorDevevaLibReadWriteAccess");
        // Direct accesses report failures by this signal as well as in the error field, and both
        // are checked.
        QSignalSpy errors(editor.get(), &RegisterGigE::setError);

        QCOMPARE(m_control->reg_set(0, kPacketSize, 1500), 0);
        address->setText("140");
        QTest::mouseClick(child<QPushButton>(editor.get(), "readButton"), Qt::LeftButton);
        QCOMPARE(value->text(), QString("000005dc"));

        address->setText("300");
        value->setText("cafe");
        QTest::mouseClick(child<QPushButton>(editor.get(), "writeButton"), Qt::LeftButton);
        // "cafe" needs no leading zeros; it is taken as hexadecimal and stored as 0x0000cafe.
        QCOMPARE(reg(kScratch), 0xcafeu);
        QCOMPARE(errors.count(), 0);
        // Both single accesses are in the history, in order.
        auto* history = child<QPlainTextEdit>(editor.get(), "plainTextEditLogField");
        QVERIFY2(QRegularExpression(R"(^\[\d\d:\d\d:\d\d\] read 0x000005dc from register 0x00000140\n)"
                                    R"(\[\d\d:\d\d:\d\d\] write 0x0000cafe to register 0x00000300\n$)")
                     .match(history->toPlainText())
                     .hasMatch(),
                 qPrintable(history->toPlainText()));

        // A refused write is no longer silent.
        const QString code = injectedWriteCode(kScratch);
        // Set again, because injectedWriteCode() has already spent one failure on its own write.
        QCOMPARE(m_control->fail_writes(0, kScratch, 1, 0), 0);
        value->setText("beef");
        QTest::mouseClick(child<QPushButton>(editor.get(), "writeButton"), Qt::LeftButton);
        // The register still holds the earlier value and not 0xbeef, so the refused write changed
        // nothing.
        QCOMPARE(reg(kScratch), 0xcafeu);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors[0][3].toString(), QString("vyxWriteMemory()"));
        // Argument 1 counts only if argument 2 is zero, and is then written with eight hexadecimal
        // digits, as registerErrorCode() gives them.
        QCOMPARE(QStringLiteral("0x%1").arg(errors[0][2].value<ushort>() == 0 ? errors[0][1].value<ushort>() : 0u, 8,
                                            16, QLatin1Char('0')),
                 code);
        QCOMPARE(error->text(), "vyxWriteMemory() failed. Err: " + code);

        QCOMPARE(m_control->fail_reads(0, kPacketSize, 1, 0), 0);
        address->setText("140");
        // A marker: it must still be there after the failed read, where a success would have put
        // "000005dc".
        value->setText("0");
        QTest::mouseClick(child<QPushButton>(editor.get(), "readButton"), Qt::LeftButton);
        QCOMPARE(value->text(), QString("0"));
        // The count runs on from the refused write, so this read adds exactly one signal.
        QCOMPARE(errors.count(), 2);
        QVERIFY(error->text().startsWith("vyxReadMemory() failed. Err: 0x0000"));

        // Text that is not hexadecimal does nothing.
        const std::uint64_t writes = counters().portWrites;
        address->setText("nothex");
        QTest::mouseClick(child<QPushButton>(editor.get(), "writeButton"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(editor.get(), "readButton"), Qt::LeftButton);
        QCOMPARE(counters().portWrites, writes);
        QCOMPARE(errors.count(), 2);
        QCOMPARE(history->toPlainText().count('\n'), 2);  // failures and refusals add no line
    }

    void writeAllReachesEveryRowToTheLast() {
        auto editor = makeEditor();
        child<QCheckBox>(editor.get(), "checkBoxSaveRegEdit")->setChecked(false);
        QTableWidget* table = editor->registerTable();
        table->setSortingEnabled(false);
        struct Row {
            const char* name;
            const char* address;
            const char* value;
            std::uint64_t target;  // 0: refused, nothing written
        };
        // The two refused rows stand in the middle: "zz" is no number, and the other address does
        // not exist. The last row is reached only if the run goes on after both. Its register is
        // 0x300 + 12 = 0x30c.
        const Row rows[] = {{"first", "300", "a1", kScratch},
                            {"bad", "304", "zz", 0},
                            {"refused", "fffffff0", "b2", 0},
                            {"last", "30c", "c3", kScratch + 12}};
        // A new editor has three rows, so one click adds the fourth.
        while (table->rowCount() < int(std::size(rows)))
            QTest::mouseClick(child<QPushButton>(editor.get(), "pushButton_addNewRow"), Qt::LeftButton);
        // Set once more after the rows were added, because setRow() relies on a fixed order
        // whatever the button did to the sorting.
        table->setSortingEnabled(false);
        for (int i = 0; i < int(std::size(rows)); ++i) {
            setRow(table, i, rows[i].name, rows[i].address, rows[i].value);
            // Zeroes 0x300, 0x304, 0x308 and 0x30c, so values left by earlier tests cannot pass
            // for a write of this one.
            QCOMPARE(m_control->reg_set(0, kScratch + 4 * std::uint64_t(i), 0), 0);
        }
        QTest::mouseClick(child<QPushButton>(editor.get(), "pushButtonWriteRegAll_2"), Qt::LeftButton);
        for (int i = 0; i < int(std::size(rows)); ++i) {
            const Row& r = rows[i];
            const bool written = r.target != 0;
            if (written) QCOMPARE(reg(r.target), std::uint32_t(std::stoul(r.value, nullptr, 16)));
            // "a1" is expected as "000000a1"; a refused row keeps an empty cell.
            QCOMPARE(cell(table, i, 3), written ? QString("%1").arg(r.value).rightJustified(8, '0') : QString());
        }
        // 0x304 belongs to the row with the bad value, whose address alone would have been valid.
        QCOMPARE(reg(kScratch + 4), 0u);
        QCOMPARE(child<QPlainTextEdit>(editor.get(), "plainTextEditLogField")->toPlainText().count('\n'), 2);

        // Read back through "Read from All Rows!": the last row too.
        for (int i = 0; i < int(std::size(rows)); ++i) table->item(i, 3)->setText(QString());
        // Changed behind the editor's back: the cell must show 0x7e57 and not the 0xc3 written
        // before, so the read has to reach the camera.
        QCOMPARE(m_control->reg_set(0, kScratch + 12, 0x7e57), 0);
        QTest::mouseClick(child<QPushButton>(editor.get(), "pushButtonReadRegAll_2"), Qt::LeftButton);
        QCOMPARE(cell(table, 0, 3), QString("000000a1"));
        QCOMPARE(cell(table, 3, 3), QString("00007e57"));
    }

    // --- register type ---

    void registerTypeWithoutOwnerDoesNothing() {
        // loadRegister() is not called, so there is neither a tree nor a buffer, and Update has to
        // cope with both missing.
        RegisterType dialog;
        auto* tree = child<QTreeWidget>(&dialog, "treeWidget");
        QCOMPARE(tree->topLevelItemCount(), 0);
        QTest::mouseClick(child<QPushButton>(&dialog, "updateButton"), Qt::LeftButton);
        QVERIFY(dialog.buffer().empty());
        // An owner's tree without a buffer: nothing is written either.
        new QTreeWidgetItem(tree, {"owner"});
        QTest::mouseClick(child<QPushButton>(&dialog, "updateButton"), Qt::LeftButton);
        QVERIFY(dialog.buffer().empty());
    }

    void registerTypeStoresLowBytesWithinTheBuffer() {
        RegisterType dialog;
        // Builds a tree of three levels: the owner, one item for each byte, and below each the
        // byte's value as text. The edits below change the texts of that last level.
        dialog.loadRegister("Owner", {0x12, 0x34});
        auto* tree = child<QTreeWidget>(&dialog, "treeWidget");
        QTreeWidgetItem* top = tree->topLevelItem(0);
        QCOMPARE(top->childCount(), 2);
        QCOMPARE(top->child(0)->child(0)->text(0), QString("0x12"));
        // 0x1FF does not fit into a byte; only its low eight bits, 0xFF, are stored.
        top->child(0)->child(0)->setText(0, "0x1FF");
        top->child(1)->child(0)->setText(0, "0xab");
        // A byte the buffer does not have.
        (new QTreeWidgetItem(new QTreeWidgetItem(top, {"Byte 2"}), {"0x77"}));
        QTest::mouseClick(child<QPushButton>(&dialog, "updateButton"), Qt::LeftButton);
        // The buffer keeps its two bytes: the third item is ignored and does not make it grow.
        QCOMPARE(dialog.buffer(), (std::vector<std::uint8_t>{0xFF, 0xAB}));
    }

    void registerTypeCloseAfterDoubleClickNeedsTwoClicks() {
        RegisterType dialog;
        dialog.loadRegister("Owner", {0x01});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* tree = child<QTreeWidget>(&dialog, "treeWidget");
        // An item under a collapsed parent has no visible rectangle, and the clicks below need its
        // centre.
        tree->expandAll();
        QTreeWidgetItem* value = tree->topLevelItem(0)->child(0)->child(0);
        const QRect rect = tree->visualItemRect(value);
        QVERIFY(rect.isValid());
        QSignalSpy doubleClicked(tree, &QTreeWidget::itemDoubleClicked);
        // A real double click: the view only reports it after a press on the same item.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        QCOMPARE(doubleClicked.count(), 1);
        brindle::qttest::saveScreenshot(&dialog, "panels", "register_type_editing");
        auto* close = child<QPushButton>(&dialog, "closeButton");
        // The first Close after the double click leaves the dialog open; only the second one hides
        // it.
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    }

    // --- test functions ---

    void testFunctionsReadsThePacketSize() {
        TestFunctions dialog;
        dialog.setDeviceHandle(m_camera->nativeHandle());
        auto* field = child<QLineEdit>(&dialog, "packetSizeNumberEdit");
        for (const char* name :
             {"packetSizeNumberEdit", "deviceKeyEdit", "groupKeyEdit", "groupMaskEdit", "timeOffsetEdit"})
            QCOMPARE(child<QLineEdit>(&dialog, name)->text(), QString("0"));
        // Set through the library and not through the dialog, so the number shown later can only
        // come from reading the camera.
        QCOMPARE(vyxSetFeatureInt(m_camera->nativeHandle(), "GevSCPSPacketSize", 8192, VYX::VYX_DEVICE_MODULE), 0);
        QTest::mouseClick(child<QPushButton>(&dialog, "packetSizeStartButton"), Qt::LeftButton);
        QCOMPARE(field->text(), QString("8192"));
        QCOMPARE(dialog.packetSize(), 8192);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        brindle::qttest::saveScreenshot(&dialog, "panels", "test_functions");

        // "Set Action Command " sends nothing.
        const std::uint64_t writes = counters().portWrites;
        QTest::mouseClick(child<QPushButton>(&dialog, "setActionCommandButton"), Qt::LeftButton);
        QCOMPARE(counters().portWrites, writes);

        // A failing call: the code in the box, the field keeps its value.
        dialog.setDeviceHandle(0);
        std::int64_t unused = 0;
        // The expected code comes from the same call on the same null handle, so the test does not
        // tie itself to a particular number.
        const int expected = vyxGetFeatureInt(0, "GevSCPSPacketSize", &unused, VYX::VYX_DEVICE_MODULE);
        QVERIFY(expected < 0);
        // A message box runs its own event loop inside mouseClick(), which returns only when the
        // box is closed. The answer therefore has to be arranged before the click.
        brindle::qttest::ModalResponder responder;
        responder.answerMessageBox(QMessageBox::Ok);
        QTest::mouseClick(child<QPushButton>(&dialog, "packetSizeStartButton"), Qt::LeftButton);
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.seen()[0].title, QString("MarloMainWindow"));
        QCOMPARE(responder.seen()[0].text, QStringLiteral("ERROR: GEVTestFindMaxPacketSize() [%1]").arg(expected));
        QCOMPARE(field->text(), QString("8192"));
        // A wait cursor must not outlive the call, on the failure path either.
        QVERIFY(!QGuiApplication::overrideCursor());

        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QTest::mouseClick(child<QPushButton>(&dialog, "closeButton"), Qt::LeftButton);
        QCOMPARE(rejected.count(), 1);
    }

private:
    // The caller owns the editor. The list file has been read by the time this returns, so a test
    // that wants its own list writes it first.
    std::unique_ptr<RegisterGigE> makeEditor() {
        auto editor = std::make_unique<RegisterGigE>();
        editor->setDeviceHandle(m_camera->nativeHandle());
        return editor;
    }
    // The editor's text of the code the library gives for an injected write failure.
    QString injectedWriteCode(std::uint32_t address) {
        // The register's present value is sent, so its content would stay the same even if the
        // write went through.
        std::uint32_t value = reg(address);
        // The failure set here is used up by the write that follows. A test that wants the editor
        // to fail at this address has to set another one.
        m_control->fail_writes(0, address, 1, 0);
        const int result = vyxWriteMemory(m_camera->nativeHandle(), address, &value, 4);
        return brindle::panels::registerErrorCode(result);
    }
    // firstStartShowsThreeDefaultRowsAndSavesThem() checks that the editor names this same path.
    static QString listPath() { return ConfigData::getDataFolderPath() + "/RegisterList.ini"; }
    // An unreadable or missing file gives the same empty result as an empty one, so this alone
    // does not prove that the file exists.
    static QByteArray readList() {
        QFile file(listPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::uint32_t reg(std::uint64_t address) const {
        // If the call leaves the value untouched, the caller sees 0xFFFFFFFF and not a zero that
        // could pass for a real register value.
        std::uint32_t value = 0xFFFFFFFF;
        m_control->reg_get(0, address, &value);
        return value;
    }
    // A snapshot for device 0. The counts go on through the whole run, so only the difference
    // between two snapshots says something about a step.
    MockCounters counters() const {
        MockCounters out{};
        m_control->counters(0, &out);
        return out;
    }

    // Declared first and so destroyed last: the folder with the producer's copy outlasts the other
    // members.
    QTemporaryDir m_folder;
    std::unique_ptr<CameraQt> m_camera;
    void* m_library = nullptr;
    // Built on m_library and of use only while that handle is held, so it is reset before
    // dlclose().
    std::unique_ptr<MockControl> m_control;
};

// Supplies main() with a QApplication, which the dialogs need before the first one is made.
QTEST_MAIN(RegisterToolsTest)
#include "register_tools_test.moc"
