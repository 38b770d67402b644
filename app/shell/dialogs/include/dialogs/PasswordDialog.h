// The prompt for the maintenance-mode password (a hexadecimal number after "0x").
//
// The main window keeps one for its lifetime, so the dialog forgets what was typed:
// the field is emptied when the password is taken and whenever the dialog is shown.
#pragma once

#include <memory>

#include <QDialog>
#include <QString>

namespace Ui {
class PasswordDialog;
}

class PasswordDialog : public QDialog {
    Q_OBJECT

public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    ~PasswordDialog() override;

    // The text as typed; the field is cleared.
    QString getPassword();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void connectActions();
    // The OK button's own step before the dialog closes: none. Connected by pointer: a plain
    // member, which the form's connection by name cannot reach.
    void on_buttonBox_accepted();

    std::unique_ptr<Ui::PasswordDialog> m_ui;
};
