// What the main window and the plug-in hosts ask of the application object: its
// settings and its folders.
#pragma once

#include <QString>

class QSettings;

class ApplicationInterface {
public:
    virtual ~ApplicationInterface() = default;
    virtual QSettings& settings() = 0;
    // The folder of the program file.
    virtual QString applicationDirPath() const = 0;
    // The per-user data folder (ConfigData::getDataFolderPath).
    virtual QString dataPath() const = 0;
    // applicationDirPath() + separator + "plugins": an override of the program folder moves it too.
    virtual QString pluginsPath() const = 0;
};
