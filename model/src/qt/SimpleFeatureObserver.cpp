/*
 * Turns a feature's invalidation into a callback with its name, run in the thread that reports it.
 */
#include "model/qt/SimpleFeatureObserver.h"

#include <string>
#include <utility>

#include "model/Feature.h"

SimpleFeatureObserver::SimpleFeatureObserver(std::function<void(const QString&)> callback)
    : m_callback(std::move(callback)) {}

SimpleFeatureObserver::~SimpleFeatureObserver() = default;

void SimpleFeatureObserver::onFeatureInvalidated(const std::shared_ptr<VYX::Feature>& feature) {
    if (!m_callback || !feature) return;
    std::string name;
    // A feature whose name cannot be read is skipped, as there is nothing to report it by.
    if (feature->getName(name) == 0) m_callback(QString::fromStdString(name));
}
