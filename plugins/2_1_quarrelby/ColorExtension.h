// The colour page's plug-in: the tab "Color" of the group "Pixel processing".
#pragma once

#include "plugin_base/PageExtension.h"

class ColorExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.ColorExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    ColorExtension();
};
