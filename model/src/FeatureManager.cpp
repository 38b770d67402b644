/*
 * Keeps the features of one module both as a flat list and as a tree, and reads them anew whenever
 * the module's handle changes. onModuleHandle leads to readAllFeatures, which clears the list and
 * lets readNode walk down recursively from the Root entry. The getters and setters by name search
 * the list through require and turn the feature's result code into an exception.
 */
#include "model/FeatureManager.h"

#include <cstring>

#include "model/BaseFeature.h"
#include "model/Feature.h"
#include "model/FeatureTreeNode.h"
#include "model/VyxCalls.h"

namespace VYX {

// Returns a copy of the list that shares the features, so a caller may hold features that a later
// read has dropped from this manager.
std::vector<std::shared_ptr<Feature>> FeatureManager::getFeatures() { return m_features; }

std::shared_ptr<FeatureTreeNode> FeatureManager::getFeatureTree() { return m_root; }

// Linear search for an exact match; the first hit wins. Features that cannot report their name are
// passed over, and a null name finds nothing.
std::shared_ptr<Feature> FeatureManager::getFeature(const char* name) {
    if (name == nullptr) return {};
    std::string featureName;
    for (const auto& feature : m_features) {
        if (feature->getName(featureName) == 0 && featureName == name) return feature;
    }
    return {};
}

// Never returns an empty pointer, which is why the accessors below can dereference the result
// directly.
std::shared_ptr<Feature> FeatureManager::require(const char* name) {
    auto feature = getFeature(name);
    if (!feature) {
        throw NotFoundException(std::string("Feature with name \")") + (name ? name : "") + "\" was not found!");
    }
    return feature;
}

void FeatureManager::getBool(const char* name, bool* out) { throwOnError(require(name)->getBool(out)); }
void FeatureManager::getString(const char* name, std::string& out) { throwOnError(require(name)->getString(out)); }
void FeatureManager::getFloat(const char* name, double* out) { throwOnError(require(name)->getFloat(out)); }
void FeatureManager::getInt(const char* name, std::int64_t* out) { throwOnError(require(name)->getInt(out)); }
void FeatureManager::getParameter(const char* name, vyxFeatureParameter* out) {
    throwOnError(require(name)->getParameter(out));
}
void FeatureManager::setBool(const char* name, bool value) { throwOnError(require(name)->setBool(value)); }
void FeatureManager::setString(const char* name, const std::string& value) {
    throwOnError(require(name)->setString(value));
}
void FeatureManager::setFloat(const char* name, double value) { throwOnError(require(name)->setFloat(value)); }
void FeatureManager::setInt(const char* name, std::int64_t value) { throwOnError(require(name)->setInt(value)); }
void FeatureManager::execute(const char* name) { throwOnError(require(name)->execute()); }

void FeatureManager::onModuleHandle(vyxHandle handle, vyxModuleLevel level) { readAllFeatures(handle, level); }

void FeatureManager::releaseInvalidateCallbacks() {
    std::lock_guard lock(m_mutex);
    for (const auto& feature : m_features) {
        // The list holds the Feature interface, but only BaseFeature has this callback to release;
        // other implementations are skipped.
        if (auto* own = dynamic_cast<BaseFeature*>(feature.get())) own->releaseInvalidateCallback();
    }
}

void FeatureManager::readAllFeatures(vyxHandle handle, vyxModuleLevel level) {
    // Comes before the list is cleared because callers may still share the old features: dropping
    // them here need not destroy them, so their callbacks must be released explicitly.
    releaseInvalidateCallbacks();
    std::lock_guard lock(m_mutex);
    m_features.clear();
    readNode(handle, level, "Root", 0, nullptr);
}

namespace {

// Walks from the node up to the root; one unavailable ancestor is enough for false. The flag
// starts as false on each step, so an ancestor whose query leaves it unset also counts as
// unavailable.
bool nodeAvailable(const std::shared_ptr<FeatureTreeNode>& node) {
    for (auto current = node; current; current = current->parent.lock()) {
        bool available = false;
        current->feature->isAvailable(&available);
        if (!available) return false;
    }
    return true;
}

}  // namespace

// Adds one entry and then its children, depth first. An entry whose record cannot be read is left
// out together with everything below it.
void FeatureManager::readNode(vyxHandle handle, vyxModuleLevel level, const std::string& name, int depth,
                              const std::shared_ptr<FeatureTreeNode>& parent) {
    auto record = std::make_unique<vyxFeatureParameter>();
    if (vyx().getFeatureParameter(handle, name.c_str(), record.get(), level) != 0) return;
    // A feature cannot be more available than the entries above it, so its own access mode is
    // overridden. The root has no parent and keeps what was reported.
    if (record->isFeature != 0 && parent && !nodeAvailable(parent)) {
        record->accessMode = VYX_ACCESS_NOT_AVAILABLE;
    }
    // For these entries the requested name replaces the reported one, so that getFeature finds
    // them under the name used in the tree. Copying one byte less than the field keeps the
    // terminator.
    if (record->isFeature == 0) {
        std::memset(record->name, 0, sizeof(record->name));
        std::strncpy(record->name, name.c_str(), sizeof(record->name) - 1);
    }
    auto feature = std::make_shared<BaseFeature>(handle, level, *record);
    auto node = std::make_shared<FeatureTreeNode>(parent, feature);
    // Must happen before the children are read: the getFeature test in the loop then recognises
    // this entry, so a tree that refers back to it cannot recurse forever.
    m_features.push_back(feature);
    if (parent) {
        parent->children.push_back(node);
    } else {
        m_root = node;
    }
    // Entries with isFeature equal to 0 stay leaves; their children are not asked for.
    if (record->isFeature == 0) return;

    char childName[255];
    // The number of children is not known beforehand, so the index rises until the call reports an
    // error.
    for (std::uint32_t index = 0;; ++index) {
        std::memset(childName, 0, sizeof(childName));
        std::uint32_t childType = 0;
        if (vyx().iterateFeatureTree(handle, name.c_str(), index, childName, sizeof(childName), &childType, level) !=
            0) {
            break;
        }
        childName[sizeof(childName) - 1] = '\0';
        // A name already listed is not added again. If two branches contain the same feature, it
        // appears only under the branch read first.
        if (childType == 0 || getFeature(childName)) continue;
        readNode(handle, level, childName, depth + 1, node);
    }
}

}  // namespace VYX
