// Hands a camera's invalidation notices, which may come on any thread, to the page's
// thread as a signal carrying the feature's name.
#pragma once

#include <memory>

#include <QObject>
#include <QString>

#include "model/Feature.h"
#include "model/FeatureObserverInterface.h"

// The object model stays free of Qt; its observer interface gets its Qt id here.
Q_DECLARE_INTERFACE(VYX::FeatureObserverInterface, "IFeatureObserver")

class PluginFeatureObserver : public QObject, public VYX::FeatureObserverInterface {
    Q_OBJECT
    Q_INTERFACES(VYX::FeatureObserverInterface)

public:
    PluginFeatureObserver() = default;

    void onFeatureInvalidated(const std::shared_ptr<VYX::Feature>& feature) override;

signals:
    void setChangedFeature(QString featureName);
};
