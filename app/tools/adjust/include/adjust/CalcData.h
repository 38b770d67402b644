// Calculation values of the adjustment tool ("calcdata" of AdjustParameterDescription.json,
// except centerPatternWidth, which the window derives from the selected ruler).
#pragma once

namespace brindle::adjust {

struct CalcData {
    double centerPatternWidth = 0.0;
    double safetyN = 0.0;
    double safetyModulation = 0.0;
    double safetyMargin = 0.0;
    double safetyMiddle = 0.0;
    double lastResolution = 0.0;
    double threshold = 0.0;
};

}  // namespace brindle::adjust
