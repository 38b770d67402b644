#include "ColorExtension.h"

#include "ColorWidget.h"
#include "ObjectNames.h"

namespace {

PageExtensionRow colorRow() {
    PageExtensionRow row;
    row.order = PageExtensionRow::Order::PageFirst;
    row.groupTitle = PageExtensionRow::kPixelProcessing;
    row.tabTitle = color::kTabTitle;
    // A camera without "PixelColorFilter" fails the page's constructor; the family's
    // initialize turns that into no page and one log line.
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new ColorWidget(features, host, parent);
    };
    return row;
}

}  // namespace

ColorExtension::ColorExtension() : PageExtension(colorRow()) {}
