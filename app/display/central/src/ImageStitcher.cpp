#include "display/central/ImageStitcher.h"

#include <algorithm>
#include <mutex>

#include "display/central/StitchedFrame.h"
#include "model/VyxCalls.h"

namespace brindle::display::central {

namespace {

// The library's list is one per process and refers to the copies of every stitcher.
std::mutex& processStitchLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

ImageStitcher::ImageStitcher() = default;

ImageStitcher::~ImageStitcher() {
    std::lock_guard<std::mutex> guard(processStitchLock());
    VYX::vyx().cleanupStitchImages();
    for (auto& slot : m_ring) {
        slot.reset();
    }
}

std::uint64_t ImageStitcher::limit() const {
    std::lock_guard<std::mutex> guard(processStitchLock());
    return m_limit;
}

BaseImageContainerPtr ImageStitcher::stitch(const BaseImageContainerPtr& frame) {
    if (!frame || frame->getBufferEventData() == nullptr) {
        return frame;
    }
    auto copy = std::make_unique<VYX::vyxNewBufferEventData>(*frame->getBufferEventData());
    auto result = std::make_unique<VYX::vyxNewBufferEventData>();
    {
        std::lock_guard<std::mutex> guard(processStitchLock());
        m_position = (m_position + 1) % kRingSize;
        // The copy 100 frames older leaves; the list never holds more than 99 images.
        m_ring[m_position] = std::move(copy);
        const std::uint64_t count = std::min(m_limit, getImageCount());
        // A refused join leaves the empty record, shown as an empty frame.
        VYX::vyx().stitchImages(*m_ring[m_position], *result, count);
        if (result->dataSize >= kSizeCap) {
            m_limit = std::min(m_limit, result->frameId);
        }
    }
    return std::make_shared<StitchedFrame>(std::move(result));
}

}  // namespace brindle::display::central
