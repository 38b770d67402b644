// The built program as a person starts it: a child process on a private X server with a
// temporary data folder, shown, looked at and closed the way the installer asks programs
// to close.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <brindle/os/process.h>
#include <dialogs/Version.h>
#include <qttest/ProgramAlias.h>
#include <qttest/QtTestSupport.h>

#include "X11Screen.h"

using namespace std::chrono_literals;

namespace {

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    return colours.size();
}

// The window's last rows (its status bar, whose button sits at the right end) painted in one
// colour along the screen's bottom edge: the window covers the screen and has drawn itself at
// that size (an unpainted area is the black root).
bool bottomRowPainted(const QImage& shot) {
    const int y = shot.height() - 3;
    const QRgb colour = shot.pixel(8, y);
    if (qGray(colour) < 64) return false;
    for (int x = 8; x < shot.width() * 9 / 10; x += 16)
        if (shot.pixel(x, y) != colour) return false;
    return true;
}

// A child process stopped by its id when the test leaves early.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            brindle::os::waitForProcess(pid, 10s);
        }
    }
};

}  // namespace

class ProgramTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startShowAndCloseRequest_data();
    void startShowAndCloseRequest();

private:
    QTemporaryDir m_tmp;
    Child m_xvfb;
    QString m_display;
};

