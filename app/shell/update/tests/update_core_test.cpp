// The update dialogs' rules without widgets: save filters, package lists, the recommended
// category, the last-paths file, the transfer thread's progress reports and its end, and the software
// download worker's job records and progress target.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include <qttest/QtTestSupport.h>

#include "update/DownloadWorker.h"
#include "update/MemoryMapThread.h"
#include "update/SoftwareUpdate.h"
#include "update/UpdateRules.h"

using namespace brindle::update;

// QtTest runs the private slots as tests in the order of their declaration, after initTestCase().
// A slot ending in _data is not a test itself but supplies the rows for the test of the same name,
// which then runs once for each row.
class UpdateCoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }
    void downloadFilters_data();
    void downloadFilters();
    void recommendedCategory();
    void packageLines();
    void componentsStayInTheListFolder();
    void lastPathsFile();
    void progressReports();
    void threadEndsAndIsDeleted_data();
    void threadEndsAndIsDeleted();
    void softwareManagerTexts();
    void downloadJobs();
};

// Besides one or more examples for each filter, the rows cover the difference between the two
// kinds of comparison: "application" and "gammaLUT" miss their rules by case alone, while "Xml"
// and "shc table" are found in any case.
void UpdateCoreTest::downloadFilters_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("pattern");
    const struct {
        const char* category;
        const char* pattern;
    } rows[] = {
        {"Bitstream", "*.bin"},
        {"Application", "*.bin"},
        {"application", "*.*"},
        {"Xml", "*.xml"},
        {"Camera XML file", "*.xml"},
        {"PRNULUT1", "*.prnu"},
        {"shc table", "*.prnu"},
        {"DSNULUT2", "*.dsnu"},
        {"Bref", "*.dsnu"},
        {"ZuzaroFile", "*.bin"},
        {"GammaLUT", "*.dd"},
        {"gammaLUT", "*.*"},
        {"User Data", "*.dump"},
        {"UserData", "*.dump"},
        {"UserSet1", "*.ini"},
        {"User Set 2", "*.ini"},
        {"HWCalibFile", "*.*"},
        {"Firmware", "*.*"},
        // The first rule that applies wins: XML before PRNU.
        {"XML PRNU", "*.xml"},
    };
    // The category doubles as the row name, so a failure names its input. It also means that no
    // category should appear twice in the table.
    for (const auto& row : rows) QTest::newRow(row.category) << row.category << row.pattern;
}

void UpdateCoreTest::downloadFilters() {
    QFETCH(QString, category);
    QFETCH(QString, pattern);
    // The filters differ only in their pattern, so the table leaves the fixed text out and it is
    // added here.
    QCOMPARE(downloadFilter(category), QStringLiteral("Download File (%1)").arg(pattern));
}

// Checks the rules that pick and treat a category: whether a path is a package list, which entry
// fits a file type, and what the entry's name says about the checksum.
void UpdateCoreTest::recommendedCategory() {
    const struct {
        const char* path;
        bool packageList;
    } paths[] = {
        {"/fw/ListFile_v2.ini", true},  {"/fw/PACKAGEFILE.ini", true}, {"/fw/listfile.INI", false},
        {"/fw/packagefile.Ini", false}, {"/fw/list.ini", false},       {"/fw/listfile.txt", false},
    };
    // The path is the failure message, because the loop itself would not show which entry failed.
    for (const auto& p : paths) QVERIFY2(isPackageListPath(p.path) == p.packageList, p.path);

    // "Firmware" stands before "Firmware Package File" on purpose. The short type occurs in both
    // and must stop at index 2, while the long one must pass over it and reach index 4.
    const QStringList categories{"UserSet1", "DSNU LUT 1", "Firmware", "User Defined", "Firmware Package File"};
    const struct {
        const char* type;
        int index;
    } types[] = {
        {"DSNULUT1", 1},  // found with the spaces removed
        {"dsnu lut", 1},  // ignoring case
        {"Firmware", 2},  // the first that contains it
        {"Firmware Package File", 4},
        {"xxxx", -1},
    };
    for (const auto& t : types) QVERIFY2(matchingCategory(categories, t.type) == t.index, t.type);
    QVERIFY(checksumEnabledForCategory("Firmware"));
    QVERIFY(!checksumEnabledForCategory("UserSet1"));
    QVERIFY(!checksumEnabledForCategory("Allocation Table"));
    QVERIFY(checksumEnabledForCategory("user data"));  // case counts
    QVERIFY(isUserDefinedCategory("User Defined"));
    QVERIFY(!isUserDefinedCategory("user defined"));
}

