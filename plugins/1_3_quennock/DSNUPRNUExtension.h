// The root object of 1_3_quennock: adds the DSNU/PRNU page to "Camera Image Calibration".
#pragma once

#include "plugin_base/PageExtension.h"

class DSNUPRNUExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.DSNUPRNUExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    DSNUPRNUExtension();
};
