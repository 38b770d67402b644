// What the flat-field tools show outside their own window: message boxes and file
// choosers. The built-in set opens Qt's dialogs; tests may answer them or swap them.
#pragma once

#include <functional>

#include <QMessageBox>
#include <QString>

class QWidget;

namespace brindle::flatfield {

struct FlatFieldServices {
    // A message box of that icon, title, text, buttons and default; the button pressed.
    std::function<QMessageBox::StandardButton(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                              const QString& text, QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton)>
        message;
    // QFileDialog::getOpenFileName / getSaveFileName (parent, caption, folder, filter); empty: cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>
        openFileName;
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)>
        saveFileName;

    static FlatFieldServices builtIn();
};

}  // namespace brindle::flatfield
