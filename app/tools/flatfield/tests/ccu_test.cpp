// The coefficient file upload dialog against call-table doubles (the test producer's local
// device has no such features): every file button, the all-filled rule, the order of the
// writes, a refused path and a refused command.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <string>
#include <vector>

#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>
#include <qttest/SlotsByName.h>

#include "flatfield/CCUConfiguration.h"
#include "flatfield/ObjectNames.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"

namespace names = brindle::flatfield::names;
using brindle::qttest::child;

namespace {

// What the doubles saw and how they are to answer. The defaults let each call succeed.
struct Recorded {
    std::vector<std::string> writes;  // "name=value@level"
    std::vector<std::string> commands;
    // Counts from 0, so 2 refuses the third write; -1 matches no index.
    int refuseWrite = -1;  // index of the write that fails
    vyxErr commandResult = 0;
};
// Global because the call table holds plain function pointers, which cannot carry a test object
// along. init() resets it so that no call or refusal leaks into the next test.
Recorded g_calls;

// Accepts only handle 77, the one the tests give the dialog, so a call with another handle fails
// and leaves no record. A refused write is recorded before the error is returned, which is why
// refusing index 2 leaves three entries.
vyxErr recordString(vyxHandle handle, const char* name, const char* value, vyxModuleLevel level) {
    if (handle != 77) return -105;
    const int index = int(g_calls.writes.size());
    g_calls.writes.push_back(std::string(name) + "=" + value + "@" + std::to_string(level));
    return index == g_calls.refuseWrite ? -112 : 0;
}
vyxErr recordCommand(vyxHandle handle, const char* name, vyxModuleLevel level) {
    if (handle != 77) return -105;
    g_calls.commands.push_back(std::string(name) + "@" + std::to_string(level));
    return g_calls.commandResult;
}

// The order is part of the expectation: entry i belongs to path field i and to coefficientFile(i),
// with the four DSNU files before the four PRNU files.
const char* const kFeatures[] = {"RedDSNUCoeffFilepath",    "Green1DSNUCoeffFilepath", "Green2DSNUCoeffFilepath",
                                 "BlueDSNUCoeffFilepath",   "RedPRNUCoeffFilepath",    "Green1PRNUCoeffFilepath",
                                 "Green2PRNUCoeffFilepath", "BluePRNUCoeffFilepath"};

}  // namespace

// Drives the dialog through its real widgets and judges it by the recorded calls, the field texts
// and the boxes that appear. No camera is involved: the doubles are installed once for the object,
// while the record and the folder are renewed for each test.
class CcuTest : public QObject {
    Q_OBJECT

    std::unique_ptr<VYX::ScopedVyxCalls> m_scoped;
    // Replaced before each test, which deletes the previous folder with its files.
    std::unique_ptr<QTemporaryDir> m_files;

    // The path of coefficient file i, a small regular file.
    QString coefficientFile(int i) const { return m_files->filePath(QString("file%1.bin").arg(i)); }

