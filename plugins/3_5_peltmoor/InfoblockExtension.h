// The info block page's plug-in: the tab "Infoblock" of the group "Special Functions".
#pragma once

#include "plugin_base/PageExtension.h"

class InfoblockExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.InfoblockExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    InfoblockExtension();
};
