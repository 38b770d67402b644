// What the chart windows show as limits ("limits" of AdjustParameterDescription.json,
// and whether limits are drawn at all). A new record is all zero.
#pragma once

namespace brindle::adjust {

struct ChartSettings {
    bool showLimits = false;
    double limitDeltaX = 0.0;
    double limitDeltaY = 0.0;
    double limitAngle = 0.0;
    double limitModulation = 0.0;
    double limitDeviation = 0.0;
};

}  // namespace brindle::adjust
