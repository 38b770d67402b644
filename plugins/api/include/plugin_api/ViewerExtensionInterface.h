// The page plug-in contract: a plug-in file's root object. The host calls initialize
// once per opened camera and unload when that camera's window closes.
#pragma once

#include <QObject>
#include <QtPlugin>

#include "plugin_api/PlugInHostBaseInterface.h"
#include "plugin_api/PluginApiExport.h"

#define ViewerExtensionInterface_iid "com.nrv.Plugin.ViewerExtensionInterface/1.0"

class BRINDLE_PLUGIN_API ViewerExtensionInterface : public QObject {
public:
    using QObject::QObject;
    ~ViewerExtensionInterface() override = default;
    // True when the page was added for this host's camera.
    virtual bool initialize(PlugInHostBaseInterface* host) = 0;
    // Deletes the pages made for this host; always true.
    virtual bool unload(PlugInHostBaseInterface* host) = 0;
    // Not called by the host; kept so that the slot order stays fixed.
    virtual bool optionalHook1() { return true; }
    virtual bool optionalHook2() { return true; }
};

Q_DECLARE_INTERFACE(ViewerExtensionInterface, ViewerExtensionInterface_iid)
