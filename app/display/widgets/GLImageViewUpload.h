// What GLImageView's paint and upload sources share: the layout of one paint's upload.
#pragma once

#include <cstdint>

#include "display/GLImageView.h"
#include "display/TextureLayout.h"

// What one paint uploads: the frame's geometry and how GL reads it.
struct GLImageView::Upload {
    VYX::vyxImageInfo info{};
    brindle::display::TextureFormat format;
    brindle::display::UnpackLayout unpack;
    std::uint64_t texels = 0;  // texel count of a row, or bytes of a packed frame
    int strips = 1;

    // Whether textures set up for a frame of `uploaded` read as `uploadedFormat` in `textureCount`
    // strips take this upload as they are.
    bool fitsTexturesOf(const VYX::vyxImageInfo& uploaded, const brindle::display::TextureFormat& uploadedFormat,
                        int textureCount) const {
        return info.width == uploaded.width && info.height == uploaded.height &&
               info.pixelFormat == uploaded.pixelFormat && info.lineSize == uploaded.lineSize &&
               format.transferFormat == uploadedFormat.transferFormat && format.target == uploadedFormat.target &&
               strips == textureCount;
    }
};
