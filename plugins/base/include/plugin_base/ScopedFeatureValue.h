// Sets a feature (a selector, mostly) for the lifetime of the guard and puts the value
// read before back; errors on either side are swallowed.
#pragma once

#include <QString>

class PageFeatures;

class ScopedFeatureValue {
public:
    ScopedFeatureValue(const QString& name, const QString& value, PageFeatures* featureManager);
    ~ScopedFeatureValue();
    ScopedFeatureValue(const ScopedFeatureValue&) = delete;
    ScopedFeatureValue& operator=(const ScopedFeatureValue&) = delete;

private:
    PageFeatures* m_featureManager;
    QString m_name;
    QString m_previousValue;  // empty when the first read failed
};
