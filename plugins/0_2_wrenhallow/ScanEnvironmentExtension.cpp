/*
 * Describes one page as a PageExtensionRow and hands it to the PageExtension base; the row names
 * the two key features and carries a factory that builds the page widget for a given parent.
 */
#include "ScanEnvironmentExtension.h"

#include "ScanEnvironmentWidget.h"

namespace {

PageExtensionRow scanEnvironmentRow() {
    PageExtensionRow row;
    row.groupTitle = PageExtensionRow::kAcquisitionControl;
    row.tabTitle = QStringLiteral("Scan Environment");
    row.keyFeatures = {QStringLiteral("ImageCalibrationScanDirection"), QStringLiteral("ScanDirectionSource")};
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new ScanEnvironmentWidget(features, host, parent);
    };
    return row;
}

}  // namespace

ScanEnvironmentExtension::ScanEnvironmentExtension() : PageExtension(scanEnvironmentRow()) {}
