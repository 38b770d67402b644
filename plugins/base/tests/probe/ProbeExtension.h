// A page plug-in of the family for the contract tests.
#pragma once

#include "plugin_base/PageExtension.h"

class ProbeExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.ProbeExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    ProbeExtension();
};
