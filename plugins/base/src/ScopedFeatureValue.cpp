#include "plugin_base/ScopedFeatureValue.h"

#include <exception>

#include "plugin_base/PageFeatures.h"

ScopedFeatureValue::ScopedFeatureValue(const QString& name, const QString& value, PageFeatures* featureManager)
    : m_featureManager(featureManager), m_name(name) {
    try {
        m_previousValue = m_featureManager->getString(m_name);
        m_featureManager->setString(m_name, value);
    } catch (const std::exception&) {
    }
}

ScopedFeatureValue::~ScopedFeatureValue() {
    try {
        m_featureManager->setString(m_name, m_previousValue);
    } catch (const std::exception&) {
    }
}