void ProgramTest::initTestCase() {
    if (!QFileInfo::exists("/usr/bin/Xvfb")) QSKIP("Xvfb is not installed");
    QVERIFY(m_tmp.isValid());
    brindle::os::SpawnOptions options;
    // -noreset: the server would restart whenever its last client leaves, refusing the next one meanwhile.
    options.args = {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
    options.outputFile = m_tmp.filePath("xvfb.out").toStdString();
    const auto started = brindle::os::spawnProcess("/usr/bin/Xvfb", options);
    QVERIFY(started);
    m_xvfb.pid = started.pid;
    // Xvfb writes its display number once it accepts clients.
    QTRY_VERIFY_WITH_TIMEOUT(readText(m_tmp.filePath("xvfb.out"))
                                 .contains(QRegularExpression("^\\d+$", QRegularExpression::MultilineOption)),
                             20000);
    const auto match =
        QRegularExpression("^(\\d+)$", QRegularExpression::MultilineOption).match(readText(m_tmp.filePath("xvfb.out")));
    m_display = ":" + match.captured(1);
}

void ProgramTest::cleanupTestCase() {
    if (m_xvfb.pid > 0) {
        ::kill(m_xvfb.pid, SIGTERM);
        brindle::os::waitForProcess(m_xvfb.pid, 10s);
        m_xvfb.pid = -1;
    }
}

void ProgramTest::startShowAndCloseRequest_data() {
    QTest::addColumn<bool>("logFileBlocked");
    QTest::addColumn<QStringList>("plugins");  // copied into the program's plug-in folder
    QTest::addColumn<QStringList>("named");    // lines the program writes about them
    // Producers copied into the folder GENICAM_GENTL64_PATH names; with them the test runs a
    // discovery and waits for `discovered` (lines about the producers).
    QTest::addColumn<QStringList>("producers");
    QTest::addColumn<QStringList>("discovered");
    QTest::newRow("fresh data folder") << false << QStringList{} << QStringList{} << QStringList{} << QStringList{};
    // log.txt is a folder: the program goes on with the console.
    QTest::newRow("log.txt cannot be opened")
        << true << QStringList{} << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("plug-ins that throw and abort while made")
        << false << QStringList{"f_ctor_throws.so", "g_ctor_aborts.so", "k_pages.so"}
        << QStringList{"Plugin file \"f_ctor_throws.so\" is skipped: its loading threw an exception: probe cannot be made.",
                       "Plugin file \"g_ctor_aborts.so\" is skipped: its loading ended the process abnormally"}
        << QStringList{} << QStringList{};
    // <producers>: the run's producer folder.
    const QString failed = QStringLiteral("Failed to load and initialize producer from <producers>/%1. Error: ");
    QTest::newRow("producers that hang, exit and crash, plug-ins that eat memory and crash in initialize()")
        << false << QStringList{"h_init_crashes.so", "k_pages.so", "m_ctor_eats.so"}
        << QStringList{"Plugin file \"h_init_crashes.so\" is skipped: its initialize() ended the process abnormally",
                       "Plugin file \"m_ctor_eats.so\" is skipped: its loading threw an exception: std::bad_alloc."}
        << QStringList{"hostile_crash.cti", "hostile_exit.cti", "hostile_hang.cti"}
        << QStringList{failed.arg("hostile_crash.cti") + "the producer crashed the separate check process in GCInitLib",
                       failed.arg("hostile_exit.cti") +
                           "the producer ended the separate check process in GCInitLib (exit status 3)",
                       failed.arg("hostile_hang.cti") + "the producer did not return in GCInitLib",
                       "[INFO] - Found 0 cameras"};
}

void ProgramTest::startShowAndCloseRequest() {
    QFETCH(bool, logFileBlocked);
    QFETCH(QStringList, plugins);
    QFETCH(QStringList, named);
    QFETCH(QStringList, producers);
    QFETCH(QStringList, discovered);
    const QString root = m_tmp.filePath(logFileBlocked         ? "blocked"
                                        : !producers.isEmpty() ? "hostile"
                                        : plugins.isEmpty()    ? "fresh"
                                                               : "plugins");
    // The program finds its plug-ins beside itself: a copy of it gets a folder of its own.
    QString programFile = QStringLiteral(TALLOWMERE_PROGRAM);
    if (!plugins.isEmpty()) {
        const QString folder = root + "/program";
        QVERIFY(QDir().mkpath(folder + "/plugins"));
        // The program itself is copied (its folder is where it runs from); the libraries and
        // files it finds beside itself are links to the built ones.
        const QDir built = QFileInfo(programFile).dir();
        QVERIFY(QFile::copy(programFile, folder + "/tallowmere"));
        for (const QFileInfo& file : built.entryInfoList(QDir::Files)) {
            if (file.fileName() != "tallowmere")
                QVERIFY(QFile::link(file.absoluteFilePath(), folder + "/" + file.fileName()));
        }
        for (const QString& file : plugins)
            QVERIFY(QFile::copy(QStringLiteral(FAULTY_PROBE_FOLDER "/") + file, folder + "/plugins/" + file));
        programFile = folder + "/tallowmere";
    }
    for (const QString& file : producers) {
        QVERIFY(QDir().mkpath(root + "/producers"));
        QVERIFY(QFile::copy(QStringLiteral(HOSTILE_PRODUCER_FOLDER "/") + file, root + "/producers/" + file));
    }
    for (QString& line : discovered) line.replace("<producers>", root + "/producers");
    const QString dataFolder = root + "/data/Brindlemar/Marlo2";
    QVERIFY(QDir().mkpath(dataFolder));
    QVERIFY(
        QFile::setPermissions(dataFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    if (logFileBlocked) QVERIFY(QDir(dataFolder).mkdir("log.txt"));

    // The child inherits this environment.
    qputenv("DISPLAY", m_display.toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + "/config").toUtf8());
    qputenv("BRINDLE_REGISTRY_FILE", (root + "/registry.reg").toUtf8());
    // Only this run's producers (none for the others).
    qputenv("GENICAM_GENTL64_PATH", producers.isEmpty() ? QByteArray() : (root + "/producers").toUtf8());
    brindle::os::SpawnOptions options;
    options.outputFile = (root + "/tallowmere.out").toStdString();
    // The close request goes by executable name: the program runs under a name of this test's.
    const brindle::qttest::ProgramAlias program(programFile, "tallowmere_run");
    QVERIFY(program.valid());
    const auto started = brindle::os::spawnProcess(program.path().toStdString(), options);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QVERIFY(started);
    Child child{started.pid};

    const QString title =
        QString("Marlo Tool (Marlo) - %1").arg(brindle::dialogs::readVersion(QFileInfo(programFile).path()));
    QTRY_VERIFY_WITH_TIMEOUT(shelltest::hasMappedWindow(m_display, title), 60000);
    // The program asks for a maximised window; no window manager runs here to grant it, so the
    // test does what one would: the window covers the screen, as a person sees it.
    QVERIFY(shelltest::asksToBeMaximised(m_display, title));
    QVERIFY(shelltest::fillScreen(m_display, title));
    const QRect screen(0, 0, 1280, 1024);
    QTRY_COMPARE_WITH_TIMEOUT(shelltest::windowGeometry(m_display, title), screen, 60000);
    // The plug-in check runs beside the window; it names every faulty file in the message log,
    // which opens with them. The picture is taken once that happened.
    for (const QString& line : named)
        QTRY_VERIFY2_WITH_TIMEOUT(readText(root + "/tallowmere.out").contains(line),
                                  qPrintable(readText(root + "/tallowmere.out").right(4000)), 120000);
    if (!producers.isEmpty()) {
        // Discovery (Ctrl+D) opens its dialog, which searches at once; every producer is tried
        // apart from the program, each bad one named with its reason, and the search ends.
        QVERIFY(shelltest::pressKey(m_display, title, "d", true));
        QTRY_VERIFY_WITH_TIMEOUT(shelltest::hasMappedWindow(m_display, "Discovery"), 60000);
        for (const QString& line : discovered)
            QTRY_VERIFY2_WITH_TIMEOUT(readText(root + "/tallowmere.out").contains(line),
                                      qPrintable(line + "\n" + readText(root + "/tallowmere.out").right(4000)), 120000);
        QVERIFY(shelltest::pressKey(m_display, "Discovery", "Escape", false));
        QTRY_VERIFY_WITH_TIMEOUT(!shelltest::hasMappedWindow(m_display, "Discovery"), 60000);
    }
    // Painted once two grabs in a row agree and show more than a blank area, at that size.
    QImage previous;
    const bool settled = QTest::qWaitFor(
        [&] {
            const QImage shot = shelltest::grabScreen(m_display);
            const bool same = !shot.isNull() && shot == previous && distinctColours(shot) > 20;
            previous = shot;
            return same && bottomRowPainted(shot);
        },
        60000);
    QVERIFY(!brindle::qttest::saveScreenshot(previous, "tallowmere",
                                             logFileBlocked         ? "main_window_no_log_file"
                                             : !producers.isEmpty() ? "main_window_hostile_files"
                                             : plugins.isEmpty()    ? "main_window"
                                                                    : "main_window_faulty_plugins")
                 .isEmpty());
    QVERIFY(settled);

    QCOMPARE(brindle::os::requestProgramClose(title.toStdString(), program.name().toStdString()),
             brindle::os::CloseRequest::Sent);
    const auto ended = brindle::os::waitForProcess(child.pid, 60s);
    QCOMPARE(ended.outcome, brindle::os::WaitOutcome::Exited);
    child.pid = -1;
    QVERIFY(WIFEXITED(ended.status));
    QCOMPARE(WEXITSTATUS(ended.status), 0);

    QCOMPARE(QSettings(dataFolder + "/windowDispState.ini", QSettings::IniFormat).childGroups(),
             QStringList({"DefaultWindowState", "ModifiedWindowState"}));
    const QString console = readText(root + "/tallowmere.out");
    // The library's banner reached the message log and, through it, the process log.
    QVERIFY2(console.contains("[MarloMainWindow::psWriteLog@"), qPrintable(console));
    if (logFileBlocked) return;
    QFile log(dataFolder + "/log.txt");
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray content = log.readAll();
    QVERIFY(content.startsWith("\xEF\xBB\xBF"));
    QVERIFY(content.contains("=== Brindlemar GenTL consumer library initialization ==="));
    for (const QString& line : named) QVERIFY2(content.contains(line.toUtf8()), qPrintable(line));
    for (const QString& line : discovered) QVERIFY2(content.contains(line.toUtf8()), qPrintable(line));
}

QTEST_MAIN(ProgramTest)
#include "program_test.moc"
