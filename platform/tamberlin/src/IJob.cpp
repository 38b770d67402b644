/*
 * Builds the job node, named "Job", that carries one image into a pipeline.
 */
#include "tamberlin/IJob.h"

#include <stdexcept>
#include <utility>

namespace QD::ImageProcessingModel {

std::shared_ptr<IJob> IJob::create(std::shared_ptr<IImage> image) { return std::make_shared<IJob>(std::move(image)); }

IJob::IJob(std::shared_ptr<IImage> image) : JobElement("Job"), m_image(std::move(image)) {
    // Tests the member because the parameter has been moved from.
    if (!m_image) throw std::invalid_argument("A job needs an image");
}

}  // namespace QD::ImageProcessingModel
