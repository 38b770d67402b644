#include "IntensityExtension.h"

#include "IntensityWidget.h"
#include "ObjectNames.h"

namespace {

PageExtensionRow intensityRow() {
    PageExtensionRow row;
    row.order = PageExtensionRow::Order::PageFirst;
    row.groupTitle = PageExtensionRow::kPixelProcessing;
    row.tabTitle = intensity::kTabTitle;
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new IntensityWidget(features, host, parent);
    };
    return row;
}

}  // namespace

IntensityExtension::IntensityExtension() : PageExtension(intensityRow()) {}
