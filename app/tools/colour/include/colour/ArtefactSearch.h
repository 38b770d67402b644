// Finding a named result leaf in a pipeline's result tree.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <tamberlin/IJobElement.h>
#include <tamberlin/JobElement.h>

namespace brindle::colour {

// Leaves (nodes without children) under `root` that are a T named `name`, depth
// first with children in their order. Nodes with children are never collected;
// children that are not JobElements are skipped.
template <typename T>
std::vector<std::shared_ptr<T>> findLeaves(const std::shared_ptr<QD::ImageProcessingModel::IJobElement>& root,
                                           const std::string& name) {
    using QD::ImageProcessingModel::JobElement;
    std::vector<std::shared_ptr<T>> found;
    std::vector<std::shared_ptr<JobElement>> open;
    if (auto element = std::dynamic_pointer_cast<JobElement>(root)) open.push_back(std::move(element));
    while (!open.empty()) {
        const std::shared_ptr<JobElement> node = std::move(open.back());
        open.pop_back();
        const auto& children = node->getChildren();
        if (children.empty()) {
            if (auto leaf = std::dynamic_pointer_cast<T>(node); leaf && node->getName() == name)
                found.push_back(std::move(leaf));
            continue;
        }
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if (auto element = std::dynamic_pointer_cast<JobElement>(*child)) open.push_back(std::move(element));
        }
    }
    return found;
}

// The one leaf of that kind and name; "size of artefacts: <count>" otherwise.
template <typename T>
std::shared_ptr<T> findArtefact(const std::shared_ptr<QD::ImageProcessingModel::IJobElement>& root,
                                const std::string& name) {
    auto found = findLeaves<T>(root, name);
    if (found.size() != 1) throw std::runtime_error("size of artefacts: " + std::to_string(found.size()));
    return found.front();
}

}  // namespace brindle::colour
