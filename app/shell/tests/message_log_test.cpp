// The message log over its own pane and a fake desktop: what it writes, announces, clears
// and saves, and the guard that keeps a slot's exception out of the event loop.
#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include "shell/MessageLog.h"
#include "PartTest.h"
#include "LogCapture.h"

using brindle::shell::MessageLog;

namespace {

// An empty pane gives one empty entry, not an empty list, and a trailing line break would show as
// one entry more.
QStringList paneLines(const QTextEdit& pane) { return pane.toPlainText().split('\n'); }

// The log is given the pane and the desktop's services, so it comes last: it is built after them
// and destroyed before them.
struct Rig {
    QTextEdit pane;
    parttest::FakeDesktop desktop;
    MessageLog log{&pane, nullptr, desktop.services(), QStringLiteral("9.8.7"), QStringLiteral("Product")};
};

}  // namespace

class MessageLogTest : public parttest::PartTest {
    Q_OBJECT

private slots:
    void writesWhatItIsGiven_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("toConsole");
        QTest::newRow("markup stays text") << "<b>bold</b> & <i>not</i>" << false;
        QTest::newRow("to the process log too") << "a line for the log file" << true;
        QTest::newRow("empty line") << "" << false;
    }
    void writesWhatItIsGiven() {
        QFETCH(QString, text);
        QFETCH(bool, toConsole);
        plugintest::ScopedLogCapture records(brindle::log::Severity::verbose);
        Rig rig;
        // A plain line goes first, so the line under test must be appended to it and must start a
        // line of its own.
        rig.log.write(QStringLiteral("first"), false);
        rig.log.write(text, toConsole);
        const QStringList lines = paneLines(rig.pane);
        QCOMPARE(lines.size(), 2);
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d: first$").match(lines[0]).hasMatch());
        // The cut is at the first colon followed by a space. In "12:34:56: <b>bold</b>" the colons
        // inside the time have no space after them, so what remains is the text alone.
        QCOMPARE(lines[1].section(QStringLiteral(": "), 1), text);
        // The view follows the newest line.
        QVERIFY(rig.pane.textCursor().atEnd());
        const QStringList logged = records->matching(QStringLiteral("|MarloMainWindow::psWriteLog|"));
        // The first line was written with false, so it must not show up here in any row.
        QCOMPARE(logged, toConsole ? QStringList({"VERB|MarloMainWindow::psWriteLog|" + text}) : QStringList());
    }

    // An announced line goes out for the window to hear; the pane writes it when told to.
    void announcesWithoutWriting() {
        Rig rig;
        QSignalSpy announced(&rig.log, &MessageLog::announced);
        rig.log.announce(QStringLiteral("heard by all"));
        QCOMPARE(announced.count(), 1);
        QCOMPARE(announced[0][0].toString(), QString("heard by all"));
        // The caller gave only a text; announce itself adds the true.
        QCOMPARE(announced[0][1].toBool(), true);
        QVERIFY(rig.pane.toPlainText().isEmpty());
    }

    void clearKeepsTheHeader() {
        Rig rig;
        rig.log.writeHeader();
        rig.log.write(QStringLiteral("gone after clearing"), false);
        rig.log.clear();
        const QStringList lines = paneLines(rig.pane);
        // Splitting at the line breaks gives four entries, so clear leaves the header and no line
        // of the message written after it.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].contains(QStringLiteral("(Brenn) 9.8.7 Log File")));
        QVERIFY(!rig.pane.toPlainText().contains(QStringLiteral("gone after clearing")));
    }

    void save_data() {
        QTest::addColumn<QString>("chosen");   // relative to a fresh folder; empty: cancelled
        QTest::addColumn<QString>("written");  // empty: nothing
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("extension appended") << "messages"
                                            << "messages.log" << QStringList();
        QTest::newRow("extension kept") << "messages.log"
                                        << "messages.log" << QStringList();
        QTest::newRow("cancelled") << ""
                                   << "" << QStringList();
        // The test puts its temporary folder in place of %1. The expected text stops after the
        // line break because the reason that follows is not compared.
        QTest::newRow("folder missing") << "missing/messages"
                                        << "" << QStringList({"Product: Cannot write file %1/missing/messages.log:\n"});
    }
    void save() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFETCH(QStringList, boxes);
        QTemporaryDir folder;
        Rig rig;
        rig.log.write(QStringLiteral("kept in the file"), false);
        // The answer must be queued before save() asks for it. An empty name plays the user who
        // cancels the file dialog.
        rig.desktop.chosenFiles.push_back(chosen.isEmpty() ? QString() : folder.filePath(chosen));
        rig.log.save();
        QCOMPARE(rig.desktop.choosers, QStringList({"save: Save Image File"}));
        // The whole folder is listed, so a stray second file would fail the test as well as a
        // missing one.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
                 written.isEmpty() ? QStringList() : QStringList({written}));
        const QStringList asked = rig.desktop.boxTexts();
        // Comparing the sizes first keeps the index in the loop below within both lists.
        QCOMPARE(asked.size(), boxes.size());
        for (int i = 0; i < boxes.size(); ++i)
            QVERIFY2(asked[i].startsWith(boxes[i].arg(folder.path())), qPrintable(asked[i]));
        // The cancelled and the failing row end here, as they left no file to read back.
        if (written.isEmpty()) return;
        QFile file(folder.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), rig.pane.toPlainText());
    }

    void guardKeepsExceptionsIn_data() {
        QTest::addColumn<int>("kind");  // 0 nothing, 1 std::exception, 2 anything else
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing thrown") << 0 << "";
        QTest::newRow("standard exception") << 1 << "[ERROR] - Part::slot: it broke";
        QTest::newRow("anything else") << 2 << "[ERROR] - Part::slot: unknown exception";
    }
    void guardKeepsExceptionsIn() {
        QFETCH(int, kind);
        QFETCH(QString, line);
        plugintest::ScopedLogCapture records;
        Rig rig;
        bool ran = false;
        rig.log.guarded("Part::slot", [&] {
            ran = true;
            if (kind == 1) throw std::runtime_error("it broke");
            if (kind == 2) throw 42;
        });
        QVERIFY(ran);
        // The text after the time keeps its own later colons: "12:34:56: [ERROR] - Part::slot: it
        // broke" gives "[ERROR] - Part::slot: it broke". With nothing thrown the pane is empty,
        // and so is its section.
        QCOMPARE(rig.pane.toPlainText().section(QStringLiteral(": "), 1), line);
        // An exception leaves one record under the name passed to guarded, next to the line in the
        // pane.
        QCOMPARE(records->matching(QStringLiteral("ERROR|Part::slot|")).size(), kind == 0 ? 0 : 1);
    }
};

QTEST_MAIN(MessageLogTest)
#include "message_log_test.moc"
