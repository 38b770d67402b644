// Frames for the viewer-area tests: a Mono8 record owned by the frame, as the library
// hands live images over.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "display/central/StitchedFrame.h"
#include "model/BaseImageContainer.h"
#include "model/PixelFormats.h"

namespace centraltest {

// Pixel (x, y) holds pixel(x, y); by default every pixel holds `value`.
inline std::shared_ptr<VYX::Frame> monoFrame(
    std::uint32_t width, std::uint32_t height, std::uint8_t value,
    const std::function<std::uint8_t(std::uint32_t, std::uint32_t)>& pixel = {}) {
    auto record = std::make_unique<VYX::vyxNewBufferEventData>();
    record->dataSize = std::uint64_t{width} * height;
    record->data = std::malloc(record->dataSize);
    auto* bytes = static_cast<std::uint8_t*>(record->data);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            bytes[std::size_t{y} * width + x] = pixel ? pixel(x, y) : value;
        }
    }
    record->imageInfo = VYX::vyxImageInfo{width, height, width, 1, VYX::PixelFormat::Mono8};
    record->frameId = 1;
    return std::make_shared<StitchedFrame>(std::move(record));
}

}  // namespace centraltest
