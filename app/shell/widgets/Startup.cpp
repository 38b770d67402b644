#include "shell/Startup.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

#include <brindle/log/log.h>

#include "shell/MarloApplication.h"
#include "shell/MarloMainWindow.h"
#include "shell/ObjectNames.h"

static void registerShellResources() { Q_INIT_RESOURCE(shell); }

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
    const char* tag = context.function != nullptr ? context.function : "Qt";
    brindle::log::defaultLogger().write(severity, brindle::log::functionTag(tag), context.line, message.toStdString());
}

}  // namespace

void registerResources() { registerShellResources(); }

namespace {

// What the program's windows share on the screen they show on:
// - a window larger than the screen (a form drawn for a wide monitor) is made to fit, as
//   far as its smallest size allows, and kept on the screen;
// - a window manager draws a box's title in its own font beside its buttons, while Qt sizes
//   the box for a smaller title bar, so a long title lost its middle: boxes are widened once
//   they have sized themselves (their show handler fixes the size).
class WindowFitter : public QObject {
public:
    using QObject::QObject;

    static int neededWidth(const QMessageBox& box) {
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        font.setBold(true);
        // Title bar buttons, icon and margins of common window managers.
        constexpr int kDecoration = 160;
        return QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kDecoration;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return QObject::eventFilter(watched, event);
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow() || widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip)
            return QObject::eventFilter(watched, event);
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            QMetaObject::invokeMethod(
                box, [box] { widen(*box); }, Qt::QueuedConnection);
        } else {
            fit(*widget);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static QRect room(const QWidget& widget) {
        const QScreen* screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect();
    }

    static void fit(QWidget& window) {
        const QRect area = room(window);
        if (area.isEmpty() || (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
        const QSize size = window.size().boundedTo(area.size()).expandedTo(window.minimumSize());
        if (size != window.size()) window.resize(size);
        QRect placed(window.pos(), size);
        if (placed.right() > area.right()) placed.moveRight(area.right());
        if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
        if (placed.left() < area.left()) placed.moveLeft(area.left());
        if (placed.top() < area.top()) placed.moveTop(area.top());
        if (placed.topLeft() != window.pos()) window.move(placed.topLeft());
    }

    static void widen(QMessageBox& box) {
        int wanted = neededWidth(box);
        if (const QRect area = room(box); !area.isEmpty()) wanted = std::min(wanted, area.width() - 40);
        if (box.width() >= wanted) return;
        box.setFixedWidth(wanted);
        fit(box);
    }
};

}  // namespace

QObject* applyWindowConventions(QApplication& application) {
    application.setWindowIcon(QIcon(QString::fromUtf8(kWindowIcon)));
    auto* fitter = new WindowFitter(&application);
    application.installEventFilter(fitter);
    return fitter;
}

Desktop::Desktop(int& argc, char** argv) {
    QCoreApplication::setOrganizationName(kOrganizationName);
    QCoreApplication::setOrganizationDomain(kOrganizationDomain);
    QCoreApplication::setApplicationName(kApplicationName);
    m_application = std::make_unique<MarloApplication>(argc, argv);
    qInstallMessageHandler(routeQtMessage);
    QApplication::setStyle(kStyleName);
    registerResources();
    applyWindowConventions(*m_application);
    m_window = std::make_unique<MarloMainWindow>();
    QObject::connect(m_window.get(), &MarloMainWindow::exitApplication, m_application.get(), &QCoreApplication::quit);
}

Desktop::~Desktop() {
    m_window.reset();
    qInstallMessageHandler(nullptr);
    m_application.reset();
}

int Desktop::run() {
    m_window->screenPlugins(QCoreApplication::applicationDirPath() + QStringLiteral("/tallowmere-plugincheck"));
    m_window->show();
    return QApplication::exec();
}

std::unique_ptr<Desktop> buildApplication(int& argc, char** argv) { return std::make_unique<Desktop>(argc, argv); }

}  // namespace brindle::shell
