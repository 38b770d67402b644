#include "FlashControllerExtension.h"

#include "FlashControllerWidget.h"
#include "ObjectNames.h"

namespace {

PageExtensionRow flashRow() {
    PageExtensionRow row;
    row.extraCheck = PageExtensionRow::featureAvailable(flash::kEnable);
    row.groupTitle = PageExtensionRow::kSpecialFunctions;
    row.tabTitle = flash::kTabTitle;
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new FlashControllerWidget(features, host, parent);
    };
    return row;
}

}  // namespace

FlashControllerExtension::FlashControllerExtension() : PageExtension(flashRow()) {}
