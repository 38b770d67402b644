/*
 * Gathers the file dialogs, message boxes, link opening and program launch that the shell uses
 * into replaceable callables. builtIn() sets them to the Qt and process calls, and completed()
 * fills in just the ones a caller left empty, so one can be swapped while the rest keep working.
 * The message helpers, from warning() to plainMessage(), all go through messageBox, which must
 * therefore be set before they are called.
 */
#include "shell/ShellServices.h"

#include <chrono>

#include <QDesktopServices>
#include <QFileDialog>

#include <brindle/os/process.h>

namespace brindle::shell {

namespace {

QMessageBox::StandardButton showBox(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    switch (icon) {
        case QMessageBox::Warning: return QMessageBox::warning(parent, title, text, buttons, defaultButton);
        case QMessageBox::Information: return QMessageBox::information(parent, title, text, buttons, defaultButton);
        case QMessageBox::Critical: return QMessageBox::critical(parent, title, text, buttons, defaultButton);
        case QMessageBox::Question: return QMessageBox::question(parent, title, text, buttons, defaultButton);
        default: break;
    }
    // NoIcon, as plainMessage() passes it, matches no case above and gets a box built by hand.
    QMessageBox box(icon, title, text, buttons, parent);
    // NoButton means the caller has no preference, so the choice of default is left to Qt.
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    // exec() returns an int; the cast holds because this box carries standard buttons only.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

void ShellServices::warning(QWidget* parent, const QString& title, const QString& text,
                            QMessageBox::StandardButtons buttons) const {
    messageBox(QMessageBox::Warning, parent, title, text, buttons, QMessageBox::NoButton);
}

void ShellServices::information(QWidget* parent, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons) const {
    messageBox(QMessageBox::Information, parent, title, text, buttons, QMessageBox::NoButton);
}

void ShellServices::critical(QWidget* parent, const QString& title, const QString& text) const {
    messageBox(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

QMessageBox::StandardButton ShellServices::question(QWidget* parent, const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton) const {
    return messageBox(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

void ShellServices::plainMessage(const QString& title, const QString& text) const {
    messageBox(QMessageBox::NoIcon, nullptr, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

ShellServices ShellServices::builtIn() {
    ShellServices s;
    s.saveFileName = [](QWidget* parent, const QString& caption, const QString& name, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, name, filter);
    };
    s.openFileName = [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    };
    s.messageBox = &showBox;
    // The caller builds the box, so the result is a real StandardButton only if the box has
    // standard buttons; for custom ones Qt returns an opaque value.
    s.runBox = [](QMessageBox& box) { return static_cast<QMessageBox::StandardButton>(box.exec()); };
    s.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.runAndWait = [](const QString& program) {
        const auto started = brindle::os::spawnProcess(program.toStdString());
        if (!started) return false;
        // Waits without a time limit. The outcome of the wait is dropped: true says that the
        // program started, not that it succeeded.
        brindle::os::waitForProcess(started.pid, std::chrono::milliseconds(-1));
        return true;
    };
    return s;
}

// Works on its own copy, so the caller's object stays as it was. SystemReport and ToolLaunchers
// pass their services through here once, in the constructor, and can then call them without
// testing for empty ones.
ShellServices ShellServices::completed(ShellServices services) {
    const ShellServices real = builtIn();
    if (!services.saveFileName) services.saveFileName = real.saveFileName;
    if (!services.openFileName) services.openFileName = real.openFileName;
    if (!services.messageBox) services.messageBox = real.messageBox;
    if (!services.runBox) services.runBox = real.runBox;
    if (!services.openUrl) services.openUrl = real.openUrl;
    if (!services.runAndWait) services.runAndWait = real.runAndWait;
    return services;
}

}  // namespace brindle::shell
