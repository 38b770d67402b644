// What SpinBox and LogSpinBox share: the conversion of camera values into the int of a
// QSpinBox and the handler that writes the operator's value.
#pragma once

#include <QString>

class FeatureManager;
class QSpinBox;

namespace brindle::plugin_base {

// GenICam integers reach 2^63 - 1: clamped to the int range, NaN gives 0.
int toSpinBoxInt(double value);

// Writes value; a failed or changed write shows the camera's value again, without
// coming back here.
void writeIntegerValue(FeatureManager& manager, const QString& featureName, QSpinBox* spinBox, int value);

}  // namespace brindle::plugin_base