    // Creates a real file for each field, since the upload refuses paths that do not exist. A
    // failing QVERIFY leaves only this helper, not the test that called it.
    void fillAll(CCUConfiguration& dialog) {
        int i = 0;
        for (QLineEdit* edit : dialog.pathEdits()) {
            QFile file(coefficientFile(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("coefficients");
            edit->setText(coefficientFile(i++));
        }
    }

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        VYX::VyxCalls calls{};
        // Only these two entries are filled in; the braces above leave the others zero.
        calls.setFeatureString = &recordString;
        calls.executeCommand = &recordCommand;
        m_scoped = std::make_unique<VYX::ScopedVyxCalls>(calls);
    }
    // Qt Test runs this before each test function and before each data row, so rows do not see one
    // another's calls.
    void init() {
        g_calls = Recorded{};
        m_files = std::make_unique<QTemporaryDir>();
    }

    // The edit column is the position in pathEdits(). DSNU and PRNU buttons share their captions,
    // so the position is what tells a wrongly wired pair apart.
    void fileButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("caption");
        QTest::newRow("red DSNU") << "redDSNUCoeffFileBtn" << 0 << "Select Red Channel Coefficient file";
        QTest::newRow("green 1 DSNU") << "green1DSNUCoeffFileBtn" << 1 << "Select Green 1 Channel Coefficient file";
        QTest::newRow("green 2 DSNU") << "green2DSNUCoeffFileBtn" << 2 << "Select Green 2 Channel Coefficient file";
        QTest::newRow("blue DSNU") << "blueDSNUCoeffFileBtn" << 3 << "Select Blue Channel Coefficient file";
        QTest::newRow("red PRNU") << "redPRNUCoeffFileBtn" << 4 << "Select Red Channel Coefficient file";
        QTest::newRow("green 1 PRNU") << "green1PRNUCoeffFileBtn" << 5 << "Select Green 1 Channel Coefficient file";
        QTest::newRow("green 2 PRNU") << "green2PRNUCoeffFileBtn" << 6 << "Select Green 2 Channel Coefficient file";
        QTest::newRow("blue PRNU") << "bluePRNUCoeffFileBtn" << 7 << "Select Blue Channel Coefficient file";
    }
    void fileButtons() {
        QFETCH(QString, button);
        QFETCH(int, edit);
        QFETCH(QString, caption);
        QStringList captions;
        // Captured by reference, so clearing it further down changes what the next click gets from
        // the same chooser.
        QString answer = "/chosen/coefficients.bin";
        brindle::flatfield::FlatFieldServices services;
        services.openFileName = [&](QWidget*, const QString& text, const QString& folder, const QString& filter) {
            captions << text;
            Q_ASSERT(folder.isEmpty() && filter.isEmpty());
            return answer;
        };
        CCUConfiguration dialog(77, nullptr, services);
        dialog.show();
        QTest::mouseClick(child<QPushButton>(&dialog, button), Qt::LeftButton);
        // Comparing the whole list also proves that one click opened the chooser once.
        QCOMPARE(captions, QStringList{caption});
        QCOMPARE(dialog.pathEdits().at(edit)->text(), answer);
        // A cancelled chooser empties the field.
        answer.clear();
        QTest::mouseClick(child<QPushButton>(&dialog, button), Qt::LeftButton);
        QCOMPARE(dialog.pathEdits().at(edit)->text(), QString());
    }

    // setupUi connects "on_..." slots by name beside makeConnections: one click, one call.
    void handlersAreNotConnectedByName() {
        QCOMPARE(brindle::qttest::slotsConnectedByName(CCUConfiguration::staticMetaObject), QStringList());
    }

    void uploadNeedsEveryPath() {
        CCUConfiguration dialog(77);
        dialog.show();
        auto* upload = child<QPushButton>(&dialog, names::kCcuUpload);
        QVERIFY(!upload->isEnabled());
        fillAll(dialog);
        QVERIFY(upload->isEnabled());
        // Empties one field at a time with the other seven filled, so a field left out of the rule
        // would be found. Restoring the text must enable the button again before the next field is
        // tried.
        for (QLineEdit* edit : dialog.pathEdits()) {
            const QString kept = edit->text();
            edit->clear();
            QVERIFY(!upload->isEnabled());
            edit->setText(kept);
            QVERIFY(upload->isEnabled());
        }
    }

    void uploadWritesEveryPathThenRunsTheCommand() {
        brindle::qttest::ModalResponder responder;
        CCUConfiguration dialog(77);
        dialog.show();
        fillAll(dialog);
        QTest::mouseClick(child<QPushButton>(&dialog, names::kCcuUpload), Qt::LeftButton);
        std::vector<std::string> expected;
        for (int i = 0; i < 8; ++i)
            expected.push_back(std::string(kFeatures[i]) + "=" + coefficientFile(i).toStdString() + "@4");
        // Compares the whole sequence, so a missing, repeated or swapped write fails. The command
        // list below must hold exactly one entry.
        QCOMPARE(g_calls.writes, expected);
        QCOMPARE(g_calls.commands, std::vector<std::string>{"ExecuteUploadDSNUPRNU@4"});
        // A successful upload shows no box at all.
        QCOMPARE(responder.count(), 0);
    }

