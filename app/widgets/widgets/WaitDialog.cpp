/*
 * Builds the frameless busy dialog from its form and makes it modal to its window.
 */
#include "widgets/WaitDialog.h"

#include "ui_WaitDialog.h"

WaitDialog::WaitDialog(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::WaitDialog>()) {
    m_ui->setupUi(this);
    setModal(true);
    setWindowModality(Qt::WindowModal);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

// Defined here because deleting m_ui needs the complete type from ui_WaitDialog.h.
WaitDialog::~WaitDialog() = default;

QLabel* WaitDialog::message() const { return m_ui->message; }
