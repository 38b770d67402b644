// The one TIFF layout the application reads: stripped, contiguous, 8- or 16-bit unsigned
// samples, 1, 3 or 4 per pixel, whose strips hold height x line size bytes, no larger than a
// camera frame nor than its file can hold. Both readers ask it
// before they size a buffer, so no tag can make them walk past one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <tiffio.h>

namespace brindle::display {

// The largest frame a camera of the suite sends: 16384 pixels of 8 bytes, 16384 lines.
inline constexpr std::uint64_t kMaxTiffImageBytes = std::uint64_t{16384} * 8 * 16384;
// A file whose first image is no larger than a camera frame, with room for tags and more pages.
inline constexpr std::uint64_t kMaxTiffFileBytes = kMaxTiffImageBytes + (std::uint64_t{1} << 30);
// No codec packs real image data tighter than this (deflate stays near 1032:1).
inline constexpr std::uint64_t kMaxCompressionRatio = 4096;

struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t rowsPerStrip = 0;
    std::uint64_t lineSize = 0;  // bytes of one row
    std::uint32_t strips = 0;
    std::uint64_t stripSize = 0;   // bytes of a full strip
    std::uint64_t bufferSize = 0;  // strips x strip size, at least height x line size
};

// Opens the file for libtiff through the one way input files are opened: a FIFO, a folder or
// a file beyond kMaxTiffFileBytes is refused at once. Null with the reason in `why`.
TIFF* openTiffFile(const std::string& path, std::string& why);

// The layout of the current image, or empty with the reason in `why`.
std::optional<TiffLayout> readTiffLayout(TIFF* tif, std::string& why);

// Bytes of strip `index` once decoded (the last strip may be short).
std::uint64_t stripBytes(const TiffLayout& layout, std::uint32_t index);

}  // namespace brindle::display
