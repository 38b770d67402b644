// What SpinBox and LogSpinBox share besides LogSpinBox::onValueChanged: the conversion
// of camera values into the int of a QSpinBox.
#pragma once

#include <QString>

namespace brindle::plugin_base {

// GenICam integers reach 2^63 - 1: clamped to the int range, NaN gives 0.
int toSpinBoxInt(double value);

}  // namespace brindle::plugin_base
