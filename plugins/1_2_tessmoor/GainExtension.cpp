#include "GainExtension.h"

#include "GainTexts.h"
#include "GainWidget.h"

namespace {

PageExtensionRow gainRow() {
    PageExtensionRow row;
    row.groupTitle = PageExtensionRow::kCameraImageCalibration;
    row.tabTitle = QStringLiteral("Gain");
    // The region's geometry is watched too, but only the gain features make the page.
    row.keyFeatures = {gain::kGain, gain::kGainAuto, gain::kTargetValue, gain::kCurrentValue};
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new GainWidget(features, host, parent);
    };
    return row;
}

}  // namespace

GainExtension::GainExtension() : PageExtension(gainRow()) {}
