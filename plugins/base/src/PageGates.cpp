/*
 * Answers yes-or-no questions about a camera from its feature values, for callers that decide what
 * to offer. Each check catches read errors and turns them into a fixed answer: not excluded, not
 * supported, or triggers off.
 */
#include "plugin_base/PageGates.h"

#include <exception>
#include <optional>

#include "plugin_base/FeatureManager.h"
#include "plugin_base/PluginLogger.h"
#include "plugin_base/ScopedFeatureValue.h"

namespace {

constexpr std::uint32_t kFirstSupportedSerial = 40000;
// Added to the first serial, so the range runs from 40000 to 41999 with both ends included.
constexpr std::uint32_t kSupportedSerialSpan = 1999;

}  // namespace

bool isExcludedProductNumber(const std::vector<std::shared_ptr<VYX::Feature>>& features) {
    try {
        FeatureManager manager(features);
        const QByteArray product = manager.getString(QStringLiteral("DeviceProductNumber")).toUtf8();
        return product.startsWith("RQ004219");
    } catch (const std::exception&) {
        return false;
    }
}

bool isSupportedSerialNumber(const std::vector<std::shared_ptr<VYX::Feature>>& features) {
    try {
        FeatureManager manager(features);
        const QStringList parts = manager.getString(QStringLiteral("DeviceSerialNumber")).split('-');
        bool ok = false;
        const int number = parts.first().toInt(&ok, 10);
        // Unsigned subtraction tests both ends at once. For "40500-7" the first part gives 500,
        // which passes; 42000 gives 2000 and fails; 39999 wraps round to 4294967295 and fails as
        // well.
        return ok && static_cast<std::uint32_t>(number) - kFirstSupportedSerial <= kSupportedSerialSpan;
    } catch (const std::exception&) {
        return false;
    }
}

bool areFrameTriggersOff(FeatureManager& featureManager) {
    const QString selector = QStringLiteral("TriggerSelector");
    const QString mode = QStringLiteral("TriggerMode");
    const QString off = QStringLiteral("Off");
    try {
        if (!featureManager.isWritable(selector)) return true;
        // TriggerMode belongs to the selected trigger, so the selector has to move for each read.
        // The guard puts the earlier selector back on return, after both answers are taken.
        ScopedFeatureValue guard(selector, QStringLiteral("FrameActive"), &featureManager);
        const bool frameActiveOff = featureManager.getString(mode) == off;
        featureManager.setString(selector, QStringLiteral("FrameStart"));
        const bool frameStartOff = featureManager.getString(mode) == off;
        return frameActiveOff && frameStartOff;
    } catch (const std::exception& e) {
        PluginLogger& logger = PluginLogger::instance();
        if (logger.m_logSink) {
            logger.m_logSink(PlugInHostLogError,
                             QStringLiteral("Failed to get TriggerMode for FrameActive and FrameStart") +
                                 QString::fromUtf8(e.what()));
        }
        return true;
    }
}
