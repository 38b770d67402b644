// One node of a module's feature tree (categories and features as the camera's description nests
// them): its feature, its parent and its children.
#pragma once

#include <memory>
#include <vector>

namespace VYX {

class Feature;

class FeatureTreeNode {
public:
    FeatureTreeNode(std::shared_ptr<FeatureTreeNode> parent, std::shared_ptr<Feature> feature)
        : feature(std::move(feature)), parent(std::move(parent)) {}

    std::shared_ptr<Feature> feature;
    // Weak, so that a tree does not keep itself alive.
    std::weak_ptr<FeatureTreeNode> parent;
    std::vector<std::shared_ptr<FeatureTreeNode>> children;
};

}  // namespace VYX
