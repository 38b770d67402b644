// The colour charts the pipeline knows: patch grid and reference CIELab (D50).
#pragma once

#include <span>
#include <string_view>

namespace tamberlin {

struct PatchReference {
    const char* id;
    double L;
    double a;
    double b;
};

struct ChartReference {
    std::string_view name;
    int rows;
    int cols;
    std::span<const PatchReference> patches;  // row by row
};

inline constexpr std::string_view kIt8ChartName = "ANSI_CGATS_IT8";

// The chart of that recipe name, or nullptr.
const ChartReference* findChart(std::string_view name);

}  // namespace tamberlin
