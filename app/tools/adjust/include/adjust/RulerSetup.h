// Ruler, optics and sensor description the adjustment window keeps; computeRulerIntervals
// reads it and writes centrePixel and patternAspect. Defaults are the window's starting values.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "adjust/CalcData.h"
#include "adjust/RulerRecord.h"

namespace brindle::adjust {

struct RulerSetup {
    std::vector<RulerRecord> rulerRecords;
    double scaleFactor = 0.0;
    double numberOfSystems = 0.0;
    double numberOfUsedPixels = 0.0;
    double pixelSize = 0.01;  // mm
    CalcData calcData{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.5};
    std::array<double, 5> correctionCoefficients{0.0, 1.0, 0.0, 0.0, 0.0};
    std::vector<std::int32_t> centerOffsetPixels{0, 0, 0, 0};
    double objectTilt = 0.0;            // radians
    double zuzaroTilt = 0.0;            // radians
    double focalLength = 100.0;         // mm
    double zuzaroOffset = 0.0;          // mm
    double objectDistanceOffset = 0.0;  // mm
    double centrePixel = 0.0;           // output: column of the centre pattern
    double patternAspect = 0.0;         // output: PatternHeight / PatternWidthN
    std::int32_t selectedRuler = 0;
    std::int32_t rulerCount = 1;
};

}  // namespace brindle::adjust
