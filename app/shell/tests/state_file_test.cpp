// The window's state file on its own: single remembered values, the first start's
// arrangement kept once, the last close's arrangement given back, and files in its place
// that are not a state file.
#include <sys/stat.h>

#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <hostile/HostileFiles.h>
#include <qttest/QtTestSupport.h>

#include "shell/WindowState.h"

using brindle::shell::WindowState;
using brindle::testing::Hostile;

Q_DECLARE_METATYPE(Hostile)

class StateFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { brindle::qttest::failOnConnectWarnings(); }

    void rememberedValues() {
        QTemporaryDir folder;
        const WindowState state(folder.filePath("windowDispState.ini"));
        QCOMPARE(state.value("discoveryTimeoutMs", 77).toInt(), 77);
        state.remember("discoveryTimeoutMs", 1500);
        state.remember("openImageFolder", "/images");
        // Another reader of the same file, as the next start is.
        const WindowState next(folder.filePath("windowDispState.ini"));
        QCOMPARE(next.value("discoveryTimeoutMs", 77).toInt(), 1500);
        QCOMPARE(next.value("openImageFolder", QString()).toString(), QString("/images"));
        QCOMPARE(QSettings(state.path(), QSettings::IniFormat).childGroups(), QStringList({"Remembered"}));
    }

    // The first start's arrangement is kept once; a later first save changes nothing.
    void defaultArrangementKeptOnce() {
        QTemporaryDir folder;
        const WindowState state(folder.filePath("windowDispState.ini"));
        QMainWindow window;
        window.setGeometry(10, 20, 400, 300);
        state.saveDefault(window);
        const QByteArray first =
            QSettings(state.path(), QSettings::IniFormat).value("DefaultWindowState/geometry").toByteArray();
        window.setGeometry(30, 40, 500, 350);
        state.saveDefault(window);
        QCOMPARE(QSettings(state.path(), QSettings::IniFormat).value("DefaultWindowState/geometry").toByteArray(),
                 first);
        state.restoreDefault(window);
        QCOMPARE(window.size(), QSize(400, 300));
    }

    void lastCloseComesBack() {
        QTemporaryDir folder;
        const WindowState state(folder.filePath("windowDispState.ini"));
        QMainWindow window;
        // Nothing saved yet: nothing restored.
        QVERIFY(state.restoreModified(window).isEmpty());
        window.resize(420, 310);
        state.saveModified(window);
        QMainWindow next;
        next.resize(200, 100);
        QCOMPARE(state.restoreModified(next), window.saveState(0));
        QCOMPARE(next.size(), QSize(420, 310));
    }

    // A FIFO, a folder or a huge file in the state file's place: every reading and writing
    // call returns at once with nothing read, and the thing is left as it was.
    void hostileFileIsNeitherReadNorWrittenOver_data() {
        QTest::addColumn<Hostile>("kind");
        for (const Hostile kind : {Hostile::Fifo, Hostile::Folder, Hostile::Huge})
            QTest::newRow(brindle::testing::hostileName(kind)) << kind;
    }
    void hostileFileIsNeitherReadNorWrittenOver() {
        QFETCH(Hostile, kind);
        QTemporaryDir folder;
        const QString path = folder.filePath("windowDispState.ini");
        brindle::testing::makeHostile(kind, path.toStdString());
        struct stat before {};
        QCOMPARE(::stat(path.toLocal8Bit().constData(), &before), 0);
        const WindowState state(path);
        QMainWindow window;
        window.resize(333, 222);
        brindle::testing::runBounded(QTest::currentDataTag(), [&] {
            QCOMPARE(state.value("discoveryTimeoutMs", 77).toInt(), 77);
            state.remember("discoveryTimeoutMs", 1500);
            state.saveDefault(window);
            state.saveModified(window);
            QVERIFY(state.restoreModified(window).isEmpty());
            state.restoreDefault(window);
        });
        QCOMPARE(window.size(), QSize(333, 222));
        struct stat after {};
        QCOMPARE(::stat(path.toLocal8Bit().constData(), &after), 0);
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_size, before.st_size);
    }
};

QTEST_MAIN(StateFileTest)
#include "state_file_test.moc"
