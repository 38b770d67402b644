/*
 * Supplies the dialog's default services: a message box and two file choosers, held as replaceable
 * callables so that the dialog code need not call the Qt dialogs directly. Each one blocks until
 * the user answers and returns that answer; a cancelled chooser returns an empty name.
 */
#include "flatfield/FlatFieldServices.h"

#include <QFileDialog>

namespace brindle::flatfield {

FlatFieldServices FlatFieldServices::builtIn() {
    FlatFieldServices services;
    services.message = [](QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                          QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
        QMessageBox box(icon, title, text, buttons, parent);
        // NoButton means the caller has no preference, so QMessageBox picks its default button
        // itself.
        if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
        return static_cast<QMessageBox::StandardButton>(box.exec());
    };
    // Qt's own chooser on every platform, so that it behaves (and answers) the same everywhere.
    services.openFileName = [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter, nullptr, QFileDialog::DontUseNativeDialog);
    };
    services.saveFileName = [](QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
        return QFileDialog::getSaveFileName(parent, caption, folder, filter, nullptr, QFileDialog::DontUseNativeDialog);
    };
    return services;
}

}  // namespace brindle::flatfield
