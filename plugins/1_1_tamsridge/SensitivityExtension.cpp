/*
 * Fills one PageExtensionRow for the sensitivity page and hands it to the base class constructor.
 */
#include "SensitivityExtension.h"

#include "SensitivityWidget.h"

namespace {

PageExtensionRow sensitivityRow() {
    PageExtensionRow row;
    row.groupTitle = PageExtensionRow::kCameraImageCalibration;
    row.tabTitle = QStringLiteral("Sensitivity");
    row.keyFeatures = {QStringLiteral("ZuzaroSensitivity")};
    // The downcast holds because makePage below creates nothing but a SensitivityWidget, whose
    // flag tells whether its value list was built.
    row.pageReady = [](BasePluginWidget& page) { return static_cast<SensitivityWidget&>(page).isInitialized(); };
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new SensitivityWidget(features, host, parent);
    };
    return row;
}

}  // namespace

SensitivityExtension::SensitivityExtension() : PageExtension(sensitivityRow()) {}
