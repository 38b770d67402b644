/*
 * Gathers the shell's calls to the user and the operating system as replaceable callables: the
 * file choosers, a warning box, opening a URL and running a program. builtIn() fills these slots
 * with working versions, and completed() takes a partly filled set and adds the built-in one
 * wherever a slot is empty. A caller can so replace one call and keep the rest.
 */
#include "shell/ShellServices.h"

#include <chrono>

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>

#include <brindle/os/process.h>

namespace brindle::shell {

ShellServices ShellServices::builtIn() {
    ShellServices s;
    s.saveFileName = [](QWidget* parent, const QString& caption, const QString& name, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, name, filter);
    };
    s.openFileName = [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    };
    s.warning = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };
    s.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    s.runAndWait = [](const QString& program) {
        const auto started = brindle::os::spawnProcess(program.toStdString());
        if (!started) return false;
        brindle::os::waitForProcess(started.pid, std::chrono::milliseconds(-1));
        // True says that the program was started; how it ended is not part of the answer.
        return true;
    };
    return s;
}

ShellServices ShellServices::completed(ShellServices services) {
    const ShellServices real = builtIn();
    if (!services.saveFileName) services.saveFileName = real.saveFileName;
    if (!services.openFileName) services.openFileName = real.openFileName;
    if (!services.warning) services.warning = real.warning;
    if (!services.openUrl) services.openUrl = real.openUrl;
    if (!services.runAndWait) services.runAndWait = real.runAndWait;
    return services;
}

}  // namespace brindle::shell
