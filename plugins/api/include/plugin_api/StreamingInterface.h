// Receiver of stream images, implemented by a plug-in and registered with its host.
#pragma once

#include <QString>

#include "model/Frame.h"
#include "plugin_api/PluginApiExport.h"

class QPixmap;
class QReadWriteLock;

class BRINDLE_PLUGIN_API StreamingInterface {
public:
    virtual ~StreamingInterface() = default;
    // A raw frame of the stream, shared with the other receivers: read only. The lock is a new
    // one for each call, held for writing while the call runs unless the receiver was
    // registered with noLock.
    virtual void onRawImage(const QString& streamName, const VYX::Frame& frame, QReadWriteLock* lock) = 0;
    virtual void onDisplayImage(const QString& streamName, const QPixmap& image, QReadWriteLock* lock) = 0;
    // Never called by the host; kept so that the slot order stays fixed.
    virtual bool optionalHook() = 0;
};
