// The version-1 host: the base operations only. Kept as its own step of the chain so
// that the class names and their order stay the contract plug-ins are built against.
#pragma once

#include "plugin_api/PlugInHostBaseInterface.h"

class BRINDLE_PLUGIN_API PlugInHostInterface1 : public PlugInHostBaseInterface {
public:
    ~PlugInHostInterface1() override = default;
};
