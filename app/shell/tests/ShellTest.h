// The fixture of tallowmere_shell_test (shell_test.cpp and the shell_*_test.cpp beside it): the
// main window over the real camera interface library, the program folder a temporary folder per
// test (the application object's override), the data folder a temporary XDG_DATA_HOME.
#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTextEdit>

#include <brindle/log/log.h>
#include <brindle/os/registry.h>
#include <qttest/QtTestSupport.h>

#include "model/qt/ConfigData.h"
#include "shell/MarloApplication.h"
#include "shell/MarloMainWindow.h"
#include "shell/ObjectNames.h"

namespace shelltest {

class TestApplication : public MarloApplication {
public:
    using MarloApplication::MarloApplication;
    // Reached only through the application object; the static QCoreApplication function of the
    // same name still reports the real folder.
    QString applicationDirPath() const override { return programFolder; }
    QString programFolder;
};

// The cast is unchecked: the program must have created a TestApplication as its application
// object.
inline TestApplication* testApp() { return static_cast<TestApplication*>(QCoreApplication::instance()); }

inline QString dataFile(const QString& name) { return ConfigData::getDataFolderPath() + "/" + name; }

// An absent or unopenable file and an empty one look the same here: both give an empty array.
inline QByteArray readLogFile() {
    // Records the logger still holds would otherwise be missing from what is read.
    brindle::log::defaultLogger().flush();
    QFile file(dataFile("log.txt"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Takes what follows the last line break: "a\nb" gives "b", text without a break comes back whole,
// and text ending in a break gives an empty string.
inline QString lastPaneLine(MarloMainWindow& window) {
    const QString text = brindle::qttest::child<QTextEdit>(&window, "messageLogEdit")->toPlainText();
    return text.section('\n', -1);
}

// Removing the file first keeps values of an earlier call from surviving. With nullopt the
// variable names a file that does not exist, which differs from passing 0, where the value is
// present and holds 0.
inline void writeRegistry(const QString& file, const std::optional<std::uint32_t>& installed) {
    QFile::remove(file);
    qputenv(brindle::os::kRegistryFileEnv, file.toUtf8());
    if (installed)
        brindle::os::RegistryStore(file.toStdString())
            .writeDword(brindle::shell::kRealTimeKitKey, brindle::shell::kRealTimeKitValue, *installed);
}

}  // namespace shelltest

// Slots run in the order declared here, whichever source defines them.
class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // Qt Test runs this after each test function or data row, also when it failed, so it may meet
    // a half-finished state.
    void cleanup();

    void formActions_data();
    void formActions();
    void formMenusToolBarAndDocks();
    void userLevels();
    void userLevelResetsCurrentFeatureTree();
    void viewSynchronisation();
    void dockEntriesStartAsTheirDocks();
    void iveltonEntry_data();
    void iveltonEntry();
    void openIvelton();
    void libraryLogFromAnotherThread();
    void messageLogWithoutLogFile();
    void saveLogNaming_data();
    void saveLogNaming();
    void saveLogUnwritable();
    void unusableDataFolderIsToldOnce();
    void unreadableSettingsFileIsToldAndKept();
    void windowConventions();
    void slotExceptionIsCaught();
    void failingLibraryInitIsLogged();
    void logFileRollsOver();
    void unopenableLogFileKeepsConsole();
    void documentation();
    void aboutAndHelpWindows();
    void applicationFolders();
    void windowState();

private:
    // A pointer, so the folder can be exchanged between tests, while m_registryFolder lives as
    // long as the fixture.
    QTemporaryDir* m_programFolder = nullptr;
    QTemporaryDir m_registryFolder;
};
