#include "IntensityExtension.h"

#include "IntensityWidget.h"
#include "ObjectNames.h"

namespace {

PageExtensionRow intensityRow() {
    PageExtensionRow row;
    row.groupTitle = PageExtensionRow::kPixelProcessing;
    row.tabTitle = intensity::kTabTitle;
    // The pixel format is watched for the rows, but only these features make the page.
    row.keyFeatures = {intensity::kEnable, intensity::kGain, intensity::kOffset, intensity::kGamma};
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new IntensityWidget(features, host, parent);
    };
    return row;
}

}  // namespace

IntensityExtension::IntensityExtension() : PageExtension(intensityRow()) {}
