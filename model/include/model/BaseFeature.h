// A feature read and written through the library by module handle and name; registers the
// library's invalidation callback with its first observer and takes back only what it registered.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/Feature.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class FeatureObserverInterface;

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
    enum class EntryField { DisplayName, ToolTip, Symbolic };
    vyxErr appendEntries(std::vector<std::string>* list, std::map<std::string, std::string>* map, EntryField field,
                         bool all);
    vyxErr readAccessMode(std::uint32_t& mode);

    std::unique_ptr<vyxFeatureParameter> m_parameter;
    vyxHandle m_handle;
    vyxModuleLevel m_level;
    std::atomic<bool> m_callbackRegistered = false;
    bool m_callbackReleased = false;
    std::mutex m_callbackMutex;  // registration and release; never held while observers run
    std::mutex m_observerMutex;
    std::map<std::shared_ptr<FeatureObserverInterface>, std::shared_ptr<FeatureObserverInterface>> m_observers;
};

}  // namespace VYX
