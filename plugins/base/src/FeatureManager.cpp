/*
 * Finds features by name in an index built once at construction, then reads, describes or writes
 * them. Calls that take a name resolve it through getFeature, which throws for an unknown one, and
 * go on with the shared pointer; getType then decides which typed getter or setter applies. Error
 * codes from a feature mostly become exceptions through VYX::throwOnError, while some queries fold
 * a failure into a false or empty result. A numeric write is aligned to the increment grid,
 * clamped, sent and read back, so the caller learns what the feature really holds.
 */
#include "plugin_base/FeatureManager.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "model/Exceptions.h"
#include "model/IncrementGrid.h"
#include "plugin_base/FeatureAccess.h"

namespace {

// The size of unit stands for all five text fields blanked in getCurrentEnumEntryParameter, so
// none of them may be smaller than unit.
constexpr std::size_t kTextFieldSize = sizeof(vyxFeatureParameter::unit);

// The overloads here that take a feature call this first, so a null pointer ends in an exception
// instead of a dereference.
void requireFeature(const std::shared_ptr<VYX::Feature>& feature) {
    if (!feature) throw VYX::InvalidParameterException("Feature was nullptr!");
}

// Ordering comparisons with NaN are false, so the clamp in setValue would pass it on unchanged;
// this check has to come before it.
void refuseNotANumber(double value, const QString& name) {
    if (std::isnan(value)) {
        throw VYX::InvalidParameterException("Value for feature " + name.toStdString() + " is not a number!");
    }
}

}  // namespace

// An empty sink is allowed: getDisplayName and getValueAsDouble test it before the call, and their
// reports are then dropped.
FeatureManager::FeatureManager(const std::vector<std::shared_ptr<VYX::Feature>>& features)
    : FeatureManager(features, ErrorSink{}) {}

FeatureManager::FeatureManager(const std::vector<std::shared_ptr<VYX::Feature>>& features, ErrorSink errorSink)
    : m_features(features), m_errorSink(std::move(errorSink)) {
    // Null features and empty names stay out of the index, so a lookup that succeeds gives a
    // usable pointer. When two features share a name, the later one in the vector replaces the
    // earlier.
    for (const auto& feature : m_features) {
        if (!feature) continue;
        std::string name;
        feature->getName(name);
        if (!name.empty()) m_index[name] = feature;
    }
}

// Tells only whether the name is in the index, without asking the feature; an indexed feature can
// still be unavailable. Unlike getFeature it does not throw for an unknown name.
bool FeatureManager::hasFeature(const QString& name) const { return m_index.count(name.toStdString()) != 0; }

// Throws instead of returning null, which is why the callers here use the result unchecked.
std::shared_ptr<VYX::Feature> FeatureManager::getFeature(const std::string& name) const {
    auto it = m_index.find(name);
    if (it == m_index.end()) throw VYX::NotFoundException("Feature " + name + " was not found!");
    return it->second;
}

std::shared_ptr<VYX::Feature> FeatureManager::getFeature(const QString& name) const {
    return getFeature(name.toStdString());
}

std::shared_ptr<VYX::Feature> FeatureManager::getFeature(const QString& name, const QString& alternativeName) const {
    return getFeature(name, alternativeName, QString());
}

// Tries the names in the order given and returns the first one indexed; the search does not ask
// whether that feature is available.
std::shared_ptr<VYX::Feature> FeatureManager::getFeature(const QString& name, const QString& alternativeName1,
                                                         const QString& alternativeName2) const {
    QString lastTried = name;
    for (const QString* candidate : {&name, &alternativeName1, &alternativeName2}) {
        // The comparison is by address, so only the alternatives are skipped when empty. An empty
        // first name is still looked up and fails, because empty names are not indexed.
        if (candidate != &name && candidate->isEmpty()) continue;
        lastTried = *candidate;
        auto it = m_index.find(candidate->toStdString());
        if (it != m_index.end()) return it->second;
    }
    // Reached only after all lookups failed, so this call throws; it is used for its message. With
    // "A" and "B" unknown and the third name empty, the error names "B".
    return getFeature(lastTried.toStdString());
}

int FeatureManager::getType(std::shared_ptr<VYX::Feature> feature) {
    requireFeature(feature);
    VYX::FeatureType type = 0;
    VYX::throwOnError(feature->getType(&type));
    return type;
}

int FeatureManager::getType(const QString& name) { return getType(getFeature(name)); }

QStringList FeatureManager::getEnumEntries(std::shared_ptr<VYX::Feature> feature) {
    requireFeature(feature);
    std::vector<std::string> symbolics;
    VYX::throwOnError(feature->getEnumEntrySymbolics(symbolics, false));
    QStringList entries;
    for (const auto& symbolic : symbolics) entries << QString::fromStdString(symbolic);
    return entries;
}

