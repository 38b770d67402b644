// The master/slave page's plug-in: the tab "Master/Slave" of the group "Special Functions".
#pragma once

#include "plugin_base/PageExtension.h"

class MasterSlaveExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.MasterSlaveExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    MasterSlaveExtension();
};
