#include "ImageFormatExtension.h"

#include "ImageFormatNames.h"
#include "ImageFormatWidget.h"

namespace {

PageExtensionRow imageFormatRow() {
    PageExtensionRow row;
    row.order = PageExtensionRow::Order::PageFirst;
    row.groupTitle = PageExtensionRow::kAcquisitionControl;
    row.tabTitle = brindle::imageformat::kTabTitle;
    row.noFeatureWarning = brindle::imageformat::kNoFeatureWarning;
    row.noGroupWarning = brindle::imageformat::kNoGroupWarning;
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new ImageFormatWidget(features, host, parent);
    };
    return row;
}

}  // namespace

ImageFormatExtension::ImageFormatExtension() : PageExtension(imageFormatRow()) {}
