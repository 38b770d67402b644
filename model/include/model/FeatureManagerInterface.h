// A module's features by name, as a list and as a tree; a call that fails throws. The library's
// manager (VYX::FeatureManager) and the real-time back end's implement it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/Exceptions.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class Feature;
class FeatureTreeNode;

class FeatureManagerInterface {
public:
    virtual ~FeatureManagerInterface() = default;
    virtual std::vector<std::shared_ptr<Feature>> getFeatures() = 0;
    virtual std::shared_ptr<FeatureTreeNode> getFeatureTree() = 0;
    virtual void getBool(const char* name, bool* out) = 0;
    virtual void getString(const char* name, std::string& out) = 0;
    virtual void getFloat(const char* name, double* out) = 0;
    virtual void getInt(const char* name, std::int64_t* out) = 0;
    virtual void getParameter(const char* name, vyxFeatureParameter* out) = 0;
    virtual void setBool(const char* name, bool value) = 0;
    virtual void setString(const char* name, const std::string& value) = 0;
    virtual void setFloat(const char* name, double value) = 0;
    virtual void setInt(const char* name, std::int64_t value) = 0;
    virtual void execute(const char* name) = 0;
    virtual std::shared_ptr<Feature> getFeature(const char* name) = 0;
    // The owning module got a new native handle (0 once it is closed).
    virtual void onModuleHandle(vyxHandle /*handle*/, vyxModuleLevel /*level*/) {}
    // The module is about to close: the library callbacks its features registered go.
    virtual void releaseInvalidateCallbacks() {}
};

}  // namespace VYX
