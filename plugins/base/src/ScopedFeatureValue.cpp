/*
 * Remembers a feature's value and writes it back when the guard leaves its scope, or earlier
 * through restore. One constructor also sets a temporary value; the other only reads and takes its
 * error handling from the caller.
 */
#include "plugin_base/ScopedFeatureValue.h"

#include "plugin_base/FeatureManager.h"

ScopedFeatureValue::ScopedFeatureValue(const QString& name, const QString& value, FeatureManager* featureManager)
    : m_featureManager(featureManager),
      m_name(name),
      m_exceptionsAtStart(std::uncaught_exceptions()),
      m_onPutBackError([](const std::exception&) {}) {
    try {
        m_previousValue = m_featureManager->getString(m_name);
        m_featureManager->setString(m_name, value);
    } catch (const std::exception&) {}
}

ScopedFeatureValue::ScopedFeatureValue(const QString& name, FeatureManager& features, Keep keep)
    : m_featureManager(&features),
      m_name(name),
      m_putBackEmpty(false),
      m_afterError(keep.afterError),
      m_exceptionsAtStart(std::uncaught_exceptions()),
      m_onPutBackError(std::move(keep.onPutBackError)) {
    try {
        m_previousValue = keep.onlyIfWritable ? features.getStringIfWritable(name) : features.getString(name);
    } catch (const std::exception& e) {
        // Rethrowing ends the construction, so no destructor will run and nothing is put back.
        if (!keep.onReadError) throw;
        keep.onReadError(e);
    }
}

ScopedFeatureValue::~ScopedFeatureValue() {
    // An exception on its way out of the scope is more than were in flight when the guard was made.
    if (!m_afterError && std::uncaught_exceptions() > m_exceptionsAtStart) return;
    try {
        restore();
    } catch (const std::exception&) {}
}

void ScopedFeatureValue::restore() {
    if (m_restored) return;
    // Set before the write, so a failed attempt is not repeated by the destructor.
    m_restored = true;
    // An empty value can also mean that the read failed, so it is written back only if
    // m_putBackEmpty allows it.
    if (m_previousValue.isEmpty() && !m_putBackEmpty) return;
    try {
        m_featureManager->setString(m_name, m_previousValue);
    } catch (const std::exception& e) {
        if (!m_onPutBackError) throw;
        m_onPutBackError(e);
    }
}
