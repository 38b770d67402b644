/*
 * Image view that runs each live frame through a stitcher and shows the result, while static
 * frames go to the scrolled view unstitched. The image count is kept by the stitcher alone.
 */
#include "display/central/StitchedImageView.h"

#include "display/central/ImageStitcher.h"

StitchedImageView::StitchedImageView(std::shared_ptr<ConfigData> settings)
    : ImageViewScrolled(std::move(settings)),
      m_stitcher(std::make_unique<brindle::display::central::ImageStitcher>()) {}

// Defined here because unique_ptr needs the complete ImageStitcher type to delete it.
StitchedImageView::~StitchedImageView() = default;

std::uint64_t StitchedImageView::getImageCount() const { return m_stitcher->getImageCount(); }

void StitchedImageView::setImageCount(std::uint64_t count) { m_stitcher->setImageCount(count); }

void StitchedImageView::onNewImageData(BaseImageContainerPtr frame, bool isStatic) {
    if (isStatic) {
        ImageViewScrolled::onNewImageData(std::move(frame), false);
        return;
    }
    stitchLatest(frame);
}

void StitchedImageView::stitchLatest(const BaseImageContainerPtr& frame) {
    ImageViewScrolled::onNewImageData(m_stitcher->stitch(frame), false);
}
