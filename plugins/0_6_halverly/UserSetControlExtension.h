// Root object of 0_6_halverly: adds the user set page to "Acquisition Control".
#pragma once

#include "plugin_base/PageExtension.h"

class UserSetControlExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.UserSetControlExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    UserSetControlExtension();
};
