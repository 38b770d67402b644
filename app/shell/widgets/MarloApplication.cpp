/*
 * The application object: it starts the process log in the data folder when constructed and
 * answers for settings and folders.
 */
#include "shell/MarloApplication.h"

#include <QDir>

#include "model/qt/ConfigData.h"
#include "shell/ProcessLog.h"

MarloApplication::MarloApplication(int& argc, char** argv) : QApplication(argc, argv) {
    brindle::shell::setupProcessLog(ConfigData::getDataFolderPath());
}

MarloApplication::~MarloApplication() = default;

QSettings& MarloApplication::settings() { return m_settings; }

// The class name is needed: unqualified, the call would find this method again and never end.
QString MarloApplication::applicationDirPath() const { return QCoreApplication::applicationDirPath(); }

QString MarloApplication::dataPath() const { return ConfigData::getDataFolderPath(); }

QString MarloApplication::pluginsPath() const {
    return applicationDirPath() + QDir::separator() + QStringLiteral("plugins");
}

ApplicationInterface* MarloApplication::instance() {
    // Gives null when the running application is of a class without this interface, so callers
    // must test it.
    return dynamic_cast<ApplicationInterface*>(QCoreApplication::instance());
}
