/*
 * Runs the pipeline built from a recipe over one image and copies named results out of the tree it
 * returns. init has to come before process, and a successful process before the getters; otherwise
 * they throw std::runtime_error. m_result is replaced without a lock, so process must not overlap
 * with a getter on the same object.
 */
#include "colour/ColvixCalc.h"

#include <stdexcept>

#include <brindle/log/log.h>
#include <tamberlin/IJob.h>
#include <tamberlin/IMatrix.h>
#include <tamberlin/IROI.h>

#include "colour/ArtefactSearch.h"

namespace Marlo {

namespace {

constexpr const char* kNoArtefacts = "No artefacts for retrieving";

}  // namespace

ColvixCalc::ColvixCalc() = default;
ColvixCalc::~ColvixCalc() = default;

// The level is dropped: a message is logged as debug, whatever the pipeline rated it.
void ColvixCalc::logCallback(QD::Logging::LogLevel, std::string_view message) { BLOG_DEBUG << message; }

void ColvixCalc::init(const std::string& recipePath) {
    QD::ImageProcessing::PipelineOptions options;
    options.reserved0 = 0;
    options.reserved1 = 0;
    options.minimumLogLevel = 4;
    options.logCallback = &ColvixCalc::logCallback;
    // Assigned after create returns, so a recipe that makes it throw leaves the earlier pipeline
    // in place.
    m_pipeline = QD::ImageProcessing::Pipeline::create(recipePath, options);
}

void ColvixCalc::process(const cv::Mat& image) {
    using namespace QD::ImageProcessingModel;
    if (!m_pipeline) throw std::runtime_error("No recipe loaded for the colour calibration");
    // The matrix's own row stride: a region of a larger image is read right too.
    const auto picture = IImage::create(static_cast<std::uint64_t>(image.rows), static_cast<std::uint64_t>(image.cols),
                                        image.data, image.empty() ? 0 : image.step[0],
                                        static_cast<std::uint64_t>(image.channels()), image.elemSize1());
    const std::shared_ptr<IJob> job = IJob::create(picture);
    m_result = m_pipeline->process(std::dynamic_pointer_cast<JobElement>(job));
}

ColvixCalc::MatrixArtefact ColvixCalc::getMatrixArtefact(const std::string& name) const {
    if (!m_result) throw std::runtime_error(kNoArtefacts);
    // Throws unless exactly one leaf has this name and type.
    const auto matrix = brindle::colour::findArtefact<QD::ImageProcessingModel::IMatrix>(m_result, name);
    return {matrix->getLabels(), matrix->getColumnLabels(), matrix->getValues()};
}

ColvixCalc::RoiArtefact ColvixCalc::getRoiArtefact(const std::string& name) const {
    if (!m_result) throw std::runtime_error(kNoArtefacts);
    const auto roi = brindle::colour::findArtefact<QD::ImageProcessingModel::IROI>(m_result, name);
    RoiArtefact artefact{roi->getLabels(), roi->getColumnLabels(), {}};
    for (const auto& polygon : roi->getPolygons()) {
        // An empty polygon still gets its entry, so positions in the list match those of the
        // source.
        auto& points = artefact.polygons.emplace_back();
        for (const auto& point : polygon) points.emplace_back(point.x, point.y);
    }
    return artefact;
}

}  // namespace Marlo
