// Level of every log line a plug-in hands to its host.
#pragma once

// Unscoped with an int base: the host maps any other value to fatal, so plug-ins may
// pass numbers outside the four names.
enum PlugInHostLogLevel : int {
    PlugInHostLogError = 0,
    PlugInHostLogWarning = 1,
    PlugInHostLogInfo = 2,
    PlugInHostLogDebug = 3,
};
