/*
 * Carries an edit of a spin box to its feature and converts feature values to the box's int. A
 * write that fails or reads back differently makes the box show the feature's current value.
 */
#include "IntegerViews.h"

#include <climits>
#include <cmath>
#include <exception>

#include <QSignalBlocker>
#include <QSpinBox>

#include "plugin_base/FeatureManager.h"
#include "plugin_base/LogSpinBox.h"
#include "plugin_base/PluginLogger.h"

namespace brindle::plugin_base {

// Casting a double outside the int range is undefined, so NaN and the limits are handled before
// the cast. The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
int toSpinBoxInt(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

}  // namespace brindle::plugin_base

void LogSpinBox::onValueChanged(FeatureManager& manager, const QString& featureName, QSpinBox* spinBox, int value) {
    try {
        // setValue returns the value read back. On a grid of 0, 4, 8 an input of 9 returns 8, so
        // the code goes on and puts 8 into the box.
        if (manager.setValue(featureName, static_cast<double>(value)) == static_cast<double>(value)) return;
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("Failed to set value to feature: ") + featureName +
                                       QStringLiteral(" Value: ") + QString::number(value, 10) +
                                       QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
    // Only the operator's input writes: showing the camera's value must not.
    const QSignalBlocker blocker(spinBox);
    // Reading can fail as well; then the error is logged and the box keeps the operator's input.
    try {
        spinBox->setValue(brindle::plugin_base::toSpinBoxInt(manager.getValueAsDouble(featureName)));
    } catch (const std::exception& e) {
        PluginLogger::instance().error(QStringLiteral("AGAIN Failed to set value to feature: ") + featureName +
                                       QStringLiteral(" Value: ") + QString::number(value, 10) +
                                       QStringLiteral(" Err: ") + QString::fromUtf8(e.what()));
    }
}
