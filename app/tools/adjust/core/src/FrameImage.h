// OpenCV views of a frame's pixel buffer, used by the analysis and the overlay.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

#include "model/Frame.h"

namespace brindle::adjust {

// Bytes a packed height × width × channels image of `bytesPerSample` needs.
inline std::uint64_t packedBytes(const VYX::vyxImageInfo& info, int channels, int bytesPerSample) {
    return static_cast<std::uint64_t>(info.width) * info.height * static_cast<std::uint64_t>(channels) *
           static_cast<std::uint64_t>(bytesPerSample);
}

// The buffer as height × width packed 8-bit rows of one channel (frames with one
// channel) or three (all others). Empty when there is no buffer, the geometry does not
// fit an OpenCV matrix, or the buffer is smaller than that layout: never read past it.
inline cv::Mat wrapFrame8(VYX::Frame& frame) {
    std::uint8_t* data = frame.getData();
    const VYX::vyxImageInfo info = frame.getImageInfo();
    const int channels = info.channels == 1 ? 1 : 3;
    if (data == nullptr || info.width == 0 || info.height == 0 || info.width > 0x7FFFFFFF || info.height > 0x7FFFFFFF ||
        frame.getSize() < packedBytes(info, channels, 1)) {
        return {};
    }
    return cv::Mat(static_cast<int>(info.height), static_cast<int>(info.width), CV_8UC(channels), data);
}

}  // namespace brindle::adjust