// Keeps the order of getEnumEntries and asks the feature once per entry. An error on one entry
// throws and the whole list is lost.
QStringList FeatureManager::getAvailableEnumEntries(const QString& name, const QString& alternativeName) {
    auto feature = getFeature(name, alternativeName, QString());
    QStringList available;
    for (const QString& entry : getEnumEntries(feature)) {
        if (isEnumEntryAvailable(feature, entry)) available << entry;
    }
    return available;
}

QStringList FeatureManager::getAvailableEnumEntries(const QString& name) {
    return getAvailableEnumEntries(name, QString());
}

bool FeatureManager::isEnumEntryAvailable(std::shared_ptr<VYX::Feature> feature, QString entry) {
    requireFeature(feature);
    bool found = false;
    VYX::throwOnError(feature->isEnumEntryAvailable(entry.toStdString(), &found));
    return found;
}

// A failed query counts as not available, but an unknown name still throws;
// FeatureView::isFeatureAvailable catches that.
bool FeatureManager::isAvailable(const QString& name) {
    bool available = false;
    return getFeature(name)->isAvailable(&available) == 0 && available;
}

// Answers false when the query fails, whereas the overload taking a feature, and isFeatureWritable
// through it, throw in that case.
bool FeatureManager::isWritable(const QString& name) {
    bool writable = false;
    return getFeature(name)->isWritable(&writable) == 0 && writable;
}

bool FeatureManager::isWritable(std::shared_ptr<VYX::Feature> feature) {
    requireFeature(feature);
    bool writable = false;
    VYX::throwOnError(feature->isWritable(&writable));
    return writable;
}

bool FeatureManager::isFeatureWritable(const QString& name) { return isWritable(getFeature(name)); }

QString FeatureManager::getString(std::shared_ptr<VYX::Feature> feature) {
    requireFeature(feature);
    std::string value;
    VYX::throwOnError(feature->getString(value));
    return QString::fromStdString(value);
}

QString FeatureManager::getString(const QString& name) { return getString(getFeature(name, QString())); }

// An empty result can mean either a feature that is not writable or one whose text is empty.
QString FeatureManager::getStringIfWritable(const QString& name) {
    auto feature = getFeature(name);
    return isWritable(feature) ? getString(feature) : QString();
}

// For an enumeration this gives the tool tip of the current entry, not that of the feature.
// Exceptions, including the one for an unknown name, end in an empty string, so callers need no
// handler.
QString FeatureManager::getToolTip(const QString& name) {
    try {
        if (getType(name) != kEnumeration) {
            std::string text;
            getFeature(name)->getToolTip(text);
            return QString::fromStdString(text);
        }
        const std::string current = getString(name).toStdString();
        auto feature = getFeature(name);
        std::vector<std::string> symbolics;
        std::vector<std::string> toolTips;
        feature->getEnumEntrySymbolics(symbolics, false);
        feature->getEnumEntryToolTips(toolTips, false);
        // The two lists are matched by position. With symbolics Off, On and the current value On,
        // i is 1 and toolTips[1] is returned, or an empty string if only one tool tip came back.
        for (std::size_t i = 0; i < symbolics.size(); ++i) {
            if (symbolics[i] == current) return i < toolTips.size() ? QString::fromStdString(toolTips[i]) : QString();
        }
    } catch (const std::exception&) {}
    return {};
}

QString FeatureManager::getDisplayName(const QString& name) { return getDisplayName(QStringList{name, QString()}); }

// Returns the first non-empty text among the names. An error with one name goes to the sink and
// the loop moves on, so a missing first name does not hide a usable second one.
QString FeatureManager::getDisplayName(const QStringList& names) {
    for (const QString& name : names) {
        try {
            auto feature = getFeature(name);
            std::string text;
            if (getType(feature) == kEnumeration) {
                const std::string current = getString(feature).toStdString();
                std::vector<std::string> symbolics;
                std::vector<std::string> displayNames;
                feature->getEnumEntrySymbolics(symbolics, false);
                VYX::throwOnError(feature->getEnumEntryDisplayNames(displayNames, false));
                // The position of the current entry picks its display name. Without a match, or
                // with too few display names, text stays empty and the next name is tried.
                for (std::size_t i = 0; i < symbolics.size(); ++i) {
                    if (symbolics[i] != current) continue;
                    if (i < displayNames.size()) text = displayNames[i];
                    break;
                }
            } else {
                VYX::throwOnError(feature->getDisplayName(text));
            }
            if (!text.empty()) return QString::fromStdString(text);
        } catch (const std::exception& e) {
            if (m_errorSink) m_errorSink(PlugInHostLogError, QString::fromUtf8(e.what()));
        }
    }
    return {};
}

