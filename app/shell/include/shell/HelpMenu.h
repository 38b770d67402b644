// The Help menu's windows: the About box, the online documentation (F1) and the help
// window, which nobody keeps (it goes when closed).
#pragma once

#include <QObject>
#include <QString>

#include "shell/ShellServices.h"

class QAction;
class QWidget;

namespace brindle::shell {

class MessageLog;

class HelpMenu : public QObject {
    Q_OBJECT

public:
    struct Actions {
        QAction* about;
        QAction* documentation;
    };

    HelpMenu(QWidget* window, Actions actions, MessageLog& log, ShellServices services, QString version);

    void showAbout();
    // False when the browser could not be asked (logged).
    bool openDocumentation();
    void showHelp();

private:
    QWidget* m_window;
    MessageLog& m_log;
    ShellServices m_services;
    QString m_version;
};

}  // namespace brindle::shell
