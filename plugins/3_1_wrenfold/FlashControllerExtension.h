// The flash controller page's plug-in: the tab "Flash controller" of the group "Special
// Functions", for cameras whose "LedFlashEnable" is available.
#pragma once

#include "plugin_base/PageExtension.h"

class FlashControllerExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.FlashControllerExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    FlashControllerExtension();
};
