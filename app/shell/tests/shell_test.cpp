// The main window over the real camera interface library (fixture: ShellTest.h). This source:
// the per-test set-up, the program's start (data folder, window conventions, folders) and main;
// the form in shell_form_test.cpp, views and window state in shell_views_test.cpp, the message
// and process logs in shell_log_test.cpp, the menu tools in shell_tools_test.cpp.
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <sys/stat.h>

#include <hostile/HostileFiles.h>
#include <qttest/ModalResponder.h>
#include <qttest/QtTestSupport.h>

#include "ShellTest.h"
#include "shell/Startup.h"

using shelltest::dataFile;
using shelltest::testApp;
using shelltest::TestApplication;
using shelltest::writeRegistry;

// QtTest calls this once before the first test, and init and cleanup around each one. The registry
// folder lasts for the whole run while the program folder is replaced for each test. If the check
// fails here, QtTest runs none of the tests.
void ShellTest::initTestCase() {
    brindle::qttest::failOnConnectWarnings();
    QVERIFY(m_registryFolder.isValid());
}

// The data folder is shared by the tests, so the two ini files are removed before each one; a
// level or arrangement stored by one test would otherwise be read by the next. The registry file
// starts with no value, and a test that needs one writes it again before it builds its window.
void ShellTest::init() {
    brindle::qttest::failOnConnectWarnings();
    m_programFolder = new QTemporaryDir;
    // The application object outlives the single test, so it has to be pointed at the new folder
    // each time; applicationFolders compares against this path.
    testApp()->programFolder = m_programFolder->path();
    writeRegistry(m_registryFolder.filePath("registry.reg"), std::nullopt);
    // A missing file is no error, as the result is not looked at. QFile::remove does not take a
    // folder away, so a test that puts one at such a path has to remove it itself.
    QFile::remove(dataFile("windowDispState.ini"));
    QFile::remove(dataFile("Brenn.ini"));
}

// Runs after a failed test too, so the program folder and what was put into it go in that case as
// well: QTemporaryDir deletes its folder when it is destroyed.
void ShellTest::cleanup() {
    delete m_programFolder;
    m_programFolder = nullptr;
}

// Each row changes the permissions of the data folder, starts a window on it and counts the boxes.
// The permissions are put back before the boxes are compared, so a failed comparison does not
// leave later tests with an unusable folder.
void ShellTest::unusableDataFolderIsToldOnce() {
    const QString folder = ConfigData::getDataFolderPath();
    const struct {
        const char* what;
        QFile::Permissions permissions;
        const char* reason;  // empty: the folder is usable
        bool rootIgnores;    // the permission stops no one running as root
    } cases[] = {
        {"private", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner, "", false},
        {"others can write", QFile::Permissions(0x7777), "other users can write into it", false},
        {"read only", QFile::ReadOwner | QFile::ExeOwner, "it cannot be written", true},
    };
    for (const auto& c : cases) {
        // Root writes into a folder whatever its mode says, so the read-only row could bring no
        // box. The row that lets others write is judged by the mode itself and runs for root too.
        if (c.rootIgnores && ::geteuid() == 0) continue;
        QVERIFY(QFile::setPermissions(folder, c.permissions));
        brindle::qttest::ModalResponder responder;
        {
            MarloMainWindow window;
            // With a usable folder there is no box to wait for, so pending events are served once
            // to let a queued one appear; the other rows wait until the box has come.
            if (*c.reason == '\0') {
                QTest::qWait(0);
                QCoreApplication::processEvents();
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(responder.count(), 1, 10000);
            }
            // A setting changed afterwards is refused without another box.
            ConfigData config;
            // Inverting the current value makes this a real change whatever is stored.
            config.setLsbEnabled(!config.getLsbEnabled());
            QCoreApplication::processEvents();
        }
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // Compared after the window is gone, so a box raised while it closes would be counted as
        // well.
        QCOMPARE(responder.count(), *c.reason == '\0' ? 0 : 1);
        if (*c.reason == '\0') continue;
        QCOMPARE(responder.seen().front().title, QString("Settings are not saved"));
        const QString text = responder.seen().front().text;
        QVERIFY2(text.contains(folder) && text.contains(c.reason), qPrintable(text));
    }
}

