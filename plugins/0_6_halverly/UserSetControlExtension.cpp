#include "UserSetControlExtension.h"

#include "UserSetControlWidget.h"

namespace {

PageExtensionRow userSetRow() {
    PageExtensionRow row;
    row.checkSerialNumber = false;
    row.order = PageExtensionRow::Order::GroupFirst;
    row.groupTitle = PageExtensionRow::kAcquisitionControl;
    row.tabTitle = QStringLiteral("User Set Control");
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new UserSetControlWidget(features, host, parent);
    };
    return row;
}

}  // namespace

UserSetControlExtension::UserSetControlExtension() : PageExtension(userSetRow()) {}
