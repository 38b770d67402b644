// What a desktop adds to the test's bare X server: a window manager that maps, stacks and
// focuses the program's windows (and honours a modal box's hold on its window), and a
// person's input sent through the X server's test extension, so that a click or a key reaches
// the program only where it would reach it for a user.
#pragma once

#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "X11Screen.h"
#include "netns.h"

namespace shelltest {

inline QString displayName() { return qEnvironmentVariable("DISPLAY"); }

// openbox on the test's own server for the life of the object, stopped by its process id. As on
// a desktop it runs before the program connects to the server (Qt takes in what the window
// manager supports when it connects), so it is made before the application.
class WindowManager {
public:
    explicit WindowManager(const std::filesystem::path& log) : m_hold(displayName()) {
        if (!m_hold.isOpen()) {
            m_problem = QStringLiteral("no X display to manage at \"") + displayName() + QStringLiteral("\"");
            return;
        }
        if (shelltest::windowManagerRuns(displayName())) {
            m_problem = QStringLiteral("another window manager already runs on ") + displayName();
            return;
        }
        // The system's own configuration: nothing of the user's is read.
        m_child = std::make_unique<gevtest::Child>(
            std::vector<std::string>{"openbox", "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"},
            log.string());
        const bool up =
            gevtest::waitFor([this] { return !m_child->alive() || shelltest::windowManagerRuns(displayName()); },
                             std::chrono::seconds(30));
        if (!up || !m_child->alive()) {
            QFile said(QString::fromStdString(log.string()));
            m_problem = QStringLiteral("openbox did not start (scripts/setup.sh installs it): ") +
                        (said.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(said.readAll()) : QString());
        }
    }
    ~WindowManager() {
        if (m_child) m_child->stop();
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Empty while the window manager runs.
    QString problem() const {
        if (m_problem.isEmpty() && !m_child->alive()) return QStringLiteral("openbox ended");
        return m_problem;
    }

private:
    DisplayConnection m_hold;
    std::unique_ptr<gevtest::Child> m_child;
    QString m_problem;
};

// One xdotool command (XTEST input), bounded: false when it failed or hung.
inline bool xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted(10000)) return false;
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return false;
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// A left click at a point of the screen, as the pointer would make it.
inline bool realClick(QPoint global) {
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                    QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

// Keys pressed on the keyboard (xdotool's names, e.g. "ctrl+g", "Escape"): they go to the window
// that has the focus.
inline bool realKey(const QString& keys) { return xdotool({QStringLiteral("key"), keys}); }

}  // namespace shelltest
