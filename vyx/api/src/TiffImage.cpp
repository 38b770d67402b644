// TIFF reading for the calibration functions.
#include "TiffImage.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Logger.h"

namespace VYX {
namespace {

constexpr const char* kTag = "ShadingReference::loadTIFFtoNewBufferEventData";
// No calibration image comes near this; it keeps a lying header from asking
// for absurd amounts of memory.
constexpr std::uint64_t kMaxImageBytes = 1ull << 31;

// Serves libtiff's errors and warnings alike, both at debug level, because loadTiffImage logs the
// failure itself with the path. Text beyond 511 characters is cut, and vsnprintf still terminates
// it.
int logTiffMessage(TIFF*, void*, const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    VYX_LOG_DEBUG(kTag) << "libtiff: " << (module != nullptr ? module : "") << ": " << text;
    return 1;  // handled: keep libtiff's process-wide handler quiet
}

// unique_ptr skips its deleter for a null pointer, so TIFFClose runs only on a file that was
// opened.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Works on the bits of a whole pixel: three samples of 16 bits arrive as 48. The depth matters
// only for 16-bit samples, where 10 picks one code and any other value, including the 0 of a
// missing tag, the other. The six sums that loadTiffImage lets through each have a case, so it
// does not reach the default.
std::uint32_t formatOf(std::uint32_t bitsPerPixel, std::uint32_t depth) {
    switch (bitsPerPixel) {
        case 8: return 0x01080001;
        case 16: return depth == 10 ? 0x01100003 : 0x01100005;
        case 24: return 0x02180014;
        case 32: return 0x02200016;
        case 48: return depth == 10 ? 0x02300018 : 0x0230001A;
        case 64: return depth == 10 ? 0x0240005F : 0x02400061;
        default: return 0;
    }
}

}  // namespace

// The layout is checked in full before the pixel block is allocated, and the result is built in a
// local record, so on failure the caller's record keeps what it held.
vyxErr loadTiffImage(const std::string& path, vyxNewBufferEventData& record) {
    struct stat status {};
    // Tested apart from opening so that a missing path or a folder gives Unknown, while a file
    // libtiff cannot open gives NoImageDataAvailable.
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        VYX_LOG_ERROR(kTag) << "Failed to find the image file: " << path << ".";
        return Unknown;
    }
    // A failed allocation is tolerated: TIFFOpenExt accepts null options, and the file is then
    // read with libtiff's default handlers and without the allocation cap.
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    if (options) {
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), logTiffMessage, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), logTiffMessage, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxImageBytes));
    }
    std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpenExt(path.c_str(), "r", options.get()));
    if (!tif) {
        VYX_LOG_ERROR(kTag) << "Failed to open the image file: " << path
                            << ". Uploading Calibration data to camera is stopped. ";
        return NoImageDataAvailable;
    }
    auto refuse = [&](const std::string& why) {
        VYX_LOG_ERROR(kTag) << "Unsupported image file " << path << ": " << why;
        return NoImageDataAvailable;
    };
    std::uint32_t width = 0, height = 0, depth = 0;
    std::uint16_t samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG;
    // The two size tags have no default, so their absence is a refusal; the sample layout tags
    // below fall back to the TIFF defaults.
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        return refuse("no image size");
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    // The depth never refuses a file, it only steers the choice of the pixel format.
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEDEPTH, &depth)) depth = 0;
    // Must be settled before the strip functions further down, which do not apply to tiled files.
    if (TIFFIsTiled(tif.get())) return refuse("tiled images are not supported");
    if (planar != PLANARCONFIG_CONTIG) return refuse("separate colour planes are not supported");
    if (bits != 8 && bits != 16) return refuse("samples of " + std::to_string(bits) + " bits");
    if (samples != 1 && samples != 3 && samples != 4) return refuse(std::to_string(samples) + " samples per pixel");
    if (width == 0 || height == 0) return refuse("empty image");

    const std::uint32_t bitsPerPixel = static_cast<std::uint32_t>(bits) * samples;
    // Samples have 8 or 16 bits here, so the division is exact: 100 pixels of three 16-bit samples
    // are 4800 bits, or 600 bytes. Widening to 64 bits first keeps the product from wrapping.
    const std::uint64_t lineSize = static_cast<std::uint64_t>(bitsPerPixel) * width / 8;
    const std::uint64_t total = lineSize * height;
    // The line test also guards the total: a line below 2^32 bytes times a 32-bit height fits in
    // 64 bits, whereas a longer line could have wrapped the product and is refused by the first
    // half.
    if (lineSize > 0xFFFFFFFFull || total > kMaxImageBytes) return refuse("image too large");
    // Rows must be packed exactly as the record describes them.
    if (static_cast<std::uint64_t>(TIFFScanlineSize64(tif.get())) != lineSize) return refuse("padded rows");
    const tmsize_t stripSize = TIFFStripSize(tif.get());
    const std::uint32_t strips = TIFFNumberOfStrips(tif.get());
    if (stripSize <= 0 || strips == 0) return refuse("no strips");
    // The last strip must start inside the image and end at or past its end. With 1000 bytes and
    // strips of 400, three strips pass (800 < 1000 <= 1200), while two are too few and four too
    // many. This keeps total - offset in the loop above zero.
    if (static_cast<std::uint64_t>(stripSize) * (strips - 1) >= total ||
        static_cast<std::uint64_t>(stripSize) * strips < total)
        return refuse("strips do not cover the image");

    // No smart pointer holds this block, so until the record takes it over, each early return has
    // to free it.
    std::uint8_t* data = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(total)));
    if (data == nullptr) return OutOfMemory;
    for (std::uint32_t s = 0; s < strips; ++s) {
        const std::uint64_t offset = static_cast<std::uint64_t>(stripSize) * s;
        // The last strip may be shorter than the rest: with 1000 bytes in strips of 400, the third
        // asks for 200.
        const tmsize_t want =
            static_cast<tmsize_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(stripSize), total - offset));
        // The size argument bounds what libtiff writes into the buffer.
        const tmsize_t got = TIFFReadEncodedStrip(tif.get(), s, data + offset, want);
        // A short strip counts as a failure just like libtiff's -1, so a partly filled image is
        // never handed out.
        if (got != want) {
            VYX_LOG_ERROR(kTag) << "Cannot read tif file " << path << ": strip " << s << " gave "
                                << static_cast<long long>(got) << " of " << static_cast<long long>(want) << " bytes";
            std::free(data);
            return NoImageDataAvailable;
        }
    }
    vyxNewBufferEventData loaded;
    loaded.data = data;
    loaded.dataSize = total;
    loaded.imageInfo.width = width;
    loaded.imageInfo.height = height;
    loaded.imageInfo.channels = samples;
    loaded.imageInfo.lineSize = static_cast<std::uint32_t>(lineSize);
    loaded.imageInfo.pixelFormat = formatOf(bitsPerPixel, depth);
    // Handed over only when complete; from here on the caller's record holds the pixel block.
    record = std::move(loaded);
    return Success;
}

}  // namespace VYX
