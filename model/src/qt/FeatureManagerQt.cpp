/*
 * Gives a feature manager a Qt face: parameters are read into FeatureParameterQt records, written
 * back from QVariant values, and invalidations come out as signals. An observer callback only
 * drops the feature's name into a mutex-guarded set shared through m_invalidatedFeatures. A timer
 * of this object later takes that set and emits featureInvalidated from the object's own event
 * loop, one slice of time per tick. A feature's invalidations reach the set only after
 * observeFeature has been called for it.
 */
#include "model/qt/FeatureManagerQt.h"

#include <atomic>
#include <chrono>

#include <QTimerEvent>

#include <brindle/log/log.h>

#include "model/Exceptions.h"
#include "model/Feature.h"
#include "model/FeatureManagerInterface.h"
#include "model/VyxCalls.h"

namespace {

// Numbers the managers' object names; atomic, so managers built in different threads still get
// different names.
std::atomic<std::uint32_t> g_managerCounter{0};

// The buffer starts zeroed and strnlen stops at its size: a call that writes nothing gives an
// empty text, and an unterminated one is cut at 500 bytes.
QString errorText(VYX::vyxErr code) {
    char text[500] = {};
    VYX::vyx().getErrorDescription(code, text, sizeof(text));
    return QString::fromUtf8(text, static_cast<int>(strnlen(text, sizeof(text))));
}

// A field filled to its last byte has no terminator, so the length is bounded by the field's size.
QString fieldText(const char* field, std::size_t size) {
    return QString::fromUtf8(field, static_cast<int>(strnlen(field, size)));
}

QStringList toList(const std::vector<std::string>& items) {
    QStringList list;
    list.reserve(static_cast<int>(items.size()));
    for (const auto& item : items) list << QString::fromStdString(item);
    return list;
}

// The values of featureType that reading and writing tell apart; the rest take the default
// branches.
enum : std::int32_t { kBoolean = 1, kInteger = 2, kFloat = 3, kString = 4, kEnumeration = 5, kCommand = 8 };

// Shared start of both refusals. The number is plain text and does not follow
// kMaxTriggerDelayWithFlash, which the checks compare with.
const QString kDelayLimitText = QStringLiteral("The trigger delay value exceeds the limit: \"16382\". ");

}  // namespace

FeatureManagerQt::FeatureManagerQt(std::shared_ptr<VYX::FeatureManagerInterface> manager, QObject* parent)
    : QObject(parent), m_featureManager(std::move(manager)) {
    if (!m_featureManager) throw std::invalid_argument("FeatureManagerQt needs a feature manager.");
    qRegisterMetaType<FeatureParameterQt>("vyxFeatureData");
    m_invalidatedFeatures = std::make_shared<Pending>();
    // The callback holds the shared set and not `this`, so a call that arrives after the manager
    // is gone still writes to live memory.
    m_observer = std::make_shared<SimpleFeatureObserver>([pending = m_invalidatedFeatures](const QString& name) {
        std::lock_guard lock(pending->mutex);
        pending->names.insert(name);
    });
    setObjectName(QStringLiteral("FeatureManagerQt_") + QString::number(g_managerCounter.fetch_add(1)));
    // Timer events need a running event loop in this object's thread; without one the names pile
    // up and no signal goes out.
    m_timerId = startTimer(kPumpIntervalMs, Qt::CoarseTimer);
}

FeatureManagerQt::~FeatureManagerQt() = default;

// False means nothing but out.parameter may have been touched; the value, the enum lists and the
// tool tip are filled only after getParameter succeeded. A null name counts as a feature not
// found.
bool FeatureManagerQt::readFeature(const char* name, FeatureParameterQt& out) {
    const QString warning = QStringLiteral("[ERROR: Error in getting the feature parameter - %1");
    auto feature = name != nullptr ? m_featureManager->getFeature(name) : nullptr;
    if (!feature) {
        BLOG_ERROR << warning.arg(QStringLiteral("Feature not found!")).toStdString();
        return false;
    }
    const VYX::vyxErr result = feature->getParameter(&out.parameter);
    if (result != 0) {
        BLOG_ERROR << warning.arg(errorText(result)).toStdString();
        return false;
    }
    const auto& p = out.parameter;
    QVariant value;
    switch (p.featureType) {
        // Each integer from 1 up reads as true, zero and negatives as false.
        case kBoolean: value = QVariant(p.intValue >= 1); break;
        case kInteger: value = QVariant(static_cast<qlonglong>(p.intValue)); break;
        case kFloat: value = QVariant(p.floatValue); break;
        case kString:
        case kEnumeration: value = QVariant(fieldText(p.stringValue, sizeof(p.stringValue))); break;
        // Commands and unlisted types have no value to show and get the integer 0, so the variant
        // is still valid.
        default: value = QVariant(0); break;
    }
    QStringList symbolics;
    QStringList displayNames;
    VYX::FeatureType type = 0;
    // The entry lists are extras: if the type or a list cannot be read, they stay empty and the
    // read still succeeds.
    if (feature->getType(&type) == 0 && type == kEnumeration) {
        std::vector<std::string> items;
        if (feature->getEnumEntrySymbolics(items, false) == 0) symbolics = toList(items);
        // Emptied so that symbolic names cannot carry over into the display names.
        items.clear();
        if (feature->getEnumEntryDisplayNames(items, false) == 0) displayNames = toList(items);
    }
    out.value = value;
    out.enumSymbolicNames = symbolics;
    out.enumDisplayNames = displayNames;
    out.toolTip = fieldText(p.toolTip, sizeof(p.toolTip));
    return true;
}

