/*
 * Describes the page as a row of titles, two selector features as its key features and a factory
 * that creates a DSNUPRNUWidget when called; the constructor only hands that row to PageExtension.
 */
#include "DSNUPRNUExtension.h"

#include "DSNUPRNUWidget.h"

namespace {

PageExtensionRow dsnuPrnuRow() {
    PageExtensionRow row;
    row.groupTitle = PageExtensionRow::kCameraImageCalibration;
    row.tabTitle = QStringLiteral("DSNU/PRNU");
    row.keyFeatures = {QStringLiteral("DarkSignalNonUniformitySelector"),
                       QStringLiteral("PhotoResponseNonUniformitySelector")};
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new DSNUPRNUWidget(features, host, parent);
    };
    return row;
}

}  // namespace

DSNUPRNUExtension::DSNUPRNUExtension() : PageExtension(dsnuPrnuRow()) {}
