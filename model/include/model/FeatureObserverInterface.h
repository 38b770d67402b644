// What a feature tells the ones watching it: the library invalidated its value, range or access,
// so whoever shows it reads it again.
#pragma once

#include <memory>

namespace VYX {

class Feature;

class FeatureObserverInterface {
public:
    virtual ~FeatureObserverInterface() = default;
    virtual void onFeatureInvalidated(const std::shared_ptr<Feature>& feature) = 0;
};

}  // namespace VYX
