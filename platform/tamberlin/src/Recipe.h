// What the pipeline takes from a recipe file.
#pragma once

#include <string>

#include "ChartReference.h"

namespace tamberlin {

enum class DistanceMetric { DeltaE, DeltaE2000 };

struct Recipe {
    const ChartReference* chart = nullptr;
    DistanceMetric metric = DistanceMetric::DeltaE;
    std::string roiName;
    std::string matrixName;
    std::string errorName;
    std::string sourceLabName;
    std::string targetLabName;
};

// Reads the whole file; every refusal is a std::runtime_error that names the
// file and the member.
Recipe readRecipe(const std::string& path);

}  // namespace tamberlin
