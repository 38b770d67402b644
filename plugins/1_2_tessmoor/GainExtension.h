// The root object of 1_2_tessmoor: adds the gain page to "Camera Image Calibration".
#pragma once

#include "plugin_base/PageExtension.h"

class GainExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.GainExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    GainExtension();
};
