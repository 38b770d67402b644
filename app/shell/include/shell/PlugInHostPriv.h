// The last step of the host chain before the host itself: what only the application
// calls. Plug-ins never see it; it keeps the slot after the published ones.
#pragma once

#include <QStringList>

#include "plugin_api/PlugInHostInterface2.h"

class PlugInHostPriv : public PlugInHostInterface2 {
public:
    ~PlugInHostPriv() override = default;
    // Loads every page plug-in of the program's plug-in folder for this host.
    virtual void LoadAllPlugins(const QStringList& blackList) = 0;
};
