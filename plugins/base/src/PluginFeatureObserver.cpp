/*
 * Turns a feature's invalidation notice into a signal that carries the feature's name; null
 * features are ignored.
 */
#include "plugin_base/PluginFeatureObserver.h"

#include <string>

void PluginFeatureObserver::onFeatureInvalidated(const std::shared_ptr<VYX::Feature>& feature) {
    if (!feature) return;
    std::string name;
    feature->getName(name);
    emit setChangedFeature(QString::fromStdString(name));
}
