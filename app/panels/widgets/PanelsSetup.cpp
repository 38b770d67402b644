/*
 * Loads the panel resources and registers the data and widget types with Qt's meta-type system,
 * once per process however often initialize is called.
 */
#include "panels/PanelsSetup.h"

#include <QMetaType>
#include <QtGlobal>

#include "model/qt/FeatureParameterQt.h"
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

// Q_INIT_RESOURCE declares a function and must not be used inside a namespace, so this wrapper
// stands outside brindle::panels.
static void initPanelsResources() { Q_INIT_RESOURCE(panels); }

namespace brindle::panels {

void initialize() {
    // The initialiser of a local static runs once, even when several threads call at the same
    // time; later calls do nothing.
    static const bool done = [] {
        initPanelsResources();
        // The string is the name under which Qt finds the type at run time, so changing it breaks
        // lookups by that name. Types registered below without a string go by their own type name.
        qRegisterMetaType<FeatureParameterQt>("vyxFeatureData");
        qRegisterMetaType<VYX::vyxErr>("VYX::vyxErr");
        qRegisterMetaType<std::int64_t>("int64_t");
        // The edit widgets keep the names they had before they moved into this namespace.
        qRegisterMetaType<Slider*>("Slider*");
        qRegisterMetaType<LongLongSpinBox*>("LongLongSpinBox*");
        qRegisterMetaType<SliderBox*>("SliderBox*");
        qRegisterMetaType<DoubleSliderBox*>("DoubleSliderBox*");
        qRegisterMetaType<SpinBox*>("SpinBox*");
        qRegisterMetaType<DoubleSpinBox*>("DoubleSpinBox*");
        qRegisterMetaType<HexIntLineEdit*>("HexIntLineEdit*");
        qRegisterMetaType<HexDoubleLineEdit*>("HexDoubleLineEdit*");
        qRegisterMetaType<ComboBox*>("ComboBox*");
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
