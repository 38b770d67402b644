// A job for one image; callers hand it to a pipeline as a JobElement.
#pragma once

#include <memory>

#include "tamberlin/IImage.h"
#include "tamberlin/JobElement.h"

namespace QD::ImageProcessingModel {

class IJob : public JobElement {
public:
    // A null image is refused with std::invalid_argument.
    static std::shared_ptr<IJob> create(std::shared_ptr<IImage> image);

    explicit IJob(std::shared_ptr<IImage> image);

    const std::shared_ptr<IImage>& getImage() const { return m_image; }

private:
    std::shared_ptr<IImage> m_image;
};

}  // namespace QD::ImageProcessingModel
