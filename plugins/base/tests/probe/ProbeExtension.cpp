/*
 * Hands the base class one row: the group, the tab title and a function that makes a new page for
 * the given features.
 */
#include "ProbeExtension.h"

#include "ProbeWidget.h"

namespace {

PageExtensionRow probeRow() {
    PageExtensionRow row;
    row.groupTitle = PageExtensionRow::kSpecialFunctions;
    row.tabTitle = QStringLiteral("Probe");
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new ProbeWidget(features, host, parent);
    };
    return row;
}

}  // namespace

ProbeExtension::ProbeExtension() : PageExtension(probeRow()) {}
