/*
 * Turns a job's image into a result tree: it measures the chart's patches, fits a colour
 * correction matrix to the reference colours and reports how far the corrected patches remain from
 * them. create reads the recipe into State, and process hands each job to State::run, which does
 * the work without changing State. Patch order ties the steps together: measured colours, targets,
 * ids and polygons all share one index, row by row through the chart. Failures are logged and then
 * thrown on to the caller.
 */
#include "tamberlin/Pipeline.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>
#include <opencv2/core.hpp>

#include "ColourMath.h"
#include "Recipe.h"
#include "tamberlin/IJob.h"
#include "tamberlin/MatrixElement.h"
#include "tamberlin/RoiElement.h"

namespace QD::ImageProcessing {

using namespace QD::ImageProcessingModel;
using QD::Logging::LogLevel;
using tamberlin::Lab;
using tamberlin::Rgb;

namespace {

struct Patches {
    std::vector<Polygon> polygons;
    std::vector<Rgb> measured;  // mean red, green, blue of each patch
};

// The returned matrix only points at the caller's pixels, so it must not outlive them. The
// const_cast is needed because cv::Mat takes a mutable pointer; the code here only reads through
// it.
cv::Mat viewOf(const IImage& image) {
    if (image.channels() != 3 || image.bytesPerChannel() != 1)
        throw std::invalid_argument("Only 8-bit three-channel BGR images are supported, not " +
                                    std::to_string(image.channels()) + " channels of " +
                                    std::to_string(image.bytesPerChannel()) + " bytes");
    // Must precede the casts to int below, which would otherwise change larger sizes.
    if (image.rows() > INT_MAX || image.cols() > INT_MAX) throw std::invalid_argument("Image is too large");
    return cv::Mat(static_cast<int>(image.rows()), static_cast<int>(image.cols()), CV_8UC3,
                   const_cast<void*>(image.pixels()), image.bytesPerRow());
}

// The image is the chart's patch field: a grid of equal cells, one patch each.
// The middle half of a cell keeps clear of borders and of a rough crop.
Patches measurePatches(const cv::Mat& image, const tamberlin::ChartReference& chart) {
    // Four pixels per cell make each quarter margin at least one pixel wide and leave a non-empty
    // middle.
    if (image.rows < 4 * chart.rows || image.cols < 4 * chart.cols)
        throw std::invalid_argument("Image of " + std::to_string(image.cols) + " x " + std::to_string(image.rows) +
                                    " pixels is too small for a chart of " + std::to_string(chart.cols) + " x " +
                                    std::to_string(chart.rows) + " patches");
    Patches patches;
    for (int r = 0; r < chart.rows; ++r) {
        // Each edge is computed from the whole size, so rounding does not add up and neighbouring
        // cells share an edge. With 100 pixel rows and 7 chart rows, row 2 spans 28 to 42 and the
        // last one ends at 100.
        const int top = static_cast<int>(static_cast<long long>(r) * image.rows / chart.rows);
        const int bottom = static_cast<int>(static_cast<long long>(r + 1) * image.rows / chart.rows);
        for (int c = 0; c < chart.cols; ++c) {
            const int left = static_cast<int>(static_cast<long long>(c) * image.cols / chart.cols);
            const int right = static_cast<int>(static_cast<long long>(c + 1) * image.cols / chart.cols);
            // A cell from 28 to 42 has a margin of 14 / 4 = 3, so x0 is 31 and x1 is 39, giving 8
            // columns.
            const int x0 = left + (right - left) / 4;
            const int x1 = right - (right - left) / 4;
            const int y0 = top + (bottom - top) / 4;
            const int y1 = bottom - (bottom - top) / 4;
            const cv::Scalar mean = cv::mean(image(cv::Rect(x0, y0, x1 - x0, y1 - y0)));
            // OpenCV returns the channel means in the image's BGR order; they are swapped to RGB
            // here.
            patches.measured.push_back({mean[2], mean[1], mean[0]});
            // x1 and y1 are exclusive bounds, whereas polygon corners name the last pixel inside,
            // hence the -1.
            patches.polygons.push_back({{x0, y0}, {x1 - 1, y0}, {x1 - 1, y1 - 1}, {x0, y1 - 1}});
        }
    }
    return patches;
}

// Least-squares solution of measured * M = target over all patches.
Eigen::Matrix3d estimateMatrix(const std::vector<Rgb>& measured, const std::vector<Rgb>& target) {
    // target must have at least as many entries as measured, in the same patch order.
    const auto n = static_cast<Eigen::Index>(measured.size());
    Eigen::MatrixX3d x(n, 3);
    Eigen::MatrixX3d y(n, 3);
    for (Eigen::Index i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) {
            x(i, k) = measured[static_cast<std::size_t>(i)][k];
            y(i, k) = target[static_cast<std::size_t>(i)][k];
        }
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixX3d> qr(x);
    // Fewer than three independent colours leave the matrix open: a field of identical greys has
    // rank 1.
    if (qr.rank() < 3) throw std::runtime_error("The patch colours do not determine a colour correction matrix");
    return qr.solve(y);
}

Rgb clamped(const Rgb& rgb) {
    return {std::clamp(rgb[0], 0.0, 255.0), std::clamp(rgb[1], 0.0, 255.0), std::clamp(rgb[2], 0.0, 255.0)};
}

std::vector<float> row(const Lab& lab) {
    return {static_cast<float>(lab.L), static_cast<float>(lab.a), static_cast<float>(lab.b)};
}

}  // namespace

struct Pipeline::State {
    std::string recipePath;
    tamberlin::Recipe recipe;
    PipelineOptions options;

