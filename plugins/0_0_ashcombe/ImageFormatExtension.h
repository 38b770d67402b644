// The image format plug-in's extension: the "Image Format" tab, first in "Acquisition Control".
#pragma once

#include "plugin_base/PageExtension.h"

class ImageFormatExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.ImageFormatExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    ImageFormatExtension();
};
