// The window's state file on its own: single remembered values, the first start's
// arrangement kept once, and the last close's arrangement given back.
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <qttest/QtTestSupport.h>

#include "shell/WindowState.h"

using brindle::shell::WindowState;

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
};

QTEST_MAIN(StateFileTest)
#include "state_file_test.moc"
