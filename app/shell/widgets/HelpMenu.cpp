/*
 * Connects the Help menu's actions to the about box, the documentation link and the help window,
 * each opened inside MessageLog::guarded.
 */
#include "shell/HelpMenu.h"

#include <utility>

#include <QAction>
#include <QUrl>

#include <brindle/log/log.h>
#include <dialogs/Info.h>
#include <dialogs/help.h>

#include "shell/MessageLog.h"
#include "shell/ObjectNames.h"

namespace brindle::shell {

HelpMenu::HelpMenu(QWidget* window, Actions actions, MessageLog& log, ShellServices services, QString version)
    : m_window(window),
      m_log(log),
      m_services(ShellServices::completed(std::move(services))),
      m_version(std::move(version)) {
    connect(actions.about, &QAction::triggered, this, &HelpMenu::showAbout);
    connect(actions.documentation, &QAction::triggered, this, &HelpMenu::openDocumentation);
}

void HelpMenu::showAbout() {
    m_log.guarded("HelpMenu::showAbout", [this] {
        // The dialog can live on the stack because exec() returns only after it is closed.
        Info about(m_window, m_version);
        about.exec();
    });
}

bool HelpMenu::openDocumentation() {
    // Stays false unless openUrl() reports success, so a body that ends early also counts as not
    // opened.
    bool opened = false;
    m_log.guarded("MarloMainWindow::openBrindlemarDocs", [&] {
        const QUrl url(QString::fromUtf8(kDocumentationUrl), QUrl::TolerantMode);
        opened = m_services.openUrl(url);
        if (!opened)
            BLOG_ERROR_TAG("MarloMainWindow::openBrindlemarDocs")
                << "Cannot open the link: " << url.toString().toStdString();
    });
    return opened;
}

void HelpMenu::showHelp() {
    m_log.guarded("HelpMenu::showHelp", [] {
        // Having no parent, it is a top-level window of its own, and the main window does not
        // delete it.
        auto* window = new help(nullptr);
        // Nobody keeps it: it goes when the user closes it.
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
    });
}

}  // namespace brindle::shell
