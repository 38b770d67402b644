/*
 * Registers the master/slave page with the host through one PageExtensionRow, which holds the
 * tab's titles, its key features, the test that decides whether the page is offered, and the
 * factory for its widget.
 */
#include "MasterSlaveExtension.h"

#include "MasterSlaveWidget.h"
#include "ObjectNames.h"

namespace {

PageExtensionRow masterSlaveRow() {
    PageExtensionRow row;
    row.checkSerialNumber = false;
    // Cameras of the "41" series must offer the role; others get the page without that test.
    row.extraCheck = [](const FeatureVector& features, PlugInHostBaseInterface& host) {
        // The series test also gives false when the serial number cannot be read, so a read error
        // lets the page through.
        if (!MasterSlaveWidget::isSupportedSerialNumberPrefix(features)) return true;
        return PageExtensionRow::featureAvailable(masterslave::kMode)(features, host);
    };
    row.groupTitle = PageExtensionRow::kSpecialFunctions;
    row.tabTitle = masterslave::kTabTitle;
    row.keyFeatures = {masterslave::kMode, masterslave::kInterface, masterslave::kInterfaceEnable,
                       masterslave::kDelayLines};
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new MasterSlaveWidget(features, host, parent);
    };
    return row;
}

}  // namespace

MasterSlaveExtension::MasterSlaveExtension() : PageExtension(masterSlaveRow()) {}
