/*
 * Wraps one named feature of a module: value calls pass the handle, the feature's name and the
 * level to the library and return its error code, 0 meaning success. Names, tool tip and type come
 * from the record copied at construction, while values, ranges and access modes are asked for
 * afresh. Invalidation runs the other way: registerObserver hooks a library callback on first
 * need, which reaches the observers through notifyObservers. Once the callback is released, the
 * feature takes no new observers.
 */
#include "model/BaseFeature.h"

#include <cstring>
#include <iostream>

#include "model/FeatureObserverInterface.h"
#include "model/VyxCalls.h"

namespace VYX {
namespace {

std::string describe(vyxErr code) {
    // Zeroed and closed by hand, so the text ends even if the library writes nothing or fills all
    // 512 bytes.
    char text[512] = {};
    vyx().getErrorDescription(code, text, sizeof(text));
    text[sizeof(text) - 1] = '\0';
    return text;
}

// Called by the library on one of its threads.
extern "C" void onFeatureInvalidated(const char* /*name*/, void* context) {
    // The context is the `this` given by registerObserver, so the object must outlive the
    // library's registration.
    if (context != nullptr) static_cast<BaseFeature*>(context)->notifyObservers();
}

}  // namespace

BaseFeature::BaseFeature(vyxHandle handle, vyxModuleLevel level, const vyxFeatureParameter& parameter)
    : m_parameter(std::make_unique<vyxFeatureParameter>(parameter)), m_handle(handle), m_level(level) {
    // Texts from outside are not trusted to be terminated.
    m_parameter->name[sizeof(m_parameter->name) - 1] = '\0';
    m_parameter->displayName[sizeof(m_parameter->displayName) - 1] = '\0';
    m_parameter->toolTip[sizeof(m_parameter->toolTip) - 1] = '\0';
}

BaseFeature::~BaseFeature() {
    {
        // Observers go before the callback does: an invalidation arriving in between finds an
        // empty list and returns before shared_from_this, which would throw during destruction.
        std::lock_guard lock(m_observerMutex);
        m_observers.clear();
    }
    releaseInvalidateCallback();
}

void BaseFeature::releaseInvalidateCallback() {
    // Only what this feature registered, and only once: the library's list may already
    // hold another feature's callback under the same name.
    std::lock_guard lock(m_callbackMutex);
    // Set even when nothing was registered, so a later registerObserver cannot hook the callback
    // again.
    m_callbackReleased = true;
    // The exchange makes repeated releases harmless: the destructor's call after an earlier
    // release ends here.
    if (!m_callbackRegistered.exchange(false)) return;
    const vyxErr result = vyx().unRegisterInvalidateCB(m_handle, m_parameter->name, m_level);
    if (result != 0) {
        std::cerr << "Failed to unregister invalidation callback! Err: " << describe(result) << "\n";
    }
}

vyxErr BaseFeature::getName(std::string& out) {
    out = m_parameter->name;
    return 0;
}

vyxErr BaseFeature::getDisplayName(std::string& out) {
    out = m_parameter->displayName;
    return 0;
}

vyxErr BaseFeature::getToolTip(std::string& out) {
    out = m_parameter->toolTip;
    return 0;
}

vyxErr BaseFeature::getType(FeatureType* out) {
    *out = m_parameter->featureType;
    return 0;
}

vyxErr BaseFeature::isFeature(bool* out) {
    *out = m_parameter->isFeature != 0;
    return 0;
}

// Serves all four enum getters. With a map it stores symbolic value to display name and ignores
// `list` and `field`; otherwise it appends the one text `field` selects. The list keeps what it
// already held, while the map is cleared, though only after the count was read successfully.
vyxErr BaseFeature::appendEntries(std::vector<std::string>* list, std::map<std::string, std::string>* map,
                                  EntryField field, bool all) {
    std::uint32_t count = 0;
    const vyxErr result = vyx().getFeatureEnumEntryCount(m_handle, m_parameter->name, &count, m_level);
    if (result != 0) return result;
    if (map != nullptr) map->clear();
    auto entry = std::make_unique<vyxFeatureParameter>();
    for (std::uint32_t index = 0; index < count; ++index) {
        // The record is reused, so without this a field the library leaves alone would show the
        // previous entry's text.
        std::memset(entry.get(), 0, sizeof(*entry));
        if (vyx().getFeatureEnumEntryByIndex(m_handle, m_parameter->name, static_cast<std::int32_t>(index), entry.get(),
                                             m_level) != 0) {
            // An unreadable entry is dropped and the result is still 0: with a count of 3 and a
            // failure at index 1, two texts come back, and the second belongs to index 2.
            continue;
        }
        // The filter does not depend on `field`, so names, tool tips and symbolics fetched with
        // the same `all` line up as long as the library reports the same entries.
        if (!all && (entry->visibility >= VYX_VISIBILITY_INVISIBLE || entry->accessMode < VYX_ACCESS_READ_ONLY)) {
            continue;
        }
        entry->displayName[sizeof(entry->displayName) - 1] = '\0';
        entry->toolTip[sizeof(entry->toolTip) - 1] = '\0';
        entry->stringValue[sizeof(entry->stringValue) - 1] = '\0';
        if (map != nullptr) {
            (*map)[entry->stringValue] = entry->displayName;
            continue;
        }
        switch (field) {
            case EntryField::DisplayName: list->emplace_back(entry->displayName); break;
            case EntryField::ToolTip: list->emplace_back(entry->toolTip); break;
            case EntryField::Symbolic: list->emplace_back(entry->stringValue); break;
        }
    }
    return 0;
}

vyxErr BaseFeature::getEnumEntryDisplayNames(std::vector<std::string>& out, bool all) {
    return appendEntries(&out, nullptr, EntryField::DisplayName, all);
}

vyxErr BaseFeature::getEnumEntryMap(std::map<std::string, std::string>& out, bool all) {
    return appendEntries(nullptr, &out, EntryField::Symbolic, all);
}

vyxErr BaseFeature::getEnumEntryToolTips(std::vector<std::string>& out, bool all) {
    return appendEntries(&out, nullptr, EntryField::ToolTip, all);
}

vyxErr BaseFeature::getEnumEntrySymbolics(std::vector<std::string>& out, bool all) {
    return appendEntries(&out, nullptr, EntryField::Symbolic, all);
}

// Returns true only when the observer was added: a duplicate, a failed hook or a released feature
// gives false. A failed hook is tried again at the next call.
bool BaseFeature::registerObserver(std::shared_ptr<FeatureObserverInterface> observer) {
    {
        std::lock_guard lock(m_callbackMutex);
        // A released feature belongs to a closed camera or a replaced list: it stays silent.
        if (!m_callbackRegistered && !m_callbackReleased) {
            const vyxErr result =
                vyx().registerInvalidateCB(m_handle, m_parameter->name, this, &onFeatureInvalidated, m_level);
            if (result != 0) {
                std::cerr << "Failed to register invalidation callback! Err: " << describe(result) << "\n";
            }
            m_callbackRegistered = result == 0;
        }
    }
    // Taken only after the callback mutex is free, so an invalidation fired during registration
    // can lock the observer list without waiting for the library call to finish.
    std::lock_guard lock(m_observerMutex);
    if (!m_callbackRegistered || m_observers.count(observer) != 0) return false;
    m_observers.emplace(observer, observer);
    return true;
}

bool BaseFeature::unregisterObserver(std::shared_ptr<FeatureObserverInterface> observer) {
    std::lock_guard lock(m_observerMutex);
    // The library callback stays hooked even when the last observer leaves; notifyObservers then
    // finds nothing to do.
    if (!m_callbackRegistered || m_observers.count(observer) == 0) return false;
    m_observers.erase(observer);
    return true;
}

void BaseFeature::notifyObservers() {
    // Observers are called from a copy, outside the lock, so they may register or unregister
    // during the call without deadlock. The copy also keeps them alive, and one removed meanwhile
    // can still get this last call.
    std::vector<std::shared_ptr<FeatureObserverInterface>> copy;
    {
        std::lock_guard lock(m_observerMutex);
        for (const auto& [key, observer] : m_observers) copy.push_back(observer);
    }
    if (copy.empty()) return;
    // Requires that a shared_ptr owns the feature; holding `self` keeps it alive until the last
    // observer has returned.
    const std::shared_ptr<Feature> self = shared_from_this();
    for (const auto& observer : copy) observer->onFeatureInvalidated(self);
}

vyxErr BaseFeature::getString(std::string& out) {
    std::uint64_t size = 0;
    // The null buffer asks for the size only; the second call fetches the text.
    vyxErr result = vyx().getFeatureString(m_handle, m_parameter->name, nullptr, &size, m_level);
    if (result != 0) return result;
    if (size == 0) return InvalidParameter;
    // The spare byte guarantees an end: for size 5 there are 6 zeroed bytes, so assign stops at
    // index 5 at the latest.
    std::vector<char> buffer(size + 1, '\0');
    result = vyx().getFeatureString(m_handle, m_parameter->name, buffer.data(), &size, m_level);
    if (result == 0) out.assign(buffer.data());
    return result;
}

vyxErr BaseFeature::getBool(bool* out) { return vyx().getFeatureBool(m_handle, m_parameter->name, out, m_level); }

vyxErr BaseFeature::getFloat(double* out) { return vyx().getFeatureFloat(m_handle, m_parameter->name, out, m_level); }

vyxErr BaseFeature::getInt(std::int64_t* out) { return vyx().getFeatureInt(m_handle, m_parameter->name, out, m_level); }

vyxErr BaseFeature::setString(const std::string& value) {
    return vyx().setFeatureString(m_handle, m_parameter->name, value.c_str(), m_level);
}

vyxErr BaseFeature::setString(const char* value) {
    // Null is written as an empty string, since building a std::string from a null pointer is
    // undefined.
    const std::string text = value != nullptr ? value : "";
    return setString(text);
}

vyxErr BaseFeature::setBool(bool value) { return vyx().setFeatureBool(m_handle, m_parameter->name, value, m_level); }

vyxErr BaseFeature::setFloat(double value) {
    return vyx().setFeatureFloat(m_handle, m_parameter->name, value, m_level);
}

vyxErr BaseFeature::setInt(std::int64_t value) {
    return vyx().setFeatureInt(m_handle, m_parameter->name, value, m_level);
}

// The cast picks the 64-bit overload; without it this function would call itself endlessly.
vyxErr BaseFeature::setInt(std::int32_t value) { return setInt(static_cast<std::int64_t>(value)); }

vyxErr BaseFeature::getFloatRange(double* min, double* max) {
    // The type is checked against the stored record, so a wrong type fails without a library call
    // and leaves the outputs untouched.
    if (m_parameter->featureType != VYX_FT_FLOAT) return SystemNotAvailable;
    // A new record is fetched because the one from construction is never refreshed and its limits
    // may be out of date.
    auto fresh = std::make_unique<vyxFeatureParameter>();
    const vyxErr result = vyx().getFeatureParameter(m_handle, m_parameter->name, fresh.get(), m_level);
    if (result == 0) {
        *min = fresh->floatMin;
        *max = fresh->floatMax;
    }
    return result;
}

vyxErr BaseFeature::getIntRange(std::int64_t* min, std::int64_t* max) {
    if (m_parameter->featureType != VYX_FT_INTEGER) return SystemNotAvailable;
    auto fresh = std::make_unique<vyxFeatureParameter>();
    const vyxErr result = vyx().getFeatureParameter(m_handle, m_parameter->name, fresh.get(), m_level);
    // On failure neither output is written, so callers must check the result before using them.
    if (result == 0) {
        *min = fresh->intMin;
        *max = fresh->intMax;
    }
    return result;
}

vyxErr BaseFeature::getFloatIncrement(double* out) {
    if (m_parameter->featureType != VYX_FT_FLOAT) return SystemNotAvailable;
    auto fresh = std::make_unique<vyxFeatureParameter>();
    const vyxErr result = vyx().getFeatureParameter(m_handle, m_parameter->name, fresh.get(), m_level);
    if (result == 0) *out = fresh->floatIncrement;
    return result;
}

vyxErr BaseFeature::getIntIncrement(std::int64_t* out) {
    if (m_parameter->featureType != VYX_FT_INTEGER) return SystemNotAvailable;
    auto fresh = std::make_unique<vyxFeatureParameter>();
    const vyxErr result = vyx().getFeatureParameter(m_handle, m_parameter->name, fresh.get(), m_level);
    if (result == 0) *out = fresh->intIncrement;
    return result;
}

vyxErr BaseFeature::execute() { return vyx().executeCommand(m_handle, m_parameter->name, m_level); }

vyxErr BaseFeature::unsupported() { throwNotImplemented(); }

vyxErr BaseFeature::readAccessMode(std::uint32_t& mode) {
    mode = 0;
    return vyx().getFeatureAccessMode(m_handle, m_parameter->name, &mode, m_level);
}

// A failed read reports false as well as the error. The comparison relies on access modes being
// ordered by the rights they give.
vyxErr BaseFeature::isWritable(bool* out) {
    std::uint32_t mode = 0;
    const vyxErr result = readAccessMode(mode);
    *out = result == 0 && mode >= VYX_ACCESS_READ_WRITE;
    return result;
}

vyxErr BaseFeature::isAvailable(bool* out) {
    std::uint32_t mode = 0;
    const vyxErr result = readAccessMode(mode);
    *out = result == 0 && mode >= VYX_ACCESS_READ_ONLY;
    return result;
}

// Available here means that the lookup by name succeeded; the record is scratch space, and the
// visibility and access mode appendEntries filters on are not consulted.
vyxErr BaseFeature::isEnumEntryAvailable(const std::string& entry, bool* out) {
    auto record = std::make_unique<vyxFeatureParameter>();
    const vyxErr result =
        vyx().getFeatureEnumEntryByName(m_handle, m_parameter->name, entry.c_str(), record.get(), m_level);
    *out = result == 0;
    return result;
}

// Fills the caller's record only; the stored copy that the name getters and type checks use stays
// as it was.
vyxErr BaseFeature::getParameter(vyxFeatureParameter* out) {
    return vyx().getFeatureParameter(m_handle, m_parameter->name, out, m_level);
}

vyxErr BaseFeature::getEnumEntry(vyxFeatureParameter* out) {
    return vyx().getFeatureEnum(m_handle, m_parameter->name, out, m_level);
}

}  // namespace VYX