    void refusals_data() {
        QTest::addColumn<int>("refuseWrite");
        QTest::addColumn<int>("commandResult");
        QTest::addColumn<int>("writes");
        QTest::addColumn<int>("commands");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // Index 2 is refused, so the dialog must stop after three writes and never run the
        // command.
        QTest::newRow("third path refused") << 2 << 0 << 3 << 0 << names::kCcuPathsTitle << names::kCcuPathsText;
        // All eight writes pass, and the command then fails once.
        QTest::newRow("command refused") << -1 << -101 << 8 << 1 << names::kCcuCommandTitle << names::kCcuCommandText;
    }
    void refusals() {
        QFETCH(int, refuseWrite);
        QFETCH(int, commandResult);
        QFETCH(int, writes);
        QFETCH(int, commands);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Set after init() has reset the record and before the click, so the doubles answer with
        // this row's refusal.
        g_calls.refuseWrite = refuseWrite;
        g_calls.commandResult = commandResult;
        brindle::qttest::ModalResponder responder;
        CCUConfiguration dialog(77);
        dialog.show();
        fillAll(dialog);
        QTest::mouseClick(child<QPushButton>(&dialog, names::kCcuUpload), Qt::LeftButton);
        QCOMPARE(int(g_calls.writes.size()), writes);
        QCOMPARE(int(g_calls.commands.size()), commands);
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.seen().first().title, title);
        QCOMPARE(responder.seen().first().text, text);
    }

    // A chosen coefficient file the producer could not read whole: nothing is handed on
    // and the box names the file.
    void pathsThatAreNoRegularFileAreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("fifo") << "fifo"
                              << "is not a regular file.";
        QTest::newRow("folder") << "folder"
                                << "is not a regular file.";
        QTest::newRow("device") << "device"
                                << "is not a regular file.";
        QTest::newRow("missing") << "missing"
                                 << "does not exist.";
    }
    void pathsThatAreNoRegularFileAreRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString chosen = m_files->filePath(kind);
        // These kinds exist but cannot be read like a file: opening an unwritten fifo can block,
        // and /dev/zero has no end. For the missing row nothing is created, so the path stays
        // absent.
        if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(chosen).constData(), 0600), 0);
        if (kind == "folder") QVERIFY(QDir().mkpath(chosen));
        if (kind == "device") chosen = "/dev/zero";
        brindle::qttest::ModalResponder responder;
        // Starts from the built-in set so that the box is a real QMessageBox the responder can
        // answer; only the chooser is replaced.
        brindle::flatfield::FlatFieldServices services = brindle::flatfield::FlatFieldServices::builtIn();
        services.openFileName = [&](QWidget*, const QString&, const QString&, const QString&) { return chosen; };
        CCUConfiguration dialog(77, nullptr, services);
        dialog.show();
        // Fills every field with good files first, so the upload button is enabled and the path
        // chosen next is the only bad one.
        fillAll(dialog);
        // Through the green 2 PRNU button, as the user chooses it.
        QTest::mouseClick(child<QPushButton>(&dialog, "green2PRNUCoeffFileBtn"), Qt::LeftButton);
        // Position 6 is the seventh field, with good paths before it. That the record is still
        // empty at the end shows the paths are checked before the first write, not one by one
        // along the way.
        QCOMPARE(dialog.pathEdits().at(6)->text(), chosen);
        QTest::mouseClick(child<QPushButton>(&dialog, names::kCcuUpload), Qt::LeftButton);
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.seen().first().title, QString(names::kCcuPathsTitle));
        QCOMPARE(responder.seen().first().text, chosen + " " + reason + " No path was handed to the transport layer.");
        QVERIFY(g_calls.writes.empty());
        QVERIFY(g_calls.commands.empty());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(CcuTest)
#include "ccu_test.moc"
