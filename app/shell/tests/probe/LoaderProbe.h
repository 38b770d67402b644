// A page plug-in for the loader and host tests. Each built copy is one probe named by
// PROBE_NAME; PROBE_MODE picks how initialize answers (or crashes, or spins), or makes the
// constructor throw, abort, spin or take address space without bound; PROBE_UNRESOLVED
// leaves a symbol undefined, so that the file does not load. It tells its host what happens
// through Log ("initialize <name>", "unload <name>") and adds one page per host to a
// page group. LOADER_PROBE_FAIL_UNLOAD naming the probe makes its unload throw.
#pragma once

#include <map>

#include <QPointer>
#include <QWidget>

#include "plugin_api/ViewerExtensionInterface.h"

class LoaderProbe : public ViewerExtensionInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.LoaderProbe/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    LoaderProbe();
    bool initialize(PlugInHostBaseInterface* host) override;
    bool unload(PlugInHostBaseInterface* host) override;

private:
    std::map<PlugInHostBaseInterface*, QPointer<QWidget>> m_pages;
};
