/*
 * Hands the typed password to its caller once: the field is wiped as it is read and again each
 * time the dialog is shown, so no entry carries over to the next use.
 */
#include "dialogs/PasswordDialog.h"

#include "ui_PasswordDialog.h"

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::PasswordDialog>()) {
    m_ui->setupUi(this);
    connectActions();
}

PasswordDialog::~PasswordDialog() = default;

QString PasswordDialog::getPassword() {
    // Copied before the field is cleared; a second call without new input returns an empty string.
    const QString password = m_ui->maintenancePW_lineEdit->text();
    m_ui->maintenancePW_lineEdit->clear();
    return password;
}

void PasswordDialog::showEvent(QShowEvent* event) {
    m_ui->maintenancePW_lineEdit->clear();
    QDialog::showEvent(event);
}

void PasswordDialog::on_buttonBox_accepted() {}

void PasswordDialog::connectActions() {
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &PasswordDialog::on_buttonBox_accepted);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}
