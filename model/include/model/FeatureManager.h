// The library's feature manager: reads a module's features and their tree from its node "Root"
// whenever the module gets a handle, and answers by name.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/FeatureManagerInterface.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class Feature;
class FeatureTreeNode;

class FeatureManager : public FeatureManagerInterface {
public:
    FeatureManager() = default;

    std::vector<std::shared_ptr<Feature>> getFeatures() override;
    std::shared_ptr<FeatureTreeNode> getFeatureTree() override;
    void getBool(const char* name, bool* out) override;
    void getString(const char* name, std::string& out) override;
    void getFloat(const char* name, double* out) override;
    void getInt(const char* name, std::int64_t* out) override;
    void getParameter(const char* name, vyxFeatureParameter* out) override;
    void setBool(const char* name, bool value) override;
    void setString(const char* name, const std::string& value) override;
    void setFloat(const char* name, double value) override;
    void setInt(const char* name, std::int64_t value) override;
    void execute(const char* name) override;
    std::shared_ptr<Feature> getFeature(const char* name) override;
    void onModuleHandle(vyxHandle handle, vyxModuleLevel level) override;
    void releaseInvalidateCallbacks() override;

    // Rebuilds the list and the tree from the module's node "Root".
    void readAllFeatures(vyxHandle handle, vyxModuleLevel level);

private:
    void readNode(vyxHandle handle, vyxModuleLevel level, const std::string& name, int depth,
                  const std::shared_ptr<FeatureTreeNode>& parent);
    std::shared_ptr<Feature> require(const char* name);

    std::vector<std::shared_ptr<Feature>> m_features;
    std::shared_ptr<FeatureTreeNode> m_root;
    std::mutex m_mutex;
};

}  // namespace VYX
