#pragma once
// What the wizard takes from outside: the system context of the search and a
// way to show a critical message (a modal box unless a test replaces it).
#include "AdapterSearch.h"

#include <QString>

#include <functional>

namespace ivelton {

using CriticalMessage = std::function<void(const QString& title, const QString& text)>;

struct WizardServices {
    SystemContext system;
    CriticalMessage critical;

    static WizardServices builtIn();
};

// A modal box without parent, critical icon, only an OK button.
void showCriticalBox(const QString& title, const QString& text);

}  // namespace ivelton
