#include "FrameTriggerExtension.h"

#include <stdexcept>

#include "FrameTriggerNames.h"
#include "FrameTriggerWidget.h"

namespace {

PageExtensionRow frameTriggerRow() {
    PageExtensionRow row;
    row.order = PageExtensionRow::Order::PageFirst;
    row.groupTitle = PageExtensionRow::kAcquisitionControl;
    row.tabTitle = brindle::frametrigger::kTabTitle;
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new FrameTriggerWidget(features, host, parent);
    };
    return row;
}

}  // namespace

FrameTriggerExtension::FrameTriggerExtension() : PageExtension(frameTriggerRow()) {}

void FrameTriggerExtension::onRawImage(const QString&, VYX::Frame&, QReadWriteLock*) {
    throw std::logic_error("The method or operation is not implemented.");
}

void FrameTriggerExtension::onDisplayImage(const QString&, const QPixmap&, QReadWriteLock*) {
    throw std::logic_error("The method or operation is not implemented.");
}
