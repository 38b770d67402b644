// Root object of 0_5_orrington: adds the test pattern page to "Acquisition Control".
#pragma once

#include "plugin_base/PageExtension.h"

class TestPatternGeneratorExtension : public PageExtension {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.nrv.Plugin.TestPatternGeneratorExtension/1.0")
    Q_INTERFACES(ViewerExtensionInterface)

public:
    TestPatternGeneratorExtension();
};
