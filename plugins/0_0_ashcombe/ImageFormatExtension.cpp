/*
 * Registers the image format page by handing one filled row to the base class: where the tab goes,
 * which features call for it, the warnings to give and how to build the widget.
 */
#include "ImageFormatExtension.h"

#include "ImageFormatWidget.h"
#include "ObjectNames.h"

namespace {

PageExtensionRow imageFormatRow() {
    PageExtensionRow row;
    row.groupTitle = PageExtensionRow::kAcquisitionControl;
    row.tabTitle = brindle::imageformat::kTabTitle;
    // Trigger and colour features are watched too, but only the image's own make the page.
    row.keyFeatures = {brindle::imageformat::kPixelFormat, brindle::imageformat::kWidth, brindle::imageformat::kHeight};
    row.noFeatureWarning = brindle::imageformat::kNoFeatureWarning;
    row.noGroupWarning = brindle::imageformat::kNoGroupWarning;
    // The new widget gets the given parent, which deletes it under Qt's ownership rules.
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new ImageFormatWidget(features, host, parent);
    };
    return row;
}

}  // namespace

ImageFormatExtension::ImageFormatExtension() : PageExtension(imageFormatRow()) {}