    // The callback receives a view of text that is valid only during the call, so it has to copy
    // what it wants to keep.
    void log(LogLevel level, const std::string& text) const {
        if (options.logCallback && static_cast<std::uint32_t>(level) >= options.minimumLogLevel)
            options.logCallback(level, text);
    }

    std::shared_ptr<IJobElement> run(const IJobElement& input) const;
};

std::unique_ptr<Pipeline> Pipeline::create(const std::string& recipePath, const PipelineOptions& options) {
    auto state = std::make_unique<State>();
    state->recipePath = recipePath;
    // Stored before the recipe is read, so that a failed read can already reach the log callback.
    state->options = options;
    try {
        state->recipe = tamberlin::readRecipe(recipePath);
    } catch (const std::exception& e) {
        state->log(LogLevel::Error, e.what());
        // Rethrows the same exception object, so the caller sees its original type.
        throw;
    }
    state->log(LogLevel::Info, "Pipeline built from recipe " + recipePath);
    return std::unique_ptr<Pipeline>(new Pipeline(std::move(state)));
}

Pipeline::Pipeline(std::unique_ptr<State> state) : m_state(std::move(state)) {}
// Defined here because destroying the unique_ptr needs the complete State, which the header only
// declares.
Pipeline::~Pipeline() = default;

std::shared_ptr<IJobElement> Pipeline::process(const std::shared_ptr<IJobElement>& job) {
    try {
        if (!job) throw std::invalid_argument("The pipeline was given no job");
        return m_state->run(*job);
    } catch (const std::exception& e) {
        m_state->log(LogLevel::Error, e.what());
        throw;
    }
}

// Needs a chart whose patch list has one entry per grid cell, since measured colours and
// references are paired by index.
std::shared_ptr<IJobElement> Pipeline::State::run(const IJobElement& input) const {
    const auto* job = dynamic_cast<const IJob*>(&input);
    if (!job) throw std::invalid_argument("The pipeline takes a job, not \"" + input.getName() + "\"");
    const tamberlin::ChartReference& chart = *recipe.chart;
    const Patches patches = measurePatches(viewOf(*job->getImage()), chart);

    std::vector<Rgb> target;
    std::vector<std::string> ids;
    for (const auto& patch : chart.patches) {
        // Targets are clamped to what an 8-bit image can hold, so the fit does not chase colours
        // outside the gamut.
        target.push_back(clamped(tamberlin::labToSrgb255({patch.L, patch.a, patch.b})));
        ids.emplace_back(patch.id);
    }
    const Eigen::Matrix3d m = estimateMatrix(patches.measured, target);

    std::vector<std::vector<float>> errors, sourceLab, targetLab;
    double sum = 0;
    for (std::size_t i = 0; i < chart.patches.size(); ++i) {
        const Eigen::RowVector3d measured(patches.measured[i][0], patches.measured[i][1], patches.measured[i][2]);
        const Eigen::RowVector3d corrected = measured * m;
        // The corrected colour is clamped too, but the error is taken against the unclamped
        // reference. A patch outside the gamut thus keeps an error even with a perfect fit.
        const Lab source = tamberlin::srgb255ToLab(clamped({corrected[0], corrected[1], corrected[2]}));
        const auto& ref = chart.patches[i];
        const Lab reference{ref.L, ref.a, ref.b};
        const double error = recipe.metric == tamberlin::DistanceMetric::DeltaE2000
                                 ? tamberlin::deltaE2000(source, reference)
                                 : tamberlin::deltaE76(source, reference);
        sum += error;
        errors.push_back({static_cast<float>(error)});
        sourceLab.push_back(row(source));
        targetLab.push_back(row(reference));
    }

    std::vector<std::vector<float>> matrix(3, std::vector<float>(3));
    for (int r = 0; r < 3; ++r) {
        // Rows stand for measured channels and columns for corrected ones: matrix[0][2] is the
        // share of measured red in corrected blue.
        for (int c = 0; c < 3; ++c) matrix[r][c] = static_cast<float>(m(r, c));
    }
    const std::vector<std::string> rgb{"R", "G", "B"};
    const std::vector<std::string> lab{"L", "a", "b"};
    const std::string metricName = recipe.metric == tamberlin::DistanceMetric::DeltaE2000 ? "DeltaE2000" : "DeltaE";

    auto result = std::make_shared<JobElement>("Result");
    // Children are added in a fixed order and named by the recipe. The ids are copied into each
    // leaf that needs them, while the value tables are moved and must not be used afterwards.
    result->addChild(
        std::make_shared<RoiElement>(recipe.roiName, ids, std::vector<std::string>{"x", "y"}, patches.polygons));
    result->addChild(std::make_shared<MatrixElement>(recipe.matrixName, rgb, rgb, std::move(matrix)));
    result->addChild(std::make_shared<MatrixElement>(recipe.errorName, ids, std::vector<std::string>{metricName},
                                                     std::move(errors)));
    result->addChild(std::make_shared<MatrixElement>(recipe.sourceLabName, ids, lab, std::move(sourceLab)));
    result->addChild(std::make_shared<MatrixElement>(recipe.targetLabName, ids, lab, std::move(targetLab)));
    log(LogLevel::Info, std::to_string(chart.patches.size()) + " patches measured, mean " + metricName + " " +
                            std::to_string(sum / static_cast<double>(chart.patches.size())));
    return result;
}

}  // namespace QD::ImageProcessing
