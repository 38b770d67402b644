#include "LineTriggerExtension.h"

#include "LineTriggerWidget.h"
#include "ObjectNames.h"

namespace {

PageExtensionRow lineTriggerRow() {
    PageExtensionRow row;
    row.groupTitle = PageExtensionRow::kAcquisitionControl;
    row.tabTitle = brindle::linetrigger::kTabTitle;
    // The page is built around the line trigger and the camera's lines: both must be there.
    row.keyFeatures = {brindle::linetrigger::kTriggerSelector};
    row.extraCheck = PageExtensionRow::featurePresent(brindle::linetrigger::kLineSelector);
    // A page that cannot read the camera's lines throws; the family logs it and declines.
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new LineTriggerWidget(features, host, parent);
    };
    return row;
}

}  // namespace

LineTriggerExtension::LineTriggerExtension() : PageExtension(lineTriggerRow()) {}
