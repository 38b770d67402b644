/*
 * Supplies the wizard's real services: the built-in system context and a message box that blocks
 * until closed.
 */
#include "Services.h"

#include <QMessageBox>

namespace ivelton {

void showCriticalBox(const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

WizardServices WizardServices::builtIn() { return {SystemContext::builtIn(), &showCriticalBox}; }

}  // namespace ivelton
