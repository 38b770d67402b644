// Root object of 0_1_brantholm: adds the exposure page to "Acquisition Control" for
// supported cameras that have "ExposureTime".
#pragma once

#include "plugin_base/PageExtension.h"

class ExposureExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.ExposureExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    ExposureExtension();
};