// The structure starts zeroed, so members that getParameter does not fill read as zero.
vyxFeatureParameter FeatureManager::getFeatureParameter(const std::shared_ptr<VYX::Feature>& feature) {
    requireFeature(feature);
    vyxFeatureParameter parameter{};
    VYX::throwOnError(feature->getParameter(&parameter));
    return parameter;
}

vyxFeatureParameter FeatureManager::getFeatureParameter(const QString& name) {
    return getFeatureParameter(name, QString(), QString());
}

vyxFeatureParameter FeatureManager::getFeatureParameter(const QString& name, const QString& alternativeName1,
                                                        const QString& alternativeName2) {
    return getFeatureParameter(getFeature(name, alternativeName1, alternativeName2));
}

vyxFeatureParameter FeatureManager::getCurrentEnumEntryParameter(const std::shared_ptr<VYX::Feature>& feature) {
    requireFeature(feature);
    vyxFeatureParameter parameter{};
    // Must run before getEnumEntry: a text field that call leaves alone then reads as blanks
    // rather than zeros.
    for (char* field :
         {parameter.stringValue, parameter.displayName, parameter.name, parameter.toolTip, parameter.unit}) {
        std::memset(field, ' ', kTextFieldSize);
    }
    VYX::throwOnError(feature->getEnumEntry(&parameter));
    return parameter;
}

vyxFeatureParameter FeatureManager::getCurrentEnumEntryParameter(const QString& name) {
    return getCurrentEnumEntryParameter(getFeature(name));
}

// The result is ordered by symbolic name, since both maps sort by key; the feature's own entry
// order is not kept.
QMap<QString, QString> FeatureManager::getEnumEntryMap(const QString& name) {
    auto feature = getFeature(name, QString());
    std::map<std::string, std::string> entries;
    feature->getEnumEntryMap(entries, false);
    QMap<QString, QString> out;
    for (const auto& [symbolic, displayName] : entries) {
        out.insert(QString::fromStdString(symbolic), QString::fromStdString(displayName));
    }
    return out;
}

// Converts by type: a boolean becomes 1 or 0 and an integer is cast, which rounds beyond 2^53.
// Other types cause a warning, not an exception.
double FeatureManager::getValueAsDouble(const QString& name, const QString& alternativeName1,
                                        const QString& alternativeName2) {
    auto feature = getFeature(name, alternativeName1, alternativeName2);
    switch (getType(feature)) {
        case kBoolean: {
            bool value = false;
            getFeatureValue(feature, &value);
            return value ? 1.0 : 0.0;
        }
        case kInteger: {
            std::int64_t value = 0;
            getFeatureValue(feature, &value);
            return static_cast<double>(value);
        }
        case kFloat: {
            double value = 0.0;
            getFeatureValue(feature, &value);
            return value;
        }
        default:
            if (m_errorSink) {
                m_errorSink(PlugInHostLogWarning,
                            "Feature " + name +
                                " is not a integer nor floating point type. Cannot be converted to double type!");
            }
            // A marker rather than a reading, so callers that may meet other types must check for
            // it. Passed to toSpinBoxInt, for example, it would come out as INT_MIN.
            return std::numeric_limits<double>::lowest();
    }
}

double FeatureManager::getValueAsDouble(const QString& name) { return getValueAsDouble(name, QString(), QString()); }

// Returns the current value and hands out the limits through pointers, each of which may be null.
// The maximum is lowered to the last point the increment can reach: with minimum 0, maximum 10 and
// increment 4 it is 8. Types other than integer and float throw.
double FeatureManager::getRange(const QString& name, const QString& alternativeName1, const QString& alternativeName2,
                                bool* writable, double* min, double* max, double* increment) {
    auto feature = getFeature(name, alternativeName1, alternativeName2);
    const bool isWritableNow = isWritable(feature);
    // Stored ahead of the value and limit reads, so the caller has it even if one of those throws;
    // min, max and increment are stored only once all reads are done.
    if (writable) *writable = isWritableNow;
    double value = 0.0;
    double low = 0.0;
    double high = 0.0;
    double step = 0.0;
    const int type = getType(feature);
    if (type == kInteger) {
        std::int64_t v = 0, lo = 0, hi = 0;
        getFeatureValue(feature, &v);
        getFeatureMinMax(feature, &lo, &hi);
        value = static_cast<double>(v);
        low = static_cast<double>(lo);
        high = static_cast<double>(hi);
        // An increment that cannot be read is no error here: the step becomes 1 and the maximum
        // stays as the feature reported it.
        try {
            std::int64_t inc = 0;
            getFeatureIncrement(feature, &inc);
            step = static_cast<double>(inc);
            high = VYX::gridPointAtOrBelow(high, low, step);
        } catch (const std::exception&) {
            step = 1.0;
        }
    } else if (type == kFloat) {
        getFeatureValue(feature, &value);
        getFeatureMinMax(feature, &low, &high);
        // The same fallback as for integers, but with a step of 0.01, because a whole step could
        // be too coarse for a float.
        try {
            getFeatureIncrement(feature, &step);
            high = VYX::gridPointAtOrBelow(high, low, step);
        } catch (const std::exception&) {
            step = 0.01;
        }
    } else {
        throw VYX::InvalidParameterException("Feature type not supporting min/max/inc!");
    }
    if (min) *min = low;
    if (max) *max = high;
    if (increment) *increment = step;
    return value;
}

