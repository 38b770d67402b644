// The application object: Qt's application, the user settings and, on first
// construction, the process log (log.txt in the data folder and the console).
#pragma once

#include <QApplication>
#include <QSettings>
#include <QString>

#include "shell/ApplicationInterface.h"

class MarloApplication : public QApplication, public ApplicationInterface {
    Q_OBJECT

public:
    // The organisation and application names must be set before, for the settings.
    MarloApplication(int& argc, char** argv);
    ~MarloApplication() override;

    QSettings& settings() override;
    QString applicationDirPath() const override;
    QString dataPath() const override;
    QString pluginsPath() const override;

    // The application object as ApplicationInterface; null when it is another kind.
    static ApplicationInterface* instance();

private:
    QSettings m_settings;
};
