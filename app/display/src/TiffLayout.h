// The one TIFF layout the application reads: stripped, contiguous, 8- or 16-bit samples,
// 1, 3 or 4 per pixel, whose strips hold height x line size bytes. Both readers ask it
// before they size a buffer, so no tag can make them walk past one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <tiffio.h>

namespace brindle::display {

struct TiffLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t samples = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint32_t rowsPerStrip = 0;
    std::uint64_t lineSize = 0;   // bytes of one row
    std::uint32_t strips = 0;
    std::uint64_t stripSize = 0;  // bytes of a full strip
    std::uint64_t bufferSize = 0; // strips x strip size, at least height x line size
};

// The layout of the current image, or empty with the reason in `why`.
std::optional<TiffLayout> readTiffLayout(TIFF* tif, std::string& why);

// Bytes of strip `index` once decoded (the last strip may be short).
std::uint64_t stripBytes(const TiffLayout& layout, std::uint32_t index);

}  // namespace brindle::display
