// The intensity page's plug-in: the tab "Intensity" of the group "Pixel processing".
#pragma once

#include "plugin_base/PageExtension.h"

class IntensityExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.IntensityExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    IntensityExtension();
};
