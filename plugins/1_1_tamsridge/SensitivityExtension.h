// The root object of 1_1_tamsridge: adds the sensitivity page to "Camera Image Calibration"
// when the camera reports a usable sensitivity range.
#pragma once

#include "plugin_base/PageExtension.h"

class SensitivityExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.SensitivityExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    SensitivityExtension();
};