double FeatureManager::getRange(const QString& name, double* min, double* max, double* increment) {
    return getRange(name, QString(), QString(), nullptr, min, max, increment);
}

// The increment is still read, since the maximum is aligned with it; only the output is left out.
double FeatureManager::getRange(const QString& name, double* min, double* max) {
    return getRange(name, QString(), QString(), nullptr, min, max, nullptr);
}

// Writes a number in the feature's own type and returns the value read back, which can differ from
// the argument. With minimum 0, maximum 10 and increment 4, a value of 7 is sent as 4, 9 as 8, 50
// as 8 and -3 as 0. A boolean takes anything above zero as true.
double FeatureManager::setValue(const QString& name, const QString& alternativeName1, const QString& alternativeName2,
                                double value) {
    auto feature = getFeature(name, alternativeName1, alternativeName2);
    const int type = getType(feature);
    if (type == kBoolean) {
        const bool state = value > 0.0;
        // Without write access the setter is not called; the no-access code goes into throwOnError
        // instead, so refusal and failed write leave by the same path.
        VYX::throwOnError(isWritable(feature) ? feature->setBool(state) : VYX::NoAccessException::kCode);
        bool readBack = false;
        getFeatureValue(feature, &readBack);
        return readBack ? 1.0 : 0.0;
    }
    // For the remaining types nothing is written and the argument comes back unchanged.
    if (type != kInteger && type != kFloat) return value;
    // Snapping a NaN gives NaN, which no integer can hold and no camera should get.
    refuseNotANumber(value, name);
    if (type == kInteger) {
        std::int64_t lo = 0, hi = 0, inc = 0;
        // Limits and increment are read before the write, so an exception from either leaves the
        // feature untouched.
        getFeatureMinMax(feature, &lo, &hi);
        getFeatureIncrement(feature, &inc);
        const double m = static_cast<double>(lo);
        const double step = static_cast<double>(inc);
        // The reported maximum need not lie on the grid. Clamping to 10 on the grid 0, 4, 8 would
        // send a value between two steps, so the bound is 8.
        const double alignedMax =
            static_cast<double>(static_cast<std::int64_t>(VYX::gridPointAtOrBelow(static_cast<double>(hi), m, step)));
        double target = VYX::gridPointAtOrBelow(value, m, step);
        // The lower bound is tested first and wins. A value below the minimum has a grid point
        // below it too, such as -4 for -3, and is raised to the minimum here.
        target = m > target ? m : (target > alignedMax ? alignedMax : target);
        VYX::throwOnError(isWritable(feature) ? feature->setInt(static_cast<std::int64_t>(target))
                                              : VYX::NoAccessException::kCode);
        // The feature may settle on another value than the one sent; LogSpinBox::onValueChanged
        // compares this result with the operator's input.
        std::int64_t readBack = 0;
        getFeatureValue(feature, &readBack);
        return static_cast<double>(readBack);
    }
    double m = 0.0, high = 0.0, step = 0.0;
    getFeatureMinMax(feature, &m, &high);
    getFeatureIncrement(feature, &step);
    const double alignedMax = VYX::gridPointAtOrBelow(high, m, step);
    // Floats take the same steps without the integer casts. With minimum 0.5 and increment 0.25, a
    // value of 1.1 becomes 1.0.
    double target = VYX::gridPointAtOrBelow(value, m, step);
    target = m > target ? m : (target > alignedMax ? alignedMax : target);
    VYX::throwOnError(isWritable(feature) ? feature->setFloat(target) : VYX::NoAccessException::kCode);
    double readBack = 0.0;
    getFeatureValue(feature, &readBack);
    return readBack;
}

double FeatureManager::setValue(const QString& name, double value) {
    return setValue(name, QString(), QString(), value);
}

// Success is the only result returned; a failure or an unknown name throws, so callers must catch
// rather than test for false.
bool FeatureManager::execute(const QString& name) {
    VYX::throwOnError(getFeature(name)->execute());
    return true;
}

// Returns the text read back, so a caller sees a changed or refused text by comparing it with what
// was passed, as LineEdit::onTextChanged does.
QString FeatureManager::setString(const QString& name, const QString& value) {
    // The temporary std::string lives to the end of this statement, so the pointer holds for the
    // duration of the call.
    getFeature(name, QString(), QString())->setString(value.toStdString().c_str());
    return getString(name);
}