// "Brenn.ini" as a FIFO, a folder or a huge file: the window opens at once with the defaults,
// says once which file and why, and leaves the thing as it was.
void ShellTest::unreadableSettingsFileIsToldAndKept() {
    using brindle::testing::Hostile;
    const QString path = dataFile("Brenn.ini");
    const struct {
        Hostile kind;
        const char* reason;
    } cases[] = {
        {Hostile::Fifo, "not a regular file (a FIFO)"},
        {Hostile::Folder, "not a regular file (a folder)"},
        {Hostile::Huge, "larger than"},
    };
    for (const auto& c : cases) {
        const char* row = brindle::testing::hostileName(c.kind);
        brindle::testing::makeHostile(c.kind, path.toStdString());
        // This state is the reference for the end of the row. st_mode holds the kind of file as
        // well as its permissions, so an equal mode and size show that the thing was neither
        // replaced by an ordinary settings file nor cut short.
        struct stat before {};
        QCOMPARE(::stat(path.toLocal8Bit().constData(), &before), 0);
        // Lives outside the bounded call, so the boxes can still be read once the window is gone.
        brindle::qttest::ModalResponder responder;
        // A plain open of a FIFO for reading blocks until a writer comes, so a window that did
        // this would hang; its whole life therefore runs inside the bounded call.
        brindle::testing::runBounded(row, [&] {
            MarloMainWindow window;
            QTRY_COMPARE_WITH_TIMEOUT(responder.count(), 1, 10000);
            ConfigData config;
            config.setLsbEnabled(!config.getLsbEnabled());
            QCoreApplication::processEvents();
        });
        QCOMPARE(responder.count(), 1);
        QCOMPARE(responder.seen().front().title, QString("Settings are not saved"));
        const QString text = responder.seen().front().text;
        QVERIFY2(text.contains(path) && text.contains(c.reason), qPrintable(QString(row) + ": " + text));
        struct stat after {};
        QCOMPARE(::stat(path.toLocal8Bit().constData(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_size, before.st_size);
        std::error_code ec;
        // remove_all also takes a folder, and the overload with an error code does not throw. The
        // path has to be free for the next row and for later tests.
        std::filesystem::remove_all(path.toStdString(), ec);
    }
}

namespace {

// Equal sizes count as fitting. One side that is too long is enough to fail.
bool fits(const QSize& size, const QSize& room) {
    return size.width() <= room.width() && size.height() <= room.height();
}

}  // namespace

// Every window carries the program's icon; a box is wide enough for its whole title.
void ShellTest::windowConventions() {
    // The test owns the returned filter and deletes it at the end.
    QObject* filter = brindle::shell::applyWindowConventions(*qApp);
    QDialog dialog;
    QVERIFY(!dialog.windowIcon().isNull());
    // QIcon has no comparison of its own, so both icons are drawn at the same size and their
    // images compared. The dialog sets no icon itself and shows the one of the application.
    QCOMPARE(dialog.windowIcon().pixmap(32, 32).toImage(),
             QIcon(QString::fromUtf8(brindle::shell::kWindowIcon)).pixmap(32, 32).toImage());
    const struct {
        const char* title;
        const char* text;
    } cases[] = {
        {"Lookup table has not been checked.", "Please check which LUT you want to update"},
        {"Unsupported pixel format enabled in camera", "short"},
        {"OK", "A text much longer than its title, which sets the width of the box by itself alone."},
    };
    for (const auto& c : cases) {
        QMessageBox box(QMessageBox::Information, c.title, c.text, QMessageBox::Ok);
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        font.setBold(true);
        // The least width is measured with the bold title font: a title of 300 pixels asks for a
        // box of at least 460. It is a lower bound, so a long text may make the box wider.
        const int needed = QFontMetrics(font).horizontalAdvance(QString(c.title)) + 160;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTRY_VERIFY2(box.width() >= needed, c.title);
        box.close();
    }
    // A window drawn larger than the screen fits it, as far as its smallest size allows, on it.
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    // On a free area of 1920 by 1040 the first window is drawn at 2620 by 1340 and must come down
    // to 1920 by 1040. The second may not go below its minimum width of 1940 and gives way in
    // height alone. The third fits already and keeps its size.
    const struct {
        QSize drawn, minimum, expected;
    } windows[] = {
        {room.size() + QSize(700, 300), QSize(100, 100), room.size()},
        {room.size() + QSize(700, 300), QSize(room.width() + 20, 100), QSize(room.width() + 20, room.height())},
        {QSize(300, 200), QSize(100, 100), QSize(300, 200)},
    };
    for (const auto& w : windows) {
        QDialog big;
        big.setMinimumSize(w.minimum);
        big.resize(w.drawn);
        // Starts 200 pixels left of the area, so even the small window has to be moved.
        big.move(room.left() - 200, room.top() + 50);
        big.show();
        QVERIFY(QTest::qWaitForWindowExposed(&big));
        QCOMPARE(big.size(), w.expected);
        // A window wider than the area cannot lie between both its edges, so the second row is
        // checked for its size alone.
        if (fits(w.expected, room.size())) {
            QVERIFY(big.x() >= room.left() && big.y() >= room.top());
            // The edges are sums because QRect::right() is one less than x() + width().
            QVERIFY(big.x() + big.width() <= room.x() + room.width());
            QVERIFY(big.y() + big.height() <= room.y() + room.height());
        }
    }
    // The filter and the icon belong to the whole application and would act on the windows of
    // later tests.
    delete filter;
    QApplication::setWindowIcon(QIcon());
}

// The first two paths must follow the folder that init handed to the application, the third the
// one ConfigData reports.
void ShellTest::applicationFolders() {
    ApplicationInterface* app = MarloApplication::instance();
    QVERIFY(app != nullptr);
    QCOMPARE(app->applicationDirPath(), m_programFolder->path());
    QCOMPARE(app->pluginsPath(), m_programFolder->path() + QDir::separator() + "plugins");
    QCOMPARE(app->dataPath(), ConfigData::getDataFolderPath());
}

// The names are set before the application object exists, so its constructor can already use them.
// The test object is declared after the application and is therefore destroyed before it.
int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(brindle::shell::kOrganizationName);
    QCoreApplication::setApplicationName(brindle::shell::kApplicationName);
    TestApplication app(argc, argv);
    brindle::shell::registerResources();
    ShellTest test;
    return QTest::qExec(&test, argc, argv);
}
