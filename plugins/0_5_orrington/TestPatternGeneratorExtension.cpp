/*
 * Describes the test pattern page in a row that is handed to the base class; the page itself is
 * built only when the row's factory is called with features, host and parent.
 */
#include "TestPatternGeneratorExtension.h"

#include "TestPatternGeneratorWidget.h"

namespace {

PageExtensionRow testPatternRow() {
    PageExtensionRow row;
    row.checkSerialNumber = false;
    row.groupTitle = PageExtensionRow::kAcquisitionControl;
    row.tabTitle = QStringLiteral("Test Pattern Generator");
    row.keyFeatures = {QStringLiteral("TestPattern")};
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new TestPatternGeneratorWidget(features, host, parent);
    };
    return row;
}

}  // namespace

TestPatternGeneratorExtension::TestPatternGeneratorExtension() : PageExtension(testPatternRow()) {}
