/*
 * Fills the frame from its generated form, which the window object owns.
 */
#include "dialogs/DeveloperWindow.h"

#include "ui_DeveloperWindow.h"

DeveloperWindow::DeveloperWindow(QWidget* parent) : QFrame(parent), m_ui(std::make_unique<Ui::DeveloperWindow>()) {
    m_ui->setupUi(this);
}

DeveloperWindow::~DeveloperWindow() = default;
