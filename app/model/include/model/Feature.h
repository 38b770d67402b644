// Features of a module, their tree and the module's feature manager.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/Exceptions.h"
#include "vyx/vyxTypes.h"

namespace VYX {

using FeatureType = std::int32_t;  // a vyxFeatureType value

// Needed up front because the observer interface and Feature refer to each other.
class Feature;

class FeatureObserverInterface {
public:
    virtual ~FeatureObserverInterface() = default;
    // The feature arrives as a reference to a shared pointer; an observer that needs it after the
    // call has to copy the pointer.
    virtual void onFeatureInvalidated(const std::shared_ptr<Feature>& feature) = 0;
};

// Operations return a vyxErr (0 success) and do not throw, except unsupported().
class Feature {
public:
    virtual ~Feature() = default;
    // As in the other getters, the value comes back through out and the return value is only the
    // status. Check for 0 before using out.
    virtual vyxErr getName(std::string& out) = 0;
    virtual vyxErr getDisplayName(std::string& out) = 0;
    virtual vyxErr getEnumEntryDisplayNames(std::vector<std::string>& out, bool all) = 0;
    virtual vyxErr getEnumEntryMap(std::map<std::string, std::string>& out, bool all) = 0;
    virtual vyxErr getToolTip(std::string& out) = 0;
    virtual vyxErr getEnumEntryToolTips(std::vector<std::string>& out, bool all) = 0;
    // FeatureType is a plain integer, so the compiler does not check that a number compared with
    // it is a real feature type.
    virtual vyxErr getType(FeatureType* out) = 0;
    // Returns a bool and not a vyxErr, so true means success here, while 0 does for the operations
    // around it.
    virtual bool registerObserver(std::shared_ptr<FeatureObserverInterface> observer) = 0;
    virtual bool unregisterObserver(std::shared_ptr<FeatureObserverInterface> observer) = 0;
    virtual vyxErr getString(std::string& out) = 0;
    virtual vyxErr getBool(bool* out) = 0;
    virtual vyxErr getFloat(double* out) = 0;
    virtual vyxErr getInt(std::int64_t* out) = 0;
    virtual vyxErr getEnumEntrySymbolics(std::vector<std::string>& out, bool all) = 0;
    virtual vyxErr setString(const std::string& value) = 0;
    // A string literal picks this overload directly, without building a std::string first.
    virtual vyxErr setString(const char* value) = 0;
    virtual vyxErr setBool(bool value) = 0;
    virtual vyxErr setFloat(double value) = 0;
    virtual vyxErr setInt(std::int64_t value) = 0;
    // With two integer overloads, an unsigned 32-bit argument is ambiguous and does not compile;
    // cast it to one of the two types.
    virtual vyxErr setInt(std::int32_t value) = 0;
    virtual vyxErr getFloatRange(double* min, double* max) = 0;
    virtual vyxErr getIntRange(std::int64_t* min, std::int64_t* max) = 0;
    virtual vyxErr getFloatIncrement(double* out) = 0;
    virtual vyxErr getIntIncrement(std::int64_t* out) = 0;
    virtual vyxErr execute() = 0;
    // Declared for other implementations; the library's feature does not support it.
    virtual vyxErr unsupported() = 0;
    virtual vyxErr isWritable(bool* out) = 0;
    virtual vyxErr isAvailable(bool* out) = 0;
    virtual vyxErr isFeature(bool* out) = 0;
    virtual vyxErr isEnumEntryAvailable(const std::string& entry, bool* out) = 0;
    virtual vyxErr getParameter(vyxFeatureParameter* out) = 0;
    virtual vyxErr getEnumEntry(vyxFeatureParameter* out) = 0;
};

// One node of the feature tree. A parent owns its children through shared pointers, so holding the
// root keeps the whole tree alive, while holding a child does not keep its parent: lock() on
// parent can return null.
class FeatureTreeNode {
public:
    // Only stores the link upwards. Whoever builds the tree must also add the new node to the
    // parent's children. Inside the initializers the names in brackets mean the parameters, not
    // the members.
    FeatureTreeNode(std::shared_ptr<FeatureTreeNode> parent, std::shared_ptr<Feature> feature)
        : feature(std::move(feature)), parent(std::move(parent)) {}

    std::shared_ptr<Feature> feature;
    // Weak, so that a tree does not keep itself alive.
    std::weak_ptr<FeatureTreeNode> parent;
    std::vector<std::shared_ptr<FeatureTreeNode>> children;
};

// Reaches features by name. Unlike Feature, its getters and setters return void, so a caller gets
// no status code to test.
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

// The feature of the native library. It can hand out shared pointers to itself, which observers
// need, so it must be owned by a shared_ptr before it notifies anyone; shared_from_this does not
// work in the constructor.
class BaseFeature : public Feature, public std::enable_shared_from_this<BaseFeature> {
public:
    BaseFeature(vyxHandle handle, vyxModuleLevel level, const vyxFeatureParameter& parameter);
    ~BaseFeature() override;

