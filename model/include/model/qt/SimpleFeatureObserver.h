// Forwards the name of an invalidated feature to a callable.
#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "model/FeatureObserverInterface.h"

class SimpleFeatureObserver : public VYX::FeatureObserverInterface {
public:
    explicit SimpleFeatureObserver(std::function<void(const QString&)> callback);
    ~SimpleFeatureObserver() override;
    void onFeatureInvalidated(const std::shared_ptr<VYX::Feature>& feature) override;

private:
    std::function<void(const QString&)> m_callback;
};
