// tallowmere-plugincheck: loads page plug-in files one by one for the program, which
// runs it before loading them itself (see shell/PluginScreening.h).
#include <cstdlib>

#include <QApplication>
#include <QStringList>

#include "shell/PluginScreening.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) return 2;
    arguments.removeFirst();
    const QString folder = arguments.takeFirst();
    const int code = brindle::shell::runPluginCheck(folder, arguments);
    // Plug-ins stay loaded; their destructors and the libraries' unloading are not run.
    std::_Exit(code);
}
