/*
 * Describes the page to the plug-in framework. frameTriggerRow fills a row with the group, the
 * tab, the feature that calls for the page and a factory for the widget, and the constructor hands
 * that row to the base class. Both stream callbacks throw std::logic_error, so nothing may deliver
 * frames to this extension.
 */
#include "FrameTriggerExtension.h"

#include <stdexcept>

#include "FrameTriggerWidget.h"
#include "ObjectNames.h"

namespace {

PageExtensionRow frameTriggerRow() {
    PageExtensionRow row;
    row.groupTitle = PageExtensionRow::kAcquisitionControl;
    row.tabTitle = brindle::frametrigger::kTabTitle;
    // Height and the master/slave mode are watched, but only a trigger selector makes the page.
    row.keyFeatures = {brindle::frametrigger::kTriggerSelector};
    row.makePage = [](const FeatureVector& features, PlugInHostBaseInterface& host, QWidget* parent) {
        return new FrameTriggerWidget(features, host, parent);
    };
    return row;
}

}  // namespace

FrameTriggerExtension::FrameTriggerExtension() : ViewerStreamingExtension(frameTriggerRow()) {}

void FrameTriggerExtension::onRawImage(const QString&, const VYX::Frame&, QReadWriteLock*) {
    throw std::logic_error("The method or operation is not implemented.");
}

void FrameTriggerExtension::onDisplayImage(const QString&, const QPixmap&, QReadWriteLock*) {
    throw std::logic_error("The method or operation is not implemented.");
}
