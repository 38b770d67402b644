// One colour calibration: a pipeline built from the recipe file, one chart image
// processed, and the artefacts of that result handed out by name as copies.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include <tamberlin/IJobElement.h>
#include <tamberlin/LogLevel.h>
#include <tamberlin/Pipeline.h>

namespace Marlo {

class ColvixCalc {
public:
    struct MatrixArtefact {
        std::vector<std::string> labels;
        std::vector<std::string> columnLabels;
        std::vector<std::vector<float>> values;
    };

    struct RoiArtefact {
        std::vector<std::string> labels;
        std::vector<std::string> columnLabels;
        std::vector<std::vector<cv::Point>> polygons;
    };

    ColvixCalc();
    ~ColvixCalc();

    // Builds a fresh pipeline from the recipe; the last result stays readable.
    void init(const std::string& recipePath);
    // Processes an 8-bit BGR image; the pixels are not copied and need only live
    // until this returns. A failure keeps the earlier result.
    void process(const cv::Mat& image);

    MatrixArtefact getMatrixArtefact(const std::string& name) const;
    RoiArtefact getRoiArtefact(const std::string& name) const;

private:
    static void logCallback(QD::Logging::LogLevel level, std::string_view message);

    std::shared_ptr<QD::ImageProcessingModel::IJobElement> m_result;
    std::unique_ptr<QD::ImageProcessing::Pipeline> m_pipeline;
};

}  // namespace Marlo