// Covers the four kinds of line that are skipped, then the component lines with one equals sign,
// with two, with none, and with a space before a marker.
void UpdateCoreTest::packageLines() {
    const struct {
        const char* line;
        bool component;
        const char* key;
        const char* file;
    } rows[] = {
        {"", false, "", ""},
        {"; a comment", false, "", ""},
        {"VERSION=1.2.3", false, "", ""},
        {"EXECUTE_COMMAND=DeviceReset", false, "", ""},
        {"Bitstream=fpga.bin", true, "Bitstream", "fpga.bin"},
        {"Application=sub/app=1.bin", true, "Application", "sub/app=1.bin"},
        {"Firmware", true, "Firmware", ""},
        {" VERSION", true, " VERSION", ""},
    };
    for (const auto& r : rows) {
        const PackageLine line = parsePackageLine(QString::fromUtf8(r.line));
        QVERIFY2(line.component == r.component, r.line);
        // Skipped lines are checked by their flag alone; the key and file in their rows are not
        // compared.
        if (!r.component) continue;
        QCOMPARE(line.key, QString::fromUtf8(r.key));
        QCOMPARE(line.file, QString::fromUtf8(r.file));
    }
}

// Tries the ways out of a list folder: parent steps, an absolute path and a symbolic link. The
// folder is pkg, and the file "secret" lies beside it, so it exists and can be refused only for
// its place.
void UpdateCoreTest::componentsStayInTheListFolder() {
    namespace fs = std::filesystem;
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::create_directories(root / "pkg/sub");
    std::ofstream(root / "pkg/app.bin") << "a";
    std::ofstream(root / "secret") << "s";
    // The link lies inside pkg but points outside, so a check of the path's text alone would let
    // it pass.
    fs::create_symlink(root / "secret", root / "pkg/link");
    const QString folder = QString::fromStdString((root / "pkg").string());
    // The temporary directory may itself be reached through a link. componentPathInFolder()
    // returns resolved paths, so the expected ones must start from the resolved folder too.
    const QString inside = QString::fromStdString(fs::canonical(root / "pkg").string());
    const struct {
        const char* file;
        const char* expected;  // relative to the canonical folder; nullptr: refused
    } rows[] = {
        {"app.bin", "app.bin"},
        {"sub/../app.bin", "app.bin"},
        {"missing.bin", "missing.bin"},  // fails later, in the transfer
        {"sub/new.bin", "sub/new.bin"},
        {"../secret", nullptr},
        {"sub/../../secret", nullptr},
        {"link", nullptr},  // a link that leads out
        {"/etc/passwd", nullptr},
        {".", nullptr},
        {"", nullptr},
    };
    for (const auto& r : rows) {
        const QString got = componentPathInFolder(folder, QString::fromUtf8(r.file));
        // A refused file is expected as an empty string, which is what the function returns for
        // each kind of refusal.
        QCOMPARE(got, r.expected ? inside + "/" + r.expected : QString());
    }
}

