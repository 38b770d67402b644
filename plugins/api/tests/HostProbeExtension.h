// A plug-in that reaches every host operation through the dynamic_cast a page
// plug-in uses, and keeps what each answered in its property "answers".
#pragma once

#include <QObject>

#include "plugin_api/StreamingInterface.h"
#include "plugin_api/ViewerExtensionInterface.h"

class HostProbeReceiver : public StreamingInterface {
public:
    void onRawImage(const QString&, const VYX::Frame&, QReadWriteLock*) override {}
    void onDisplayImage(const QString&, const QPixmap&, QReadWriteLock*) override {}
    bool optionalHook() override { return true; }
};

class HostProbeExtension : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.HostProbeExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    bool initialize(PlugInHostBaseInterface* host) override;
    bool unload(PlugInHostBaseInterface* host) override;

private:
    HostProbeReceiver m_receiver;
};
