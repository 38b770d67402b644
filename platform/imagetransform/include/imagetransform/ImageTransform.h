// Pixel-format conversion and demosaicing of camera images over OpenCV.
//
// Four operations in the manner of a vendor transform library: describe a source
// image by its PFNC pixel format, describe a destination from a source with a
// layout and bit depth, choose a demosaicing mode, and transform. Every operation
// returns 0 on success and a non-zero Error otherwise; nothing throws.
#pragma once

#include <cstdint>

namespace brindle::imagetransform {

enum Error : std::int32_t {
    Ok = 0,
    NullPointer = 1,
    BadStructSize = 2,       // Image::size not set to sizeof(Image)
    UnknownPixelFormat = 3,  // the format is not one this module reads
    BadLayout = 4,           // destination layout or bit depth not supported
    BadSize = 5,             // zero width or height, or a stride too small
    BadDebayerMode = 6,
    Internal = 7,  // OpenCV raised an exception
};

// How the pixels of a destination are laid out.
enum class Layout : std::uint32_t {
    Mono = 0,
    Rgb = 4,
    Bgr = 5,
    Rgba = 6,
    Bgra = 7,
};

enum class DebayerMode : std::uint32_t {
    Mode2x2 = 0,
    Mode3x3 = 1,
    EdgeAware = 2,
    Vng = 3,  // 8-bit mosaics only
};

struct ImageInfo {
    std::uint32_t pixelFormat = 0;  // PFNC code; 0 for a destination described by layout
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;  // bytes per line; 0 means packed lines
    Layout layout = Layout::Mono;
    std::uint32_t bitsPerChannel = 0;
};

struct Image {
    std::uint32_t size = 0;  // set to sizeof(Image) before use
    void* data = nullptr;
    ImageInfo info;
};

struct TransformInfo {
    DebayerMode debayerMode = DebayerMode::Mode2x2;
};

Error setImageInfoFromPixelFormat(std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height, Image* image);
Error setImageInfoFromInputImage(const Image* source, Layout layout, std::uint32_t bitsPerChannel, Image* destination);
Error setDebayerMode(DebayerMode mode, TransformInfo* info);
// `parameters` may be null when `parameterCount` is 0 (demosaicing then uses 2x2).
Error transform(const Image* source, Image* destination, const TransformInfo* parameters, std::uint32_t parameterCount);

// True for the formats transform() reads.
bool isSupportedPixelFormat(std::uint32_t pixelFormat);
// Bytes per line of a packed source line of that format, 0 for unknown formats.
std::uint64_t packedLineSize(std::uint32_t pixelFormat, std::uint32_t width);

// The OpenCV demosaicing code (cv::COLOR_Bayer..2RGB) for a PFNC Bayer format, or
// -1 when the format is no Bayer format. PFNC names a mosaic by the first two
// pixels of its first line, OpenCV by the second and third pixels of its second
// line, so PFNC RG is OpenCV BG and so on.
int openCvBayerToRgbCode(std::uint32_t pixelFormat);

}  // namespace brindle::imagetransform
