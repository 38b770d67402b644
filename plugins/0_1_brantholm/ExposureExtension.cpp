/*
 * Describes the exposure page as a single row: the feature test, the group and tab it belongs to,
 * and a factory that makes a new widget with the features, host and parent given.
 */
#include "ExposureExtension.h"

#include "ExposureWidget.h"

namespace {

PageExtensionRow exposureRow() {
    PageExtensionRow row;
    row.extraCheck = PageExtensionRow::featurePresent(QStringLiteral("ExposureTime"));
    // "ExposureTime" alone decides.
    row.requireAnyFeature = false;
    row.groupTitle = PageExtensionRow::kAcquisitionControl;
    row.tabTitle = QStringLiteral("Exposure");
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new ExposureWidget(features, host, parent);
    };
    return row;
}

}  // namespace

ExposureExtension::ExposureExtension() : PageExtension(exposureRow()) {}