// Name and type come from the record, so it should be one that readFeature filled. The interlock
// of flash and trigger delay is checked first, then the value is written by type, then the user
// set signals go out. Returns 0 or the error code.
VYX::vyxErr FeatureManagerQt::writeFeature(const FeatureParameterQt& feature, const QVariant& value) {
    const auto& p = feature.parameter;
    const std::string name(p.name, strnlen(p.name, sizeof(p.name)));
    try {
        // Flash and trigger delay limit each other, so a write to one first looks at the other. A
        // feature that is absent or not available sets no limit, and the write goes on.
        if (name == "LedFlashEnable") {
            auto delay = m_featureManager->getFeature("TriggerDelayLines");
            bool available = false;
            if (delay && delay->isAvailable(&available) == 0 && available) {
                std::int64_t lines = 0;
                m_featureManager->getInt("TriggerDelayLines", &lines);
                if (lines > kMaxTriggerDelayWithFlash) {
                    emit ledFlashEnableResultSent(VYX::InvalidParameter,
                                                  kDelayLimitText + "Reduce the value to turn on the led flash.");
                    return VYX::InvalidParameter;
                }
            }
        } else if (name == "TriggerDelayLines") {
            auto flash = m_featureManager->getFeature("LedFlashEnable");
            bool available = false;
            if (flash && flash->isAvailable(&available) == 0 && available) {
                bool enabled = false;
                m_featureManager->getBool("LedFlashEnable", &enabled);
                if (value.toLongLong() > kMaxTriggerDelayWithFlash && enabled) {
                    emit triggerDelayLinesResultSent(VYX::InvalidParameter,
                                                     kDelayLimitText + "Turn of the led flash to raise it.");
                    return VYX::InvalidParameter;
                }
            }
        }
    } catch (const VYX::GenericException& e) {
        // A failed check ends the call before anything is written; no result signal is sent.
        return e.getErrorCode();
    }

    VYX::vyxErr result = 0;
    try {
        // Failure is learnt from the exception, not from a return value. An unlisted type writes
        // nothing and leaves the result at 0.
        switch (p.featureType) {
            case kBoolean: m_featureManager->setBool(name.c_str(), value.toBool()); break;
            case kInteger: m_featureManager->setInt(name.c_str(), value.toLongLong()); break;
            case kFloat: m_featureManager->setFloat(name.c_str(), value.toDouble()); break;
            case kString:
            case kEnumeration: m_featureManager->setString(name.c_str(), value.toString().toStdString()); break;
            case kCommand: m_featureManager->execute(name.c_str()); break;
            default: break;
        }
    } catch (const VYX::GenericException& e) {
        result = e.getErrorCode();
        if (result != 0) {
            BLOG_ERROR << QStringLiteral("[ERROR]:%1 - Setting Feature parameter failed.")
                              .arg(errorText(result))
                              .toStdString();
        }
    }
    // Sent after failures too, with the error code, so a listener hears of both outcomes.
    if (name == "UserSetLoad") emit userSetLoadResultSent(result);
    if (name == "UserSetSave") emit userSetSaveResultSent(result);
    return result;
}

// An unknown name is ignored. One observer serves all features, since each call brings the feature
// it is about.
void FeatureManagerQt::observeFeature(const QString& name) {
    if (auto feature = m_featureManager->getFeature(name.toStdString().c_str())) {
        feature->registerObserver(m_observer);
    }
}

// A name already collected is still emitted by the next pump.
void FeatureManagerQt::unobserveFeature(const QString& name) {
    if (auto feature = m_featureManager->getFeature(name.toStdString().c_str())) {
        feature->unregisterObserver(m_observer);
    }
}

std::shared_ptr<VYX::FeatureTreeNode> FeatureManagerQt::featureTree() { return m_featureManager->getFeatureTree(); }

bool FeatureManagerQt::isFeatureWritable(const QString& name) {
    auto feature = m_featureManager->getFeature(name.toStdString().c_str());
    bool writable = false;
    return feature && feature->isWritable(&writable) == 0 && writable;
}

void FeatureManagerQt::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timerId) {
        pumpInvalidations();
        return;
    }
    QObject::timerEvent(event);
}

void FeatureManagerQt::pumpInvalidations() {
    const auto started = std::chrono::steady_clock::now();
    QSet<QString> pending;
    {
        // Swapped out so that the lock is not held while slots run: a slot that causes a new
        // invalidation can enter the observer without a deadlock.
        std::lock_guard lock(m_invalidatedFeatures->mutex);
        pending.swap(m_invalidatedFeatures->names);
    }
    while (!pending.isEmpty()) {
        // A copy, not a reference: remove() destroys the element that the name came from.
        const QString name = *pending.begin();
        emit featureInvalidated(name);
        pending.remove(name);
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        // Tested after an emit, so each tick with names waiting sends at least one, however slow
        // its slots are.
        if (spent.count() > kPumpBudgetMs) break;
    }
    if (pending.isEmpty()) return;
    std::lock_guard lock(m_invalidatedFeatures->mutex);
    // Names left over join those that arrived meanwhile. With ten names and the budget spent after
    // the fourth, six go back; one invalidated again in between is in the set once and is emitted
    // once.
    m_invalidatedFeatures->names.unite(pending);
}
