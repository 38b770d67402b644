// The frame trigger plug-in's extension: the "Frame Trigger" tab of "Acquisition
// Control". It is also a stream receiver by its type, but never registers as one.
#pragma once

#include <QPixmap>
#include <QReadWriteLock>

#include "plugin_base/ViewerStreamingExtension.h"

class FrameTriggerExtension : public ViewerStreamingExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.FrameTriggerExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    FrameTriggerExtension();

    void onRawImage(const QString& streamName, const VYX::Frame& frame, QReadWriteLock* lock) override;
    void onDisplayImage(const QString& streamName, const QPixmap& image, QReadWriteLock* lock) override;
    bool optionalHook() override { return true; }
};
