// The shell's ways out to the desktop, replaced by tests: file choosers, message boxes,
// the web browser and starting the adapter wizard. Every part of the shell, the update
// dialogs included, reaches the desktop through one of these.
#pragma once

#include <functional>

#include <QMessageBox>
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
    // A modal message box: QMessageBox::warning, information, critical or question by `icon`,
    // a plain QMessageBox for NoIcon. Returns the button chosen.
    std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                              const QString& text, QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)>
        messageBox;
    // A box its owner built for what the boxes above lack (informative text, window flags) and
    // may close itself before anyone answers: QMessageBox::exec. Returns the button chosen.
    std::function<QMessageBox::StandardButton(QMessageBox& box)> runBox;
    // QDesktopServices::openUrl.
    std::function<bool(const QUrl& url)> openUrl;
    // Runs a program without a shell and waits until it ends; false when it could not start.
    std::function<bool(const QString& program)> runAndWait;

    // The boxes through messageBox, with the buttons QMessageBox's functions give by default.
    void warning(QWidget* parent, const QString& title, const QString& text,
                 QMessageBox::StandardButtons buttons = QMessageBox::Ok) const;
    void information(QWidget* parent, const QString& title, const QString& text,
                     QMessageBox::StandardButtons buttons = QMessageBox::Ok) const;
    void critical(QWidget* parent, const QString& title, const QString& text) const;
    QMessageBox::StandardButton question(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No),
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) const;
    // A box without icon or parent, OK only.
    void plainMessage(const QString& title, const QString& text) const;

    // The real dialogs, browser and process start.
    static ShellServices builtIn();
    // `services` with every way left unset taken from builtIn(): a test replaces only what it
    // watches, and no call finds an empty function.
    static ShellServices completed(ShellServices services);
};

}  // namespace brindle::shell
