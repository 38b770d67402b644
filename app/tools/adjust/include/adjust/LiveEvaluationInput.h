// Settings and results of one frame's evaluation; the adjustment window fills it, the
// calculator reads it and findBarPositions writes barPositions. Defaults are the
// window's starting values.
#pragma once

#include <cstdint>
#include <vector>

#include "adjust/PixelInterval.h"

namespace brindle::adjust {

struct LiveEvaluationInput {
    std::int32_t bandHeight = 50;  // rows of the analysis band drawn over the image
    std::int32_t imageRows = 150;  // image rows kept under the band
    std::int32_t markerWidth = 8;  // width of a bar marker in the band
    double barThreshold = 0.95;    // profile / trend below this is a bar
    double minBarWidth = 2.0;      // a dark run must be wider to count
    bool live = false;             // the frame came from the camera (the window's flag)
    std::vector<PixelInterval> modulationIntervals;
    std::vector<PixelInterval> barSearchIntervals;
    std::vector<double> barPositions;  // 1-based columns; seven when every bar was found
    double patternAspect = 0.0;        // N-pattern height / width
    double expectedCentre = 0.0;       // nominal column of the centre bar
    double referenceColumn = 0.0;      // column at which the vertical offset is reported
    std::int32_t lineLength = 0;       // pixels of the line
    bool unusedFlag = true;            // the window starts it true; nothing reads it
    bool keepPixelFormat = false;      // showImage leaves packed formats unconverted
};

}  // namespace brindle::adjust
