/*
 * Produces synthetic test input: chart images with a known colour distortion and noise, and
 * matching recipe texts. renderChart takes its colours from chartColours, paints them into a
 * floating-point field, distorts that, adds noise and converts to 8 bits last.
 */
#include "ChartImage.h"

#include <algorithm>
#include <stdexcept>

#include "ChartReference.h"
#include "ColourMath.h"

namespace tamberlin::test {

std::vector<std::array<double, 3>> chartColours(const std::string& name) {
    const ChartReference* chart = findChart(name);
    if (!chart) throw std::invalid_argument("no chart " + name);
    std::vector<std::array<double, 3>> colours;
    for (const auto& patch : chart->patches) {
        auto rgb = labToSrgb255({patch.L, patch.a, patch.b});
        // A Lab colour outside the sRGB gamut converts to values below 0 or above 255, which an
        // 8-bit image could not hold.
        for (double& v : rgb) v = std::clamp(v, 0.0, 255.0);
        colours.push_back(rgb);
    }
    return colours;
}

cv::Mat renderChart(const ChartRendering& r) {
    const ChartReference& chart = *findChart(r.chart);
    const auto colours = chartColours(r.chart);
    // Doubles keep the distortion and the noise free of rounding until the final conversion. The
    // frame colour 30 is distorted along with the patches.
    cv::Mat field(chart.rows * r.cell, chart.cols * r.cell, CV_64FC3, cv::Scalar(30, 30, 30));
    for (int row = 0; row < chart.rows; ++row) {
        for (int col = 0; col < chart.cols; ++col) {
            const auto& rgb = colours[static_cast<std::size_t>(row * chart.cols + col)];
            // With a cell of 40 and a border of 6, the patch in row 0, column 1 starts at x = 46,
            // y = 6 and is 28 pixels wide and high.
            const cv::Rect patch(col * r.cell + r.border, row * r.cell + r.border, r.cell - 2 * r.border,
                                 r.cell - 2 * r.border);
            field(patch).setTo(cv::Scalar(rgb[2], rgb[1], rgb[0]));
        }
    }
    // rgb row * A in blue-green-red order: out[i] = sum_j in[j] * A[2 - j][2 - i].
    cv::Matx33d bgr;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) bgr(i, j) = r.distortion(2 - j, 2 - i);
    }
    cv::transform(field, field, bgr);
    cv::Mat noise(field.size(), field.type());
    cv::RNG rng(r.seed);
    // The fixed seed makes the same rendering come out with the same noise on each run.
    rng.fill(noise, cv::RNG::NORMAL, 0.0, r.noise);
    field += noise;
    cv::Mat image;
    // Rounds to whole steps and saturates, so noise cannot wrap a value past 0 or 255.
    field.convertTo(image, CV_8UC3);
    return image;
}

std::string recipeText(const std::string& chart, const std::string& metric) {
    return R"({
    "ProcessorChain": {
        "PatchDetector": {
            "Chart": ")" +
           chart + R"(",
            "ROI": "Patches"
        },
        "EstimateColourTransform": {
            "ColourDomain": "sRGB",
            "DistanceMetric": ")" +
           metric + R"(",
            "TargetValues": ")" +
           chart + R"(",
            "OutputColorCorrectionMatrix": "Color Correction Matrix",
            "OutputError": "Colour Error",
            "OutputSourceTransformedCIELab": "Source Transformed CIELab",
            "OutputTargetCIELab": "Target CIELab"
        }
    }
})";
}

}  // namespace tamberlin::test