    vyxErr getName(std::string& out) override;
    vyxErr getDisplayName(std::string& out) override;
    vyxErr getEnumEntryDisplayNames(std::vector<std::string>& out, bool all) override;
    vyxErr getEnumEntryMap(std::map<std::string, std::string>& out, bool all) override;
    vyxErr getToolTip(std::string& out) override;
    vyxErr getEnumEntryToolTips(std::vector<std::string>& out, bool all) override;
    vyxErr getType(FeatureType* out) override;
    bool registerObserver(std::shared_ptr<FeatureObserverInterface> observer) override;
    bool unregisterObserver(std::shared_ptr<FeatureObserverInterface> observer) override;
    vyxErr getString(std::string& out) override;
    vyxErr getBool(bool* out) override;
    vyxErr getFloat(double* out) override;
    vyxErr getInt(std::int64_t* out) override;
    vyxErr getEnumEntrySymbolics(std::vector<std::string>& out, bool all) override;
    // Both setString overloads are overridden, as are both setInt overloads. Overriding just one
    // would hide the other from callers that use a BaseFeature directly.
    vyxErr setString(const std::string& value) override;
    vyxErr setString(const char* value) override;
    vyxErr setBool(bool value) override;
    vyxErr setFloat(double value) override;
    vyxErr setInt(std::int64_t value) override;
    vyxErr setInt(std::int32_t value) override;
    vyxErr getFloatRange(double* min, double* max) override;
    vyxErr getIntRange(std::int64_t* min, std::int64_t* max) override;
    vyxErr getFloatIncrement(double* out) override;
    vyxErr getIntIncrement(std::int64_t* out) override;
    vyxErr execute() override;
    vyxErr unsupported() override;
    vyxErr isWritable(bool* out) override;
    vyxErr isAvailable(bool* out) override;
    vyxErr isFeature(bool* out) override;
    vyxErr isEnumEntryAvailable(const std::string& entry, bool* out) override;
    vyxErr getParameter(vyxFeatureParameter* out) override;
    vyxErr getEnumEntry(vyxFeatureParameter* out) override;

    // The record the feature was created from.
    const vyxFeatureParameter& storedParameter() const { return *m_parameter; }

    // Tells the observers; called by the library's invalidation callback.
    void notifyObservers();
    // Takes back the library callback this feature registered, if any; afterwards it
    // registers none (its camera closes or its list is replaced).
    void releaseInvalidateCallback();

private:
    // Selects which text of an enum entry is collected, so that one routine can serve the display
    // name, tooltip and symbolic lists.
    enum class EntryField { DisplayName, ToolTip, Symbolic };
    // The targets are pointers because the list getters need only a list and getEnumEntryMap only
    // a map.
    vyxErr appendEntries(std::vector<std::string>* list, std::map<std::string, std::string>* map,
                         EntryField field, bool all);
    vyxErr readAccessMode(std::uint32_t& mode);

    // The feature owns its record, so storedParameter's reference is valid only as long as the
    // feature lives.
    std::unique_ptr<vyxFeatureParameter> m_parameter;
    vyxHandle m_handle;
    vyxModuleLevel m_level;
    // Atomic, so it can be tested without taking m_callbackMutex.
    std::atomic<bool> m_callbackRegistered = false;
    // A plain bool, unlike the flag above, so it must be read and written under m_callbackMutex.
    bool m_callbackReleased = false;
    std::mutex m_callbackMutex;  // registration and release; never held while observers run
    // Separate from m_callbackMutex, so the observer list can be locked without holding up
    // callback registration or release.
    std::mutex m_observerMutex;
    // Keyed by the pointer itself, so one observer has at most one entry. The entries are strong:
    // an observer stays alive until it is removed or the feature goes. If it also holds the
    // feature, the two keep each other alive until it is unregistered.
    std::map<std::shared_ptr<FeatureObserverInterface>, std::shared_ptr<FeatureObserverInterface>>
        m_observers;
};

// Keeps the same module's features in two forms, a flat list and a tree. Its mutex means it cannot
// be copied.
class FeatureManager : public FeatureManagerInterface {
public:
    FeatureManager() = default;

    // Returns a copy of the vector, so a caller can loop over it even if the list is rebuilt
    // meanwhile. The features themselves are shared, not copied.
    std::vector<std::shared_ptr<Feature>> getFeatures() override;
    // A caller that holds the returned root keeps that tree alive even after m_root is replaced,
    // so it may be looking at an older tree.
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
    // Gets the parent node so that what it reads can be hung into the tree below it.
    void readNode(vyxHandle handle, vyxModuleLevel level, const std::string& name, int depth,
                  const std::shared_ptr<FeatureTreeNode>& parent);
    // Returns a shared pointer, so the feature stays valid for the caller even if the list is
    // replaced during the call.
    std::shared_ptr<Feature> require(const char* name);

    std::vector<std::shared_ptr<Feature>> m_features;
    std::shared_ptr<FeatureTreeNode> m_root;
    std::mutex m_mutex;
};

}  // namespace VYX
