// The colour-chart pipeline built from a recipe file.
//
// It takes the image of a job as the chart's patch field (a grid of equal cells),
// measures the middle half of every cell, estimates the 3 x 3 colour correction
// matrix that maps the measured 8-bit RGB rows onto the chart's reference colours
// (row vector times matrix) and returns a tree with one leaf per artefact the
// recipe names: patch polygons, the matrix, the per-patch error and the measured
// (corrected) and target CIELab values. The result owns copies of everything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tamberlin/IJobElement.h"
#include "tamberlin/PipelineOptions.h"

namespace QD::ImageProcessing {

// The largest recipe file read: a recipe is a few kilobytes. Every reader of recipes keeps to it.
inline constexpr std::uint64_t kMaxRecipeFileBytes = 16 * 1024 * 1024;

class Pipeline {
public:
    // Reads the whole recipe; a missing or invalid file or recipe fails with a
    // readable std::runtime_error.
    static std::unique_ptr<Pipeline> create(const std::string& recipePath, const PipelineOptions& options);
    ~Pipeline();

    // Accepts an IJob of an 8-bit, three-channel BGR image (std::invalid_argument otherwise).
    std::shared_ptr<QD::ImageProcessingModel::IJobElement> process(
        const std::shared_ptr<QD::ImageProcessingModel::IJobElement>& job);

private:
    struct State;
    explicit Pipeline(std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};

}  // namespace QD::ImageProcessing
