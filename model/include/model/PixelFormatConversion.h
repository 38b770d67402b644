// Conversions of frames between pixel formats and into QImages.
#pragma once

#include <cstdint>
#include <memory>

#include <QImage>

#include "model/Frame.h"

namespace Marlo::ImageProcessing {

// Bits per pixel from bits 16-23 of a PFNC code (8 for sizes it does not know).
int bitsPerPixelFromFormat(std::uint32_t code);

// Unpacks packed and padded formats to 16 bits (and BGR8 to RGB8). On success
// *target receives a buffer allocated with new[] that the caller releases with
// delete[]; for a pair of formats that does not convert it stays null and
// *targetInfo is untouched.
void convertPixelFormat(const std::uint8_t* source, const VYX::vyxImageInfo* sourceInfo, std::uint8_t** target,
                        VYX::vyxImageInfo* targetInfo, std::uint32_t targetFormat);

// The Mono12p → Mono16 step of convertPixelFormat into a caller's buffer of
// width × height × 2 bytes (little-endian 16-bit values).
void unpackMono12pToMono16(const std::uint8_t* source, std::uint32_t width, std::uint32_t height, std::uint8_t* target);

// A deep copy of the frame as a QImage; null for an empty pointer, a format it
// does not handle, or a frame whose buffer is smaller than its geometry says.
QImage frameToQImage(const std::shared_ptr<const VYX::Frame>& frame);

// Converts any format the transform module reads into `image` for display. A null
// image or one of another size becomes a new RGB32 picture; RGB32, ARGB32 and the
// RGBX8888/RGBA8888 pictures are written in their own byte order. Throws
// std::runtime_error "Image conversion failed! Err: <code>" when the conversion fails.
void frameToDisplayImage(QImage& image, const VYX::Frame* frame);

// Demosaics a Bayer picture into 8-bit RGB (width × 3 bytes per line). Throws
// std::runtime_error as above.
void debayerToRgb8(std::uint32_t pixelFormat, const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
                   std::uint32_t sourceLineSize, std::uint8_t* destination);

}  // namespace Marlo::ImageProcessing
