// The "Stitched Image" viewer: an image view whose live frames are joined with the newest
// earlier ones, one below the other, so the operator sees a longer stretch of the strip.
#pragma once

#include <cstdint>
#include <memory>

#include "display/ImageViewScrolled.h"

namespace brindle::display::central {
class ImageStitcher;
}

class StitchedImageView : public ImageViewScrolled {
    Q_OBJECT

public:
    explicit StitchedImageView(std::shared_ptr<ConfigData> settings);
    // The library's list is emptied before the copies it refers to are freed.
    ~StitchedImageView() override;

    std::uint64_t getImageCount() const;
    void setImageCount(std::uint64_t count);

    using ImageViewScrolled::onNewImageData;
    // Live frames (stream thread) are joined; still frames are shown unchanged.
    void onNewImageData(BaseImageContainerPtr frame, bool isStatic) override;

private:
    // Joins the live frame to the ones before it and shows the result.
    void stitchLatest(const BaseImageContainerPtr& frame);

    std::unique_ptr<brindle::display::central::ImageStitcher> m_stitcher;
};
