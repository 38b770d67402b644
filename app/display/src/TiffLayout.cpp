/*
 * Opens a TIFF file and checks its tags before pixels are decoded. The reader accepts strips of
 * 8-bit or 16-bit unsigned samples, one, three or four per pixel and stored together; other files
 * are refused with a reason in words. The sizes from the tags are then compared with libtiff's own
 * figures, with fixed limits and with the length of the file. Later code can therefore allocate
 * bufferSize and call stripBytes for each strip without checking again.
 */
#include "TiffLayout.h"

#include <algorithm>
#include <sys/stat.h>

#include <brindle/os/inputfile.h>

namespace brindle::display {

namespace {

constexpr const char* kNotTiff = "not a TIFF file, or it cannot be opened";

// Colour models other than grey and RGB, in words; empty for the two this reader shows.
std::string unsupportedColours(TIFF* tif, std::uint16_t compression) {
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    // A file without this tag is let through; the later checks decide about it.
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) return {};
    switch (photometric) {
        case PHOTOMETRIC_MINISWHITE:
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_RGB: return {};
        case PHOTOMETRIC_PALETTE: return "palette colours (a colour map) are not supported";
        case PHOTOMETRIC_YCBCR:
            return compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG
                       ? "JPEG-compressed YCbCr colours are not supported"
                       : "YCbCr colours are not supported";
        case PHOTOMETRIC_SEPARATED: return "CMYK colours are not supported";
        case PHOTOMETRIC_CIELAB:
        case PHOTOMETRIC_ICCLAB:
        case PHOTOMETRIC_ITULAB: return "Lab colours are not supported";
        case PHOTOMETRIC_MASK: return "a transparency mask is not supported";
        default: return "colour model " + std::to_string(photometric) + " is not supported";
    }
}

}  // namespace

TIFF* openTiffFile(const std::string& path, std::string& why) {
    brindle::os::InputFile file = brindle::os::openInputFile(path, kMaxTiffFileBytes);
    if (!file.isOpen()) {
        // A missing file gets the same wording as a file of another kind, while other reasons are
        // passed on.
        why = file.reason() == "not found" ? kNotTiff : file.reason();
        return nullptr;
    }
    // On failure libtiff leaves the descriptor to its owner; once open, TIFFClose closes it.
    TIFF* tif = TIFFFdOpen(file.fd(), path.c_str(), "r");
    if (tif == nullptr) {
        why = kNotTiff;
        return nullptr;
    }
    // Only now does libtiff own the descriptor; without the release both sides would close it.
    file.release();
    return tif;
}

std::optional<TiffLayout> readTiffLayout(TIFF* tif, std::string& why) {
    TiffLayout l;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE;
    // The loader reads by strips, which libtiff does not offer for tiled images.
    if (TIFFIsTiled(tif)) {
        why = "tiled image";
        return std::nullopt;
    }
    // A height of at least 1 is also needed further down, as the upper bound when rowsPerStrip is
    // clamped.
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) != 1 ||
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height) != 1 || l.width == 0 || l.height == 0) {
        why = "no image size";
        return std::nullopt;
    }
    // The defaulted calls fill in the standard value for an absent tag, so a plain grey file may
    // leave out its sample count.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.rowsPerStrip);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (const std::string colours = unsupportedColours(tif, compression); !colours.empty()) {
        why = colours;
        return std::nullopt;
    }
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (sampleFormat != SAMPLEFORMAT_UINT) {
        why = sampleFormat == SAMPLEFORMAT_IEEEFP
                  ? "floating-point samples are not supported"
                  : "sample format " + std::to_string(sampleFormat) +
                        (sampleFormat == SAMPLEFORMAT_INT ? " (signed samples)" : "") + " is not supported";
        return std::nullopt;
    }
    // With one sample per pixel both arrangements are the same in memory, so the tag does not
    // matter then.
    if (planar != PLANARCONFIG_CONTIG && l.samples > 1) {
        why = "separate sample planes";
        return std::nullopt;
    }
    if (l.bitsPerSample != 8 && l.bitsPerSample != 16) {
        why = "bits per sample " + std::to_string(l.bitsPerSample);
        return std::nullopt;
    }
    if (l.samples != 1 && l.samples != 3 && l.samples != 4) {
        why = "samples per pixel " + std::to_string(l.samples);
        return std::nullopt;
    }
    l.lineSize = std::uint64_t{l.width} * l.samples * l.bitsPerSample / 8;
    // The frame description stores the line size in 32 bits. libtiff's row size must agree as
    // well, because its decoder lays out the rows that are later read with this one.
    if (l.lineSize > UINT32_MAX || TIFFScanlineSize64(tif) != l.lineSize) {
        why = "row size";
        return std::nullopt;
    }
    // An absent tag defaults to a huge number that means one strip for the whole image; this turns
    // it into the height. A 0 becomes 1.
    l.rowsPerStrip = std::clamp<std::uint32_t>(l.rowsPerStrip, 1, l.height);
    l.strips = TIFFNumberOfStrips(tif);
    const std::uint64_t stripSize = TIFFStripSize64(tif);
    l.stripSize = stripSize;
    const std::uint64_t needed = l.lineSize * l.height;  // < 2^64: both factors < 2^32
    // With 100 rows in strips of 30, four strips pass: they hold 120 rows and the last starts at
    // 90. Three hold too few, and a fifth would start at row 120, where the subtraction in
    // stripBytes would wrap. A count of 0 fails on the buffer size before strips - 1 is formed.
    if (stripSize != l.lineSize * l.rowsPerStrip || __builtin_mul_overflow(l.strips, stripSize, &l.bufferSize) ||
        l.bufferSize < needed || (l.strips - 1) * std::uint64_t{l.rowsPerStrip} >= l.height) {
        why = "strips do not cover the image";
        return std::nullopt;
    }
    // The claimed size is bounded before anything of that size is allocated: by the largest
    // frame a camera sends, and by what the file's bytes can hold.
    if (l.bufferSize > kMaxTiffImageBytes) {
        why = "image of " + std::to_string(l.bufferSize) + " bytes, larger than any camera frame";
        return std::nullopt;
    }
    struct stat st {};
    // If the length cannot be read, this check is skipped and the limits above still hold.
    if (fstat(TIFFFileno(tif), &st) == 0) {
        const auto fileSize = static_cast<std::uint64_t>(st.st_size);
        // Uncompressed pixels must lie in the file; compressed ones within the best ratio
        // any of libtiff's codecs reaches on real data.
        if (compression == COMPRESSION_NONE ? needed > fileSize : needed / kMaxCompressionRatio > fileSize) {
            why = "file shorter than its image";
            return std::nullopt;
        }
    }
    return l;
}

// Bytes of real rows in a strip: with 100 rows in strips of 30, strip 3 starts at row 90 and has
// 10 rows. The index must be below layout.strips.
std::uint64_t stripBytes(const TiffLayout& layout, std::uint32_t index) {
    const std::uint64_t firstRow = std::uint64_t{index} * layout.rowsPerStrip;
    const std::uint64_t rows = std::min<std::uint64_t>(layout.rowsPerStrip, layout.height - firstRow);
    return rows * layout.lineSize;
}

}  // namespace brindle::display
