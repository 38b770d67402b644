/*
 * Prepares the Qt side of the panels library: it loads the compiled-in resources and registers the
 * types that signals, slots and widget lookups refer to. Call initialize() before such types
 * travel through queued connections.
 */
#include "panels/PanelsSetup.h"

#include <QMetaType>
#include <QtGlobal>

#include "model/qt/FeatureManagerQt.h"
#include "panels/BalloonTip.h"
#include "panels/ClickableLabel.h"
#include "panels/ComboBox.h"
#include "panels/FeatureTreeView.h"
#include "panels/FeatureTreeWidget.h"
#include "panels/DoubleSliderBox.h"
#include "panels/DoubleSpinBox.h"
#include "panels/HexDoubleLineEdit.h"
#include "panels/HexIntLineEdit.h"
#include "panels/LongLongSpinBox.h"
#include "panels/PixmapLabel.h"
#include "panels/SearchLineEdit.h"
#include "panels/Slider.h"
#include "panels/SliderBox.h"
#include "panels/SpinBox.h"
#include "vyx/vyxTypes.h"

// Q_INIT_RESOURCE declares a function of the global namespace, so it cannot be used inside
// brindle::panels; hence this wrapper.
static void initPanelsResources() { Q_INIT_RESOURCE(panels); }

namespace brindle::panels {

void initialize() {
    // A local static is initialised once even when several threads arrive together, so repeated
    // calls do nothing more.
    static const bool done = [] {
        initPanelsResources();
        // The name is the text that signal signatures use. Qt looks queued arguments up by it, so
        // it must match their spelling.
        qRegisterMetaType<FeatureParameterQt>("vyxFeatureData");
        qRegisterMetaType<VYX::vyxErr>("VYX::vyxErr");
        qRegisterMetaType<std::int64_t>("int64_t");
        qRegisterMetaType<Slider*>();
        qRegisterMetaType<LongLongSpinBox*>();
        qRegisterMetaType<SliderBox*>();
        qRegisterMetaType<DoubleSliderBox*>();
        qRegisterMetaType<SpinBox*>();
        qRegisterMetaType<DoubleSpinBox*>();
        qRegisterMetaType<HexIntLineEdit*>();
        qRegisterMetaType<HexDoubleLineEdit*>();
        qRegisterMetaType<ComboBox*>();
        qRegisterMetaType<BalloonTip*>();
        qRegisterMetaType<SearchLineEdit*>();
        qRegisterMetaType<ClickableLabel*>();
        qRegisterMetaType<PixmapLabel*>();
        qRegisterMetaType<FeatureTreeView*>();
        qRegisterMetaType<FeatureTreeWidget*>();
        return true;
    }();
    Q_UNUSED(done);
}

}  // namespace brindle::panels
