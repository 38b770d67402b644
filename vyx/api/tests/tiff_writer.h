// Small TIFF files made with libtiff for the calibration tests.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vyx_test {

// The tags of a test file: geometry, samples, ImageDepth, strip height and planar layout.
struct TiffTags {
    std::uint32_t width = 16;
    std::uint32_t height = 8;
    std::uint16_t samples = 1;
    std::uint16_t bits = 8;
    std::uint32_t imageDepth = 0;  // 0: no ImageDepth tag
    std::uint32_t rowsPerStrip = 3;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
};

// Pixel bytes of a calibration-like image: a gentle ramp across the line with
// a little variation from line to line, samples little-endian.
inline std::vector<std::uint8_t> tiffPixels(const TiffTags& s) {
    const std::size_t bytes = s.bits / 8;
    std::vector<std::uint8_t> data(std::size_t(s.width) * s.height * s.samples * bytes);
    const std::uint32_t max = s.bits == 8 ? 255 : (s.imageDepth == 10 ? 1023 : 4095);
    std::size_t at = 0;
    for (std::uint32_t y = 0; y < s.height; ++y)
        for (std::uint32_t x = 0; x < s.width; ++x)
            for (std::uint32_t c = 0; c < s.samples; ++c) {
                const std::uint32_t v = (max / 2 + x * 3 + y + c * 5) % (max + 1);
                data[at++] = std::uint8_t(v & 0xFF);
                if (bytes == 2) data[at++] = std::uint8_t(v >> 8);
            }
    return data;
}

// Writes `pixels` (rows packed, chunky) with the tags of `s`; false on failure.
inline bool writeTiff(const std::string& path, const TiffTags& s, const std::vector<std::uint8_t>& pixels) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    if (s.samples == 4) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
    if (s.imageDepth != 0) TIFFSetField(t, TIFFTAG_IMAGEDEPTH, s.imageDepth);
    bool ok = true;
    const tmsize_t stripSize = TIFFStripSize(t);
    const std::uint32_t strips = TIFFNumberOfStrips(t);
    for (std::uint32_t i = 0; i < strips && ok; ++i) {
        const std::size_t offset = std::size_t(stripSize) * i;
        const std::size_t n = std::min<std::size_t>(std::size_t(stripSize), pixels.size() - offset);
        ok = TIFFWriteEncodedStrip(t, i, const_cast<std::uint8_t*>(pixels.data() + offset), tmsize_t(n)) >= 0;
    }
    TIFFClose(t);
    return ok;
}

}  // namespace vyx_test
