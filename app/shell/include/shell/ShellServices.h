// The main window's ways out to the desktop, replaced by tests: file choosers, the web
// browser and starting the adapter wizard.
#pragma once

#include <functional>

#include <QString>
#include <QUrl>

class QWidget;

namespace brindle::shell {

struct ShellServices {
    // QFileDialog::getSaveFileName(parent, caption, proposed name, filter); empty: cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& name, const QString& filter)>
        saveFileName;
    // QDesktopServices::openUrl.
    std::function<bool(const QUrl& url)> openUrl;
    // Runs a program without a shell and waits until it ends; false when it could not start.
    std::function<bool(const QString& program)> runAndWait;

    // The real dialogs, browser and process start.
    static ShellServices builtIn();
};

}  // namespace brindle::shell
