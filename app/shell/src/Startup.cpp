/*
 * Brings the desktop application up, runs its event loop and takes it down. buildApplication()
 * hands out a Desktop, whose constructor makes the application object, message routing, style and
 * resources before the window that relies on them. run() then shows the window and blocks until
 * its exitApplication signal, or another quit, ends the loop.
 */
#include "shell/Startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStyle>

#include <brindle/log/log.h>

#include "shell/MarloApplication.h"
#include "shell/MarloMainWindow.h"
#include "shell/ObjectNames.h"

// Q_INIT_RESOURCE declares a function, so it has to be expanded outside any namespace, or the link
// fails.
static void registerShellResources() {
    Q_INIT_RESOURCE(shell);
}

namespace brindle::shell {
namespace {

// Qt's own warnings go to the process log like every other record.
void routeQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    using brindle::log::Severity;
    Severity severity = Severity::debug;
    switch (type) {
        case QtDebugMsg: severity = Severity::debug; break;
        case QtInfoMsg: severity = Severity::info; break;
        case QtWarningMsg: severity = Severity::warning; break;
        case QtCriticalMsg: severity = Severity::error; break;
        case QtFatalMsg: severity = Severity::fatal; break;
    }
    // Qt leaves the function null when a build carries no message context.
    const char* tag = context.function != nullptr ? context.function : "Qt";
    brindle::log::defaultLogger().write(severity, brindle::log::functionTag(tag), context.line,
                                        message.toStdString());
}

}  // namespace

void registerResources() {
    registerShellResources();
}

Desktop::Desktop(int& argc, char** argv) {
    QCoreApplication::setOrganizationName(kOrganizationName);
    QCoreApplication::setOrganizationDomain(kOrganizationDomain);
    QCoreApplication::setApplicationName(kApplicationName);
    m_application = std::make_unique<MarloApplication>(argc, argv);
    qInstallMessageHandler(routeQtMessage);
    QApplication::setStyle(kStyleName);
    registerResources();
    m_window = std::make_unique<MarloMainWindow>();
    QObject::connect(m_window.get(), &MarloMainWindow::exitApplication, m_application.get(),
                     &QCoreApplication::quit);
}

Desktop::~Desktop() {
    // Widgets must be gone before the application object. The handler is removed between the two,
    // so messages from the application's own teardown take Qt's default output.
    m_window.reset();
    qInstallMessageHandler(nullptr);
    m_application.reset();
}

int Desktop::run() {
    m_window->screenPlugins(QCoreApplication::applicationDirPath() + QStringLiteral("/tallowmere-plugincheck"));
    m_window->show();
    return QApplication::exec();
}

std::unique_ptr<Desktop> buildApplication(int& argc, char** argv) {
    return std::make_unique<Desktop>(argc, argv);
}

}  // namespace brindle::shell
