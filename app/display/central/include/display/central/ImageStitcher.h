// The stitching behind the "Stitched Image" view: keeps deep copies of the newest live
// frames alive while the library's process-wide list refers to them, and joins the newest
// N through the library. Every stitch call of the process, and the emptying of the list
// when a stitcher goes away, run under one lock, so no stitch can reach copies being freed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "model/BaseImageContainer.h"
#include "vyx/vyxTypes.h"

namespace brindle::display::central {

class ImageStitcher {
public:
    static constexpr std::size_t kRingSize = 100;
    static constexpr std::uint64_t kInitialLimit = 99;
    static constexpr std::uint64_t kSizeCap = 4000000000ULL;

    ImageStitcher();
    // Empties the library's list before the copies it refers to are freed.
    ~ImageStitcher();
    ImageStitcher(const ImageStitcher&) = delete;
    ImageStitcher& operator=(const ImageStitcher&) = delete;

    // Read once per live frame; set from the GUI thread.
    std::uint64_t getImageCount() const { return m_imageCount.load(); }
    void setImageCount(std::uint64_t count) { m_imageCount.store(count); }
    std::uint64_t limit() const;

    // Copies the live frame into the ring and returns the join of the newest images as a
    // StitchedFrame (empty when the library refused). A frame without a buffer record
    // cannot be joined and comes back unchanged.
    BaseImageContainerPtr stitch(const BaseImageContainerPtr& frame);

private:
    std::atomic<std::uint64_t> m_imageCount{10};
    std::uint64_t m_limit = kInitialLimit;
    std::array<std::unique_ptr<VYX::vyxNewBufferEventData>, kRingSize> m_ring;
    std::uint64_t m_position = 0;
};

}  // namespace brindle::display::central
