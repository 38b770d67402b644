// One measured line or frame time of the VYX source.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vyx/vyxTypes.h"

namespace QD::Benchmoor {

struct MeasurementResult {
    std::uint64_t startTime = 0;  // wall-clock seconds when the run began
    std::uint64_t endTime = 0;
    double elapsedSeconds = 0.0;  // measured with a steady clock
    double lineTime = 0.0;        // microseconds, as read back from the camera
    std::string timeFeature;
    double exposureTime = 0.0;
    double gbitRate = 0.0;
    double frames = 0.0;
    vyxAcquistionStatistics finalStatistics{};
    double corruptImages = -1.0;  // -1: no consistency check
    std::uint64_t minDefects = 0;
    std::uint64_t maxDefects = 0;
    VYX::vyxImageInfo imageInfo{};
    vyxAcquistionStatistics firstImageStatistics{};
    std::map<std::string, std::string> infoEntries;
};

using MeasurementResults = std::vector<MeasurementResult>;

}  // namespace QD::Benchmoor
