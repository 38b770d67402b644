/*
 * Describes the info block page in one row and passes it to the base class.
 */
#include "InfoblockExtension.h"

#include "InfoblockWidget.h"
#include "ObjectNames.h"

namespace {

PageExtensionRow infoblockRow() {
    PageExtensionRow row;
    // Lets the page load on a camera whose serial number is empty, too.
    row.checkSerialNumber = false;
    row.groupTitle = PageExtensionRow::kSpecialFunctions;
    row.tabTitle = infoblock::kTabTitle;
    row.keyFeatures = {infoblock::kMode};
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new InfoblockWidget(features, host, parent);
    };
    return row;
}

}  // namespace

InfoblockExtension::InfoblockExtension() : PageExtension(infoblockRow()) {}
