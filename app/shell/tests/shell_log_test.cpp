// The message log and the process log: the library's lines from any thread, the pane saved to
// a file, a slot's exception, a failing library start, the log file's roll-over and the console
// kept when the file cannot be opened (fixture: ShellTest.h).
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <brindle/log/log.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "ShellTest.h"
#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"
#include "shell/ProcessLog.h"
#include "shell/ShellServices.h"
#include "vyx/vyx.h"

using brindle::qttest::child;
using shelltest::lastPaneLine;
using shelltest::readLogFile;

void ShellTest::libraryLogFromAnotherThread() {
    MarloMainWindow window;
    auto* pane = child<QTextEdit>(&window, "messageLogEdit");
    // value() gives an empty string past the end, so a pane with too few lines fails a check below
    // instead of stopping the program.
    const QStringList lines = pane->toPlainText().split('\n');
    // Header first, then the library's own banner through the callback.
    QVERIFY(lines.value(0).startsWith("------------------------------ Brindlemar Brenn Center (Brenn) "));
    QVERIFY(QRegularExpression("^\\[INFO\\] - Date: \\d\\d:\\d\\d:\\d{4}$").match(lines.value(1)).hasMatch());
    // Two digits in each place: 09:05:07 matches, 9:5:7 does not.
    QVERIFY(QRegularExpression("^\\[INFO\\] - Time: \\d\\d:\\d\\d:\\d\\d$").match(lines.value(2)).hasMatch());
    QVERIFY(lines.value(3).startsWith("[INFO] - OS Name: "));
    QVERIFY(pane->toPlainText().contains("=== Brindlemar GenTL consumer library initialization ==="));

    // Calls the log callback directly from a second thread, with the context the window provides,
    // as the library would do.
    std::thread writer(
        [] { MarloMainWindow::onVyxLog(16, "<b>from a library thread</b>", MarloMainWindow::logContext()); });
    // The callback has returned after this, but its line reaches the pane only when the GUI
    // thread's event loop runs, which QTRY_VERIFY does while it waits.
    writer.join();
    // Queued to the GUI thread, shown as plain text.
    const QRegularExpression timed("^\\d\\d:\\d\\d:\\d\\d: <b>from a library thread</b>$");
    // The tags must still be in the text: read as HTML, they would have turned into bold type and
    // be missing here.
    QTRY_VERIFY(timed.match(lastPaneLine(window)).hasMatch());
    const QByteArray log = readLogFile();
    QVERIFY(log.startsWith("\xEF\xBB\xBF"));
    // Written by psWriteLog on the GUI thread (the process's main thread).
    const QByteArray record = QString(" VERB  [%1] [MarloMainWindow::psWriteLog@").arg(::getpid()).toUtf8();
    // The last occurrence, because the file may hold the same text from an earlier run.
    const qsizetype at = log.lastIndexOf("<b>from a library thread</b>");
    QVERIFY(at > 0);
    // Cuts out what stands before the message on its line. With the line break at 100 and the
    // message at 160, this is mid(101, 59), bytes 101 to 159.
    const QByteArray line = log.mid(log.lastIndexOf('\n', at) + 1, at - log.lastIndexOf('\n', at) - 1);
    QVERIFY2(line.contains(record), line.constData());
    // The message follows the prefix directly: the time put before it in the pane is not part of
    // the file's record.
    QVERIFY2(line.endsWith("] "), line.constData());

    window.FlushLog();
    // Four lines, as many as the header checked above (title, date, time, OS name); the banner and
    // the thread's line are gone.
    QCOMPARE(pane->toPlainText().split('\n').size(), 4);
}

void ShellTest::messageLogWithoutLogFile() {
    MarloMainWindow window;
    // Read after the window is built, so whatever its start writes to the file is in both copies.
    const QByteArray before = readLogFile();
    window.psWriteLog("pane only", false);
    QVERIFY(lastPaneLine(window).endsWith(": pane only"));
    QCOMPARE(readLogFile(), before);
}

void ShellTest::saveLogNaming_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");  // empty: nothing written
    QTest::newRow("extension appended") << "messages"
                                        << "messages.log";
    QTest::newRow("extension kept") << "messages.log"
                                    << "messages.log";
    // A name with ".log" anywhere in it is kept: this one does not become a.log.txt.log.
    QTest::newRow(".log in the middle") << "a.log.txt"
                                        << "a.log.txt";
    QTest::newRow("cancelled") << ""
                               << "";
}

void ShellTest::saveLogNaming() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QTemporaryDir target;
    brindle::shell::ShellServices services = brindle::shell::ShellServices::builtIn();
    QStringList asked;
    services.saveFileName = [&](QWidget*, const QString& caption, const QString& name, const QString& filter) {
        // Three strings for each call, so the comparison below also proves that the chooser was
        // asked exactly once.
        asked << caption << name << filter;
        // A cancelled chooser has to give an empty string; filePath("") would give the folder
        // instead.
        return chosen.isEmpty() ? QString() : target.filePath(chosen);
    };
    MarloMainWindow window(services);
    window.psWriteLog("a line to keep", false);
    window.SaveLog();
    QCOMPARE(asked, QStringList({"Save Image File", "Brenn_Center.log", "Log Files (*.log)"}));
    const QStringList files = QDir(target.path()).entryList(QDir::Files);
    // Lists the whole folder, so a second file under another name fails too.
    QCOMPARE(files, written.isEmpty() ? QStringList() : QStringList({written}));
    if (written.isEmpty()) return;
    QFile file(target.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QCOMPARE(QString::fromUtf8(file.readAll()), child<QTextEdit>(&window, "messageLogEdit")->toPlainText());
}

