// The line trigger plug-in's extension: the "Line Trigger" tab of "Acquisition Control".
#pragma once

#include "plugin_base/PageExtension.h"

class LineTriggerExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.LineTriggerExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    LineTriggerExtension();
};
