/*
 * Loads the discovery resources and registers three types with Qt's meta-type system under fixed
 * names, once per process, however often it is called.
 */
#include "panels/DiscoverySetup.h"

#include <QMetaType>

#include "vyx/vyxTypes.h"

// Stays outside the namespace because Q_INIT_RESOURCE declares a function that has to be found at
// global scope.
static void initDiscoveryResources() { Q_INIT_RESOURCE(discovery); }

namespace brindle::panels {

void initializeDiscovery() {
    static const bool done = [] {
        initDiscoveryResources();
        qRegisterMetaType<VYX::vyxErr>("VYX::vyxErr");
        qRegisterMetaType<vyxDiscoveryInfo>("VYX::vyxDiscoveryInfo");
        qRegisterMetaType<vyxDeviceInfo>("VYX::vyxDeviceInfo");
        return true;
    }();
    Q_UNUSED(done);
}

}  // namespace brindle::panels
