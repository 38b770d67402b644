// Root object of 0_2_wrenhallow: adds the scan environment page to "Acquisition Control"
// for supported cameras.
#pragma once

#include "plugin_base/PageExtension.h"

class ScanEnvironmentExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.ScanEnvironmentExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    ScanEnvironmentExtension();
};
