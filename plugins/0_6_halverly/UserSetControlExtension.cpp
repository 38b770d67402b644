/*
 * Describes the user set page in one row, with its place, title, key features and a factory
 * function, and hands that row to PageExtension when the root object is built.
 */
#include "UserSetControlExtension.h"

#include "UserSetControlWidget.h"

namespace {

PageExtensionRow userSetRow() {
    PageExtensionRow row;
    row.checkSerialNumber = false;
    row.groupTitle = PageExtensionRow::kAcquisitionControl;
    row.tabTitle = QStringLiteral("User Set Control");
    row.keyFeatures = {QStringLiteral("UserSetSelector"), QStringLiteral("LoadedUserSet"),
                       QStringLiteral("UserSetLoad"), QStringLiteral("UserSetSave")};
    // The new widget gets the caller's parent, and Qt deletes a child together with its parent.
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new UserSetControlWidget(features, host, parent);
    };
    return row;
}

}  // namespace

UserSetControlExtension::UserSetControlExtension() : PageExtension(userSetRow()) {}