void ShellTest::saveLogUnwritable() {
    brindle::shell::ShellServices services = brindle::shell::ShellServices::builtIn();
    services.saveFileName = [](QWidget*, const QString&, const QString&, const QString&) {
        return QString("/nonexistent-folder/messages");
    };
    MarloMainWindow window(services);
    brindle::qttest::ModalResponder responder;
    window.SaveLog();
    // One failure gives one box. Only the beginning of its text is compared below, since the
    // reason after the line break may differ between systems. The extension is appended before the
    // file is opened, as the name in the message shows.
    QCOMPARE(responder.count(), 1);
    QCOMPARE(responder.seen().front().title, QString("Marlo Tool (Marlo)"));
    QVERIFY(responder.seen().front().text.startsWith("Cannot write file /nonexistent-folder/messages.log:\n"));
}

void ShellTest::slotExceptionIsCaught() {
    brindle::shell::ShellServices services = brindle::shell::ShellServices::builtIn();
    services.saveFileName = [](QWidget*, const QString&, const QString&, const QString&) -> QString {
        throw std::runtime_error("chooser failed");
    };
    MarloMainWindow window(services);
    // The window lives in this thread, so the slot runs directly and its line is in the pane when
    // the call returns.
    QVERIFY(QMetaObject::invokeMethod(&window, "SaveLog"));
    // Splits at ": " with the space, so the colons inside the time do not count: "10:20:30:
    // [ERROR] - …" loses only its time.
    QCOMPARE(lastPaneLine(window).section(": ", 1), QString("[ERROR] - MessageLog::save: chooser failed"));
    window.psWriteLog("still usable", false);
    QVERIFY(lastPaneLine(window).endsWith(": still usable"));
}

void ShellTest::failingLibraryInitIsLogged() {
    // Starts from a copy of the library's table, so the calls not replaced below stay the real
    // ones.
    VYX::VyxCalls calls = VYX::libraryVyxCalls();
    calls.init = [](std::uint32_t, vyxLogCallback, void*) -> vyxErr { return -200; };
    calls.close = [] { return vyxErr{0}; };
    // Declared before the window, so the window is both built and destroyed while the replaced
    // calls are in place.
    VYX::ScopedVyxCalls scoped(calls);
    char text[512] = {};
    // The expected text comes from the library's own description of -200, so it is not repeated
    // here.
    VYX::libraryVyxCalls().getErrorDescription(-200, text, sizeof(text));
    MarloMainWindow window;
    const QStringList lines = child<QTextEdit>(&window, "messageLogEdit")->toPlainText().split('\n');
    // The failure must be logged once, not again by a later step of the start.
    QCOMPARE(lines.filter("[ERROR] - ").size(), 1);
    QVERIFY2(lines.filter("[ERROR] - ")
                 .front()
                 .endsWith(QString("The camera interface library could not be initialised (-200): %1").arg(text)),
             qPrintable(lines.join('\n')));
}

void ShellTest::logFileRollsOver() {
    QTemporaryDir folder;
    const QString path = folder.filePath("log.txt");
    brindle::log::Logger& logger = brindle::log::logger("shell-roll-test");
    logger.setMaxSeverity(brindle::log::Severity::verbose);
    // The limit is 400 bytes. The 20 messages alone take 1230 characters (20 × 60 plus 30 digits),
    // so the file has to start again more than once.
    logger.addSink(brindle::shell::makeLogFileSink(path, 400));
    const std::string text(60, 'x');
    for (int i = 0; i < 20; ++i) BLOG_INFO_TO_TAG(logger, "ShellTest::logFileRollsOver") << i << text;
    logger.flush();
    // One file only, restarted with the byte-order mark, holding the newest record.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList({"log.txt"}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    QVERIFY(content.size() <= 400);
    QVERIFY(content.startsWith("\xEF\xBB\xBF"));
    QVERIFY(content.contains("[ShellTest::logFileRollsOver@"));
    // The loop's last record is number 19, and "] " is the end of the prefix before it.
    QVERIFY(content.contains(QByteArray("] 19") + text.c_str()));
    // The logger is held by reference and outlives this function; its sink must not keep writing
    // to a folder that is removed at the end.
    logger.clearSinks();
}

namespace {
// Keeps a copy of each message without its severity or tag, because the record is only lent for
// the call.
class RecordingSink : public brindle::log::Sink {
public:
    void write(const brindle::log::Record& record) override { messages.emplace_back(record.message); }
    std::vector<std::string> messages;
};
}  // namespace

void ShellTest::unopenableLogFileKeepsConsole() {
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir("log.txt"));  // a folder where the file should be
    brindle::log::Logger& logger = brindle::log::logger("shell-unopenable-test");
    logger.setMaxSeverity(brindle::log::Severity::verbose);
    // Shared, so the messages can still be read here after the logger has been given the sink.
    auto console = std::make_shared<RecordingSink>();
    const QString problem = brindle::shell::attachProcessLogSinks(logger, folder.path(), console);
    QVERIFY2(problem.startsWith(QString("[WARNING]: The log file %1 cannot be opened").arg(folder.filePath("log.txt"))),
             qPrintable(problem));
    BLOG_INFO_TO(logger) << "still logged";
    // Exactly one message: the problem with the file is returned to the caller and not written to
    // the console sink.
    QCOMPARE(console->messages, std::vector<std::string>({"still logged"}));
    logger.clearSinks();

    // An empty result means that the file was opened. The temporary folder lives until the end of
    // the full expression, which covers the call.
    QVERIFY(brindle::shell::attachProcessLogSinks(logger, QTemporaryDir().path(), console).isEmpty());
    logger.clearSinks();
}
