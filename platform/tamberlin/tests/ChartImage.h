// Test charts rendered from the pipeline's reference table, and recipe texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace tamberlin::test {

struct ChartRendering {
    std::string chart = "XRite-ColorChecker";
    int cell = 40;                                // pixels per patch cell, square
    int border = 6;                               // dark frame around each patch inside its cell
    cv::Matx33d distortion = cv::Matx33d::eye();  // applied as rgb row * distortion
    double noise = 1.0;                           // standard deviation in 8-bit steps
    std::uint64_t seed = 7;
};

// The chart's patch colours as clamped sRGB (0..255), row by row.
std::vector<std::array<double, 3>> chartColours(const std::string& chart);

// An 8-bit BGR image that is exactly the chart's patch field.
cv::Mat renderChart(const ChartRendering& rendering);

// A complete recipe for that chart and distance metric.
std::string recipeText(const std::string& chart = "XRite-ColorChecker", const std::string& metric = "DeltaE");

}  // namespace tamberlin::test