// Follows one log file through its states: absent, written, damaged by hand, and impossible to
// replace.
void UpdateCoreTest::lastPathsFile() {
    QTemporaryDir dir;
    const QString file = dir.filePath("pathLog.ini");
    QCOMPARE(readLastPaths(file), (LastPaths{file, file, file}));
    QVERIFY(writeLastPaths(file, {"a", "/up/fw.bin", "/down/x.xml"}));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Reads the raw bytes, because a round trip alone would also succeed if writer and reader
    // agreed on a different format.
    QCOMPARE(written.readAll(), QByteArray("a;/up/fw.bin;/down/x.xml"));
    written.close();
    QCOMPARE(readLastPaths(file), (LastPaths{"a", "/up/fw.bin", "/down/x.xml"}));
    QVERIFY(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The first line has only two fields, the second of them empty. The second line has three, and
    // none of them may show up in the result.
    written.write("only;\nsecond;line;x");
    written.close();
    QCOMPARE(readLastPaths(file), (LastPaths{"only", "", ""}));
    // A file that cannot be replaced keeps the old content and says so.
    QVERIFY(writeLastPaths(file, {"1", "2", "3"}));
    // Without write permission for the folder, QSaveFile cannot create its temporary file beside
    // the target, although the target itself could still be written.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    const bool refused = !writeLastPaths(file, {"4", "5", "6"});
    // Permission comes back before the checks, because a failed check leaves the function at once
    // and the temporary directory could then not be removed.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Root may write whatever the permissions say, so the refusal can be checked only for other
    // users.
    if (::geteuid() != 0) {
        QVERIFY(refused);
        QCOMPARE(readLastPaths(file), (LastPaths{"1", "2", "3"}));
    }
}

// The thread is never started. transferProgress() is called directly with made-up reports, so the
// signals have reached the spies by the time it returns.
void UpdateCoreTest::progressReports() {
    MemoryMapThread thread;
    QSignalSpy lines(&thread, &MemoryMapThread::appendInfoBoxText);
    QSignalSpy bar(&thread, &MemoryMapThread::setProgressBar);
    const struct {
        std::uint64_t total, done;
        std::uint32_t state;
        const char* message;
        int bar;  // -2: nothing emitted
        bool newLine;
    } reports[] = {
        {0, 0, 0, "starting", -2, true},
        {1000, 0, 1, "in progress", 0, true},
        {1000, 333, 1, "in progress", 33, false},  // the same text again: no line
        {1000, 999, 1, nullptr, 99, false},
        {1000, 1000, 2, "waiting", -1, true},  // busy bar
        {0, 5, 1, "waiting", -2, false},       // no total: no value
        {3, 1, 1, "", 33, false},
        {1000, 1000, 3, "in progress", 100, true},  // differs from the last one again
    };
    thread.setContinueTransfer(true);
    // The rows build on each other, because the thread remembers the last status text from one
    // report to the next. Moving a row can change whether a new line is expected.
    for (const auto& r : reports) {
        lines.clear();
        bar.clear();
        vyxMemTransferInfo info{};
        info.totalBytes = r.total;
        info.transferredBytes = r.done;
        info.state = r.state;
        info.message = r.message;
        QVERIFY(MemoryMapThread::transferProgress(&info, &thread));
        QCOMPARE(lines.count(), r.newLine ? 1 : 0);
        // The line starts with the current time in brackets, so only the part after it can be
        // compared.
        if (r.newLine) QVERIFY(lines.first().first().toString().endsWith(QStringLiteral("] ") + r.message));
        QCOMPARE(bar.count(), r.bar == -2 ? 0 : 1);
        // The percentage is cut, not rounded: 333 of 1000 gives 33, and so does 1 of 3.
        if (r.bar != -2) QCOMPARE(bar.first().first().toInt(), r.bar);
    }
    // A cleared continue flag makes the library stop the transfer.
    thread.setContinueTransfer(false);
    // An empty report sends no signal, which leaves the return value as the only thing to check.
    vyxMemTransferInfo info{};
    QVERIFY(!MemoryMapThread::transferProgress(&info, &thread));
    // Status texts are shown as text, not as markup.
    thread.setContinueTransfer(true);
    lines.clear();
    info.message = "<b>bold</b>";
    QVERIFY(MemoryMapThread::transferProgress(&info, &thread));
    QVERIFY(lines.first().first().toString().endsWith("&lt;b&gt;bold&lt;/b&gt;"));
}

// The two rows stand for the two states the destructor can meet: a loop that has already returned
// and one that it must end itself.
void UpdateCoreTest::threadEndsAndIsDeleted_data() {
    QTest::addColumn<bool>("endedFirst");
    QTest::newRow("ended before its deletion") << true;
    QTest::newRow("deleted while it runs") << false;
}

// Under ThreadSanitizer the deletion after an earlier end is where the loop's last writes
// must be seen ordered before the members' destruction.
void UpdateCoreTest::threadEndsAndIsDeleted() {
    QFETCH(bool, endedFirst);
    auto thread = std::make_unique<MemoryMapThread>();
    // Counted on this thread: the signals come from the transfer thread.
    QObject here;
    int started = 0;
    int finished = 0;
    // Queued to an object of the test's thread, the lambda runs there, so plain integers are
    // enough for counting.
    connect(
        thread.get(), &MemoryMapThread::gotDeviceMemoryMap, &here, [&] { ++started; }, Qt::QueuedConnection);
    connect(
        thread.get(), &QThread::finished, &here, [&] { ++finished; }, Qt::QueuedConnection);
    thread->prepareForStart();
    thread->start();
    // qWaitFor() serves events while it waits; without that the queued lambdas would not run and
    // the count would stay 0.
    QVERIFY(QTest::qWaitFor([&] { return started == 1; }, 30000));
    QVERIFY(thread->isRunning());
    if (endedFirst) {
        thread->killMemoryMapThread();
        QVERIFY(QTest::qWaitFor([&] { return thread->isFinished(); }, 30000));
        // The loop clears the busy flag on its way out, so a finished thread must not report a
        // transfer.
        QVERIFY(!thread->isBusy());
    }
    // In the second row the loop is still running here, and the destructor has to stop it and wait
    // for it.
    thread.reset();
    // The signal was queued for the object "here", so it still arrives although its sender is
    // gone. Exactly one is expected in both rows.
    QVERIFY(QTest::qWaitFor([&] { return finished == 1; }, 30000));
}

// Checks sample codes that DownloadWorker also treats on its own, and that a code without a text
// gives an empty string rather than a general message.
void UpdateCoreTest::softwareManagerTexts() {
    QCOMPARE(softwareManagerErrorText(0), std::string("OK"));
    QCOMPARE(softwareManagerErrorText(-15),
             std::string("Web connection not found. Please check cable/wifi connection"));
    QCOMPARE(softwareManagerErrorText(-1001), std::string("Only Warning. Local file already exists and ready"));
    for (int code : {1, -23, -100}) QVERIFY(softwareManagerErrorText(code).empty());
}

// Checks first which job records are accepted, then who receives progress before, during and after
// a run. The jobs given to the first worker are never run, so nothing is downloaded or installed.
void UpdateCoreTest::downloadJobs() {
    DownloadWorker worker;
    QVERIFY(worker.addDownloadJob(0, "/index.xml", "/folder/setup.run"));
    // 1023 characters and the terminating zero fill the 1024 bytes exactly; the next call has one
    // character more.
    QVERIFY(worker.addDownloadJob(1, std::string(1023, 'a'), "/d"));
    QVERIFY(!worker.addDownloadJob(2, std::string(1024, 'a'), "/d"));  // refused, not cut
    // The length is given because the constructor would otherwise stop at the embedded zero and
    // the refusal would not be tested.
    QVERIFY(!worker.addDownloadJob(2, "/i", std::string("/d\0x", 4)));

    // The progress callback reaches only the worker whose job runs, and none after it.
    QCOMPARE(DownloadWorker::progressTarget(), nullptr);
    // With no target the answer must be 0; a cancel is reported only for a worker that has been
    // cancelled.
    QCOMPARE(downloadProgressCallback(nullptr, 100, 50, 0, 0), 0);
    DownloadWorker idle;
    QSignalSpy finished(&idle, &DownloadWorker::finished);
    QSignalSpy progress(&idle, &DownloadWorker::updateProgressInDialog);
    QSignalSpy bytes(&idle, &DownloadWorker::updateDownloadBytesInDialog);
    // A worker without jobs still takes the target for its run and gives it back.
    connect(&idle, &DownloadWorker::activateExecBtn, this, [&] {
        // This runs inside execDownloadAndInstall(): the signal is delivered directly, at a moment
        // when the target is still set.
        QCOMPARE(DownloadWorker::progressTarget(), &idle);
        const struct {
            double total, now;
            int progress;       // -1: none
            const char* bytes;  // nullptr: none
        } calls[] = {
            {0, 10, -1, nullptr},
            {1000, 0, -1, "0 / 1000 bytes"},
            {1000, 505, 50, "505 / 1000 bytes"},
            {5e9, 5e9, 100, nullptr},
        };
        // A total of 0 gives no signal, 0 of 1000 bytes gives the text without a percentage, and
        // 505 of 1000 gives 50 because the fraction is cut.
        for (const auto& c : calls) {
            progress.clear();
            bytes.clear();
            QCOMPARE(downloadProgressCallback(nullptr, c.total, c.now, 0, 0), 0);
            QCOMPARE(progress.count(), c.progress < 0 ? 0 : 1);
            if (c.progress >= 0) QCOMPARE(progress.first().first().toInt(), c.progress);
            QCOMPARE(bytes.count(), c.total > 0 ? 1 : 0);
            if (c.bytes) QCOMPARE(bytes.first().first().toString(), QString::fromUtf8(c.bytes));
        }
        // Cancelling comes last, because from then on the callback returns before it reports
        // progress and the rows above would see no signals.
        idle.setCancelDownload();
        QCOMPARE(downloadProgressCallback(nullptr, 1000, 10, 0, 0), -18);
    });
    // Without jobs the run calls neither the download nor the installer; it sends activateExecBtn,
    // which starts the checks above, and then finishes in this same thread.
    idle.execDownloadAndInstall();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(DownloadWorker::progressTarget(), nullptr);
}

// The variant without a GUI creates a QCoreApplication, which is enough for the event loop these
// tests need and works without a display.
QTEST_GUILESS_MAIN(UpdateCoreTest)
#include "update_core_test.moc"
