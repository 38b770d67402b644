// The main window's ways out to the desktop, replaced by tests: file choosers, warning boxes,
// the web browser and starting the adapter wizard.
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
    // QFileDialog::getOpenFileName(parent, caption, folder, filter); empty: cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>
        openFileName;
    // QMessageBox::warning(parent, title, text) with an OK button.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warning;
    // QDesktopServices::openUrl.
    std::function<bool(const QUrl& url)> openUrl;
    // Runs a program without a shell and waits until it ends; false when it could not start.
    std::function<bool(const QString& program)> runAndWait;

    // The real dialogs, browser and process start.
    static ShellServices builtIn();
    // `services` with every way left unset taken from builtIn(): a test replaces only what it
    // watches, and no call finds an empty function.
    static ShellServices completed(ShellServices services);
};

}  // namespace brindle::shell
