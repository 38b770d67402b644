// One feature of a module as its users see it: value, range, increment, enum entries and access,
// each answered with a vyxErr; observers hear when it is invalidated. BaseFeature is the library's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/Exceptions.h"
#include "vyx/vyxTypes.h"

namespace VYX {

using FeatureType = std::int32_t;  // a vyxFeatureType value

class FeatureObserverInterface;

// Operations return a vyxErr (0 success) and do not throw, except unsupported().
class Feature {
public:
    virtual ~Feature() = default;
    virtual vyxErr getName(std::string& out) = 0;
    virtual vyxErr getDisplayName(std::string& out) = 0;
    virtual vyxErr getEnumEntryDisplayNames(std::vector<std::string>& out, bool all) = 0;
    virtual vyxErr getEnumEntryMap(std::map<std::string, std::string>& out, bool all) = 0;
    virtual vyxErr getToolTip(std::string& out) = 0;
    virtual vyxErr getEnumEntryToolTips(std::vector<std::string>& out, bool all) = 0;
    virtual vyxErr getType(FeatureType* out) = 0;
    virtual bool registerObserver(std::shared_ptr<FeatureObserverInterface> observer) = 0;
    virtual bool unregisterObserver(std::shared_ptr<FeatureObserverInterface> observer) = 0;
    virtual vyxErr getString(std::string& out) = 0;
    virtual vyxErr getBool(bool* out) = 0;
    virtual vyxErr getFloat(double* out) = 0;
    virtual vyxErr getInt(std::int64_t* out) = 0;
    virtual vyxErr getEnumEntrySymbolics(std::vector<std::string>& out, bool all) = 0;
    virtual vyxErr setString(const std::string& value) = 0;
    virtual vyxErr setString(const char* value) = 0;
    virtual vyxErr setBool(bool value) = 0;
    virtual vyxErr setFloat(double value) = 0;
    virtual vyxErr setInt(std::int64_t value) = 0;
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

}  // namespace VYX
