// The flat-field wizard's rules, free of widgets: pixel-format depths, the clamping of the
// line band and edge windows, the brightest column per channel, the target check and the
// unpacking of the library's preview buffer into a picture.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <QImage>
#include <QRect>
#include <QString>

namespace brindle::flatfield {

inline constexpr std::int32_t kDsnu = 1;
inline constexpr std::int32_t kPrnu = 2;

// Bit depth of a PFNC pixel format (8 for codes it does not know).
std::uint32_t bitDepthFromPixelFormat(std::uint32_t pixelFormat);
// 2^depth - 1.
std::uint32_t maxPixelValueForFormat(std::uint32_t pixelFormat);
// Mono8 ... Mono16 by code range.
bool isMonoPixelFormat(std::uint32_t pixelFormat);
// The formats the wizard accepts from a camera's "PixelFormat".
bool isSupportedCameraPixelFormat(std::int64_t pixelFormat);
// "DSNU" or "PRNU".
QString kindName(std::int32_t kind);
// Upload mode of the library: 1/2 DSNU into LUT 1/2, 3/4 PRNU into LUT 1/2.
std::int32_t uploadMode(std::int32_t kind, int lut);

// What the band and extrapolation fields hold.
struct BandFields {
    std::int64_t yStart = 0;
    std::int64_t height = 0;
    std::int64_t left = 0;   // "Left:"
    std::int64_t right = 0;  // "Right:"
    std::int64_t width = 0;  // "Width:"
    bool leftOn = false;
    bool rightOn = false;
};

// The fields brought inside the image, the two marks and the line plots' region.
struct ShadingArea {
    BandFields fields;
    QRect leftMark;   // null when none
    QRect rightMark;  // null when none
    QRect plotRegion;
};

// The band and edge windows of an image of the given size; displayWidth is the width of
// the picture the plots show.
ShadingArea clampShadingArea(const BandFields& in, std::int64_t imageWidth, std::int64_t imageHeight,
                             std::int64_t displayWidth);

// An image as its buffer record describes it.
struct ImageBytes {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;  // bytes that may be read
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t lineSize = 0;
    std::uint32_t channels = 0;
    std::uint32_t pixelFormat = 0;
};

// Maximum mean column value of channel 0 (R or grey), 1, 2 and the fourth; -1 where none.
using PixelValueInfo = std::array<double, 4>;
inline constexpr PixelValueInfo kNoPixelValues{-1.0, -1.0, -1.0, -1.0};

// Brightest column mean per channel over the band's lines. Lines and columns are brought
// inside the image, samples above 8 bits read as 2 bytes; packed formats (Mono10p, Mono12p,
// RGB10p32) are unpacked first and read at their own depth. Channel 0 comes from images of
// one to four channels, 1 and 2 from three or four, the fourth from four. An empty band, or
// an image whose bytes do not hold its layout, gives no result.
PixelValueInfo maxPixelValue(const ImageBytes& image, const BandFields& band);

// The target "Find Channel Max" sets for a channel maximum: its ceiling, at most the largest
// value of the format (samples above it, as garbage bits give, never raise the target past it).
std::int64_t targetForMaximum(double channelMaximum, std::uint32_t pixelFormat);

// Channels whose target is not above their maximum, as the wizard words them; empty when
// every target passes.
QString targetValueProblems(const PixelValueInfo& maxima, const std::array<std::int64_t, 4>& targets);

// The library's preview: one 32-bit value per byte position of the reference image.
struct PreviewLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t lineSize = 0;
    std::uint32_t channels = 0;
    std::uint32_t bytesPerSample = 1;
};

// Index of line y, column x, channel c.
std::uint64_t previewIndex(const PreviewLayout& layout, std::uint32_t x, std::uint32_t y, std::uint32_t c);
// Bytes per sample of the preview: 2 for 64-bit pictures or 16-bit grey, else 1.
std::uint32_t previewBytesPerSample(const QImage& preview, const QImage& display);
// Writes the buffer's values into the picture. False, with the picture untouched, when
// the layout does not fit the buffer or the picture.
bool unpackPreview(const std::vector<std::uint32_t>& buffer, const PreviewLayout& layout, bool mono, QImage& preview);

}  // namespace brindle::flatfield
