// A data folder whose log.txt cannot be opened (a folder stands in its place): the
// application still starts, and its message log says once where the records went.
#include <QDir>
#include <QTest>
#include <QTextEdit>

#include <qttest/QtTestSupport.h>

#include "model/qt/ConfigData.h"
#include "shell/MarloApplication.h"
#include "shell/MarloMainWindow.h"
#include "shell/ObjectNames.h"
#include "shell/Startup.h"

class NoLogFileTest : public QObject {
    Q_OBJECT

private slots:
    void messageLogSaysSoOnce() {
        brindle::qttest::failOnConnectWarnings();
        const QString path = ConfigData::getDataFolderPath() + "/log.txt";
        for (int window = 0; window < 2; ++window) {
            MarloMainWindow main;
            const QStringList lines =
                brindle::qttest::child<QTextEdit>(&main, "messageLogEdit")->toPlainText().split('\n');
            const QStringList warnings = lines.filter("[WARNING]: The log file " + path + " cannot be opened");
            QCOMPARE(warnings.size(), 1);
            QVERIFY(warnings.front().endsWith("log records go to the console only."));
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(brindle::shell::kOrganizationName);
    QCoreApplication::setApplicationName(brindle::shell::kApplicationName);
    // Before the application object sets up the process log.
    if (!QDir(ConfigData::getDataFolderPath()).mkpath("log.txt")) return 2;
    MarloApplication app(argc, argv);
    brindle::shell::registerResources();
    NoLogFileTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "nolog_test.moc"
