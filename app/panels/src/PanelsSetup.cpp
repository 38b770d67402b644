#include "panels/PanelsSetup.h"

#include <QMetaType>
#include <QtGlobal>

#include "model/qt/FeatureManagerQt.h"
#include "vyx/vyxTypes.h"

static void initPanelsResources() { Q_INIT_RESOURCE(panels); }

namespace brindle::panels {

void initialize() {
    static const bool done = [] {
        initPanelsResources();
        qRegisterMetaType<FeatureParameterQt>("vyxFeatureData");
        qRegisterMetaType<VYX::vyxErr>("VYX::vyxErr");
        qRegisterMetaType<std::int64_t>("int64_t");
        return true;
    }();
    Q_UNUSED(done);
}

}  // namespace brindle::panels
