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

// Bytes from one row's start to the next: the record's line size (rows may be padded), or
// `rowBytes` when it gives none; 0 when it is shorter than a row.
inline std::uint64_t rowStep(const VYX::vyxImageInfo& info, std::uint64_t rowBytes) {
    if (info.lineSize == 0) return rowBytes;
    return info.lineSize >= rowBytes ? info.lineSize : 0;
}

// Whether `available` bytes hold `height` rows of `rowBytes`, `step` apart.
inline bool holdsRows(std::uint64_t available, std::uint64_t step, std::uint64_t rowBytes, std::uint32_t height) {
    return step != 0 && height != 0 && available >= step * (height - 1) + rowBytes;
}

// The buffer as height × width 8-bit rows of one channel (frames with one channel) or
// three (all others), each row at its line size. Empty when there is no buffer, the
// geometry does not fit an OpenCV matrix, or the buffer is smaller than that layout: never
// read past it. A const frame gives a const view: cv::Mat has no read-only element type, so
// the view is only as read-only as its holder keeps it.
inline const cv::Mat wrapFrame8(const VYX::Frame& frame) {
    const std::uint8_t* data = frame.getData();
    const VYX::vyxImageInfo info = frame.getImageInfo();
    const int channels = info.channels == 1 ? 1 : 3;
    const std::uint64_t row = static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(channels);
    const std::uint64_t step = rowStep(info, row);
    if (data == nullptr || info.width == 0 || info.height == 0 || info.width > 0x7FFFFFFF || info.height > 0x7FFFFFFF ||
        !holdsRows(frame.getSize(), step, row, info.height)) {
        return {};
    }
    return cv::Mat(static_cast<int>(info.height), static_cast<int>(info.width), CV_8UC(channels),
                   const_cast<std::uint8_t*>(data), static_cast<std::size_t>(step));
}

// The same view of a frame the caller may write (a copy it made itself).
inline cv::Mat wrapFrame8(VYX::Frame& frame) {
    const cv::Mat view = wrapFrame8(static_cast<const VYX::Frame&>(frame));
    if (view.empty()) return {};
    return cv::Mat(view.rows, view.cols, view.type(), frame.getData(), view.step[0]);
}

}  // namespace brindle::adjust
