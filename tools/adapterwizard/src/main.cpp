/*
 * Starts the wizard; the QApplication has to exist before any window, and exec returns when the
 * event loop ends.
 */
#include "Ivelton.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ivelton"));
    QApplication::setApplicationVersion(QStringLiteral("3.2.0"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/ivelton.png")));
    ivelton::Ivelton wizard(nullptr);
    wizard.show();
    return app.exec();
}
