// A pass-through over a camera feature that records every write, so that tests see
// the sequence of writes a page makes ("Name=value", "Name()" for a command).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QStringList>

#include "model/Feature.h"
#include "model/FeatureObserverInterface.h"

namespace brindle::plugintest {

// One log is shared by the wrappers of a whole feature list, so writes to different features end
// up in a single sequence and a test can check their order across features.
class WriteLog {
public:
    void add(const QString& entry);
    // Returns the list by value: what a test holds stays as it was when later writes are added or
    // the log is cleared.
    QStringList entries() const;
    void clear();

private:
    // Mutable so that the const entries() can lock it too.
    mutable std::mutex m_mutex;
    QStringList m_entries;
};

// Reads go straight to the wrapped feature on each call and nothing is cached here, so a page sees
// the camera's current state and error codes. Subclasses such as FailingReads change a single read
// and inherit the rest.
class RecordingFeature : public VYX::Feature {
public:
    // inner may itself be a recording wrapper. Give the outer layer a log of its own in that case,
    // or one write is entered in the shared log by both layers.
    RecordingFeature(std::shared_ptr<VYX::Feature> inner, std::shared_ptr<WriteLog> log);

    vyxErr getName(std::string& out) override { return m_inner->getName(out); }
    vyxErr getDisplayName(std::string& out) override { return m_inner->getDisplayName(out); }
    vyxErr getEnumEntryDisplayNames(std::vector<std::string>& out, bool all) override {
        return m_inner->getEnumEntryDisplayNames(out, all);
    }
    vyxErr getEnumEntryMap(std::map<std::string, std::string>& out, bool all) override {
        return m_inner->getEnumEntryMap(out, all);
    }
    vyxErr getToolTip(std::string& out) override { return m_inner->getToolTip(out); }
    vyxErr getEnumEntryToolTips(std::vector<std::string>& out, bool all) override {
        return m_inner->getEnumEntryToolTips(out, all);
    }
    vyxErr getType(VYX::FeatureType* out) override { return m_inner->getType(out); }
    // The observer is registered with the wrapped feature, not with this object, so
    // unregisterObserver has to forward to the same place to find it again.
    bool registerObserver(std::shared_ptr<VYX::FeatureObserverInterface> observer) override {
        return m_inner->registerObserver(std::move(observer));
    }
    bool unregisterObserver(std::shared_ptr<VYX::FeatureObserverInterface> observer) override {
        return m_inner->unregisterObserver(std::move(observer));
    }
    // Overridden by the failing test features, which call this version while their switch is off.
    // The other getters do not pass through it, so they keep working when text reads fail.
    vyxErr getString(std::string& out) override { return m_inner->getString(out); }
    vyxErr getBool(bool* out) override { return m_inner->getBool(out); }
    vyxErr getFloat(double* out) override { return m_inner->getFloat(out); }
    vyxErr getInt(std::int64_t* out) override { return m_inner->getInt(out); }
    vyxErr getEnumEntrySymbolics(std::vector<std::string>& out, bool all) override {
        return m_inner->getEnumEntrySymbolics(out, all);
    }
    // Both setString overloads are declared, as are both of setInt: declaring just one would hide
    // the other from callers that use this class directly.
    vyxErr setString(const std::string& value) override;
    vyxErr setString(const char* value) override;
    vyxErr setBool(bool value) override;
    vyxErr setFloat(double value) override;
    vyxErr setInt(std::int64_t value) override;
    vyxErr setInt(std::int32_t value) override;
    vyxErr getFloatRange(double* min, double* max) override { return m_inner->getFloatRange(min, max); }
    vyxErr getIntRange(std::int64_t* min, std::int64_t* max) override { return m_inner->getIntRange(min, max); }
    vyxErr getFloatIncrement(double* out) override { return m_inner->getFloatIncrement(out); }
    vyxErr getIntIncrement(std::int64_t* out) override { return m_inner->getIntIncrement(out); }
    vyxErr execute() override;
    vyxErr unsupported() override { return m_inner->unsupported(); }
    vyxErr isWritable(bool* out) override { return m_inner->isWritable(out); }
    vyxErr isAvailable(bool* out) override { return m_inner->isAvailable(out); }
    vyxErr isFeature(bool* out) override { return m_inner->isFeature(out); }
    vyxErr isEnumEntryAvailable(const std::string& entry, bool* out) override {
        return m_inner->isEnumEntryAvailable(entry, out);
    }
    vyxErr getParameter(vyxFeatureParameter* out) override { return m_inner->getParameter(out); }
    vyxErr getEnumEntry(vyxFeatureParameter* out) override { return m_inner->getEnumEntry(out); }

private:
    // Private, so a subclass cannot add entries of its own; it reaches the log through the setters
    // and execute.
    void record(const QString& value);

    // Shared ownership keeps the camera's feature object alive for as long as a page holds the
    // wrapper.
    std::shared_ptr<VYX::Feature> m_inner;
    std::shared_ptr<WriteLog> m_log;
};

// The features, each wrapped so that its writes land in log.
std::vector<std::shared_ptr<VYX::Feature>> recordWrites(const std::vector<std::shared_ptr<VYX::Feature>>& features,
                                                        std::shared_ptr<WriteLog> log);

}  // namespace brindle::plugintest
