#include "LineTriggerExtension.h"

#include "LineTriggerNames.h"
#include "LineTriggerWidget.h"

namespace {

PageExtensionRow lineTriggerRow() {
    PageExtensionRow row;
    row.order = PageExtensionRow::Order::PageFirst;
    row.groupTitle = PageExtensionRow::kAcquisitionControl;
    row.tabTitle = brindle::linetrigger::kTabTitle;
    // A page that cannot read the camera's lines throws; the family logs it and declines.
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new LineTriggerWidget(features, host, parent);
    };
    return row;
}

}  // namespace

LineTriggerExtension::LineTriggerExtension() : PageExtension(lineTriggerRow()) {}
