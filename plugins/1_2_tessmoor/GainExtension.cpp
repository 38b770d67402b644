#include "GainExtension.h"

#include "GainWidget.h"

namespace {

PageExtensionRow gainRow() {
    PageExtensionRow row;
    row.order = PageExtensionRow::Order::PageFirst;
    row.groupTitle = PageExtensionRow::kCameraImageCalibration;
    row.tabTitle = QStringLiteral("Gain");
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new GainWidget(features, host, parent);
    };
    return row;
}

}  // namespace

GainExtension::GainExtension() : PageExtension(gainRow()) {}
