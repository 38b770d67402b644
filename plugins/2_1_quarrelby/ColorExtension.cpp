#include "ColorExtension.h"

#include "ColorWidget.h"
#include "ObjectNames.h"

namespace {

PageExtensionRow colorRow() {
    PageExtensionRow row;
    row.groupTitle = PageExtensionRow::kPixelProcessing;
    row.tabTitle = color::kTabTitle;
    row.keyFeatures = {color::kEnable, color::kValue};
    // The page reads the colour filter first: a camera without one gets no page.
    row.extraCheck = PageExtensionRow::featurePresent(color::kPixelColorFilter);
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new ColorWidget(features, host, parent);
    };
    return row;
}

}  // namespace

ColorExtension::ColorExtension() : PageExtension(colorRow()) {}
