/*
 * Saves frames as TIFF or through Qt's image writers, loads TIFF files into 8-bit images and helps
 * a save dialog with filters, file names and a free space check. Both savers write through
 * QSaveFile, so a failed save leaves the earlier file in place. TIFF saves meet in
 * saveTiffImageShifted(), which checks the input and hands the rows to writeTiff(). The loader
 * takes a layout from readTiffLayout() and decodes strip by strip. The only state shared between
 * calls is the replaceable free space query, guarded by a mutex.
 */
#include "display/ImgFileUtil.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <tiffio.h>

#include <brindle/log/log.h>
#include <brindle/os/folders.h>

#include "TiffLayout.h"
#include "display/formats/PixelFormatTables.h"
#include "model/PixelFormats.h"

namespace ImgFileUtil {

namespace {

std::mutex g_freeSpaceMutex;
// While this is empty, platformFreeSpace() answers; both reading and replacing it need
// `g_freeSpaceMutex`.
FreeSpaceQuery g_freeSpaceQuery;

// Asks about the folder, since the file itself may not exist yet. A true result from
// availableSpace() means failure and gives no value rather than zero bytes.
std::optional<std::uint64_t> platformFreeSpace(const QString& path) {
    std::uint64_t bytes = 0;
    if (brindle::os::availableSpace(QFileInfo(path).absolutePath().toStdString(), bytes)) return std::nullopt;
    return bytes;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Copies a row of little-endian 16-bit samples, each moved up by `shift` (the msb form).
void copyShifted(std::uint8_t* out, const std::uint8_t* in, std::uint64_t bytes, int shift) {
    // Shared by both loops: the vector loop takes whole blocks of 16 bytes and the plain one goes
    // on from there. For 38 bytes that is two blocks and then three single samples.
    std::uint64_t i = 0;
#if defined(__SSE2__)
    // Eight samples a step: the plain loop below runs a byte at a time and was most of an
    // uncompressed save's CPU.
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sll_epi16(v, count));
    }
#endif
    for (; i + 1 < bytes; i += 2) {
        // Bits moved past the 16th are dropped by the cast: 0x0ABC with a shift of 4 becomes
        // 0xABC0, written as C0 and then AB.
        const auto v = static_cast<std::uint16_t>((in[i] | (in[i + 1] << 8)) << shift);
        out[i] = static_cast<std::uint8_t>(v);
        out[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
}

// The disk starts on what is written while the rest of the rows are made, so the sync
// before the rename waits for the tail only. A hint: its failure is left to the sync.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{2} << 20;
// Offset 0 with length 0 covers the file from its start to its end, so every call also takes in
// what was written since the last one.
void startWriteback(int fd) {
#if defined(__linux__)
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
#endif
}

// Writes all rows into an open TIFF; false on the first failure.
bool writeTiff(TIFF* tif, const std::uint8_t* data, const VYX::vyxImageInfo& info, std::uint16_t bitsPerSample,
               bool lzw, const std::string& description, int sampleShift) {
    const std::uint32_t bpp = bitsPerPixel(info.pixelFormat);
    // The size, sample and layout tags must be set before TIFFScanlineSize64() below, which works
    // out the row length from them.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, info.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, info.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(info.channels));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // One row per strip makes the strip number equal to the row number `y`, which the raw writes
    // below rely on.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, info.channels < 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, lzw ? COMPRESSION_LZW : COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "Brindlemar Marlo2");
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());

    const std::uint64_t rowBytes = std::uint64_t{info.width} * bpp / 8;
    // Source rows may carry padding, so they are stepped by `lineSize`; a `lineSize` smaller than
    // the pixel data, such as 0, means the rows are taken as tightly packed.
    const std::uint64_t stride = std::max<std::uint64_t>(rowBytes, info.lineSize);
    // libtiff takes a whole scanline (rounded up to bytes) from the row buffer.
    const std::uint64_t scanline = TIFFScanlineSize64(tif);
    if (scanline == 0) return false;
    // Sized for the larger of the two lengths, because the copy fills `rowBytes` while libtiff
    // reads `scanline` bytes.
    std::vector<std::uint8_t> row(std::max(rowBytes, scanline), 0);
    // Uncompressed, a one-row strip is the scanline's bytes as they are: written raw, libtiff's
    // copy of each row into its strip buffer is skipped, and rows the save leaves unchanged go
    // to the file straight from the frame. The file's bytes are those of the scanline writer.
    const auto strip = static_cast<tmsize_t>(scanline);
    // The frame can be written directly only if nothing has to be encoded or shifted and both row
    // lengths agree; otherwise libtiff would read a different number of bytes than the row holds.
    const bool fromFrame = !lzw && sampleShift == 0 && rowBytes == scanline;
    std::uint64_t unsent = 0;
    for (std::uint32_t y = 0; y < info.height; ++y) {
        const std::uint8_t* in = data + y * stride;
        // Counts bytes since the last hint: with rows of 8192 bytes, 2 MiB is reached every 256
        // rows.
        if (unsent += scanline; unsent >= kWritebackBytes) {
            startWriteback(TIFFFileno(tif));
            unsent = 0;
        }
        if (fromFrame) {
            // Raw strips are written, never altered.
            if (TIFFWriteRawStrip(tif, y, const_cast<std::uint8_t*>(in), strip) != strip) return false;
            continue;
        }
        if (sampleShift > 0)
            copyShifted(row.data(), in, rowBytes, sampleShift);
        else
            std::memcpy(row.data(), in, rowBytes);
        // The two writers report success differently: the scanline call returns 1, the raw strip
        // call the number of bytes written.
        const bool ok =
            lzw ? TIFFWriteScanline(tif, row.data(), y, 0) == 1 : TIFFWriteRawStrip(tif, y, row.data(), strip) == strip;
        if (!ok) return false;
    }
    // Flushed here because TIFFClose() returns nothing, so an error while the last data and the
    // directory are written would go unnoticed there.
    return TIFFFlush(tif) == 1;
}

}  // namespace

std::uint32_t bitsPerPixel(std::uint32_t pixelFormat) { return brindle::pfnc::bitsPerPixel(pixelFormat); }

std::int32_t saveTiffImage(const std::uint8_t* data, const VYX::vyxImageInfo& imageInfo, const QString& filePath,
                           bool lzw, const std::string& description) {
    return saveTiffImageShifted(data, imageInfo, 0, filePath, lzw, description);
}

std::int32_t saveTiffImageShifted(const std::uint8_t* data, const VYX::vyxImageInfo& imageInfo, int sampleShift,
                                  const QString& filePath, bool lzw, const std::string& description) {
    if (!data || imageInfo.channels == 0 || imageInfo.width == 0 || imageInfo.height == 0) return kNoImage;
    // The bits of a pixel are shared evenly among its channels: 48 bits over 3 channels are 16
    // bits per sample.
    const auto bitsPerSample = static_cast<std::uint16_t>(bitsPerPixel(imageInfo.pixelFormat) / imageInfo.channels);
    // A shift is accepted only for 16-bit samples and only from 1 to 15, since copyShifted() works
    // on two-byte units.
    if (bitsPerSample == 0 || (sampleShift != 0 && (bitsPerSample != 16 || sampleShift < 0 || sampleShift > 15)))
        return kCannotWrite;

    // The old file stays until the new one is complete.
    QSaveFile out(filePath);
    if (!out.open(QIODevice::WriteOnly)) return kCannotWrite;
    // TIFFClose() closes the descriptor it was given, while QSaveFile still needs its own for the
    // commit, so libtiff gets a duplicate.
    const int fd = ::dup(out.handle());
    if (fd < 0) return kCannotWrite;
    TiffPtr tif(TIFFFdOpen(fd, filePath.toLocal8Bit().constData(), "w"));
    // libtiff takes over the descriptor only when the open succeeds; here it is still ours to
    // close.
    if (!tif) {
        ::close(fd);
        return kCannotWrite;
    }
    const bool written = writeTiff(tif.get(), data, imageInfo, bitsPerSample, lzw, description, sampleShift);
    // Closed before the commit, so libtiff is done with the file when it is renamed into place.
    tif.reset();
    if (!written) {
        out.cancelWriting();
        return kCannotWrite;
    }
    return out.commit() ? kOk : kCannotWrite;
}

std::int32_t saveWithQImage(const QImage& image, const QString& filePath) {
    if (image.isNull()) return kNoImage;
    QSaveFile out(filePath);
    if (!out.open(QIODevice::WriteOnly)) return kCannotWrite;
    // The writer sees a device and not a file name, so the format is taken from the suffix, in
    // lower case: "A.JPG" selects "jpg".
    QImageWriter writer(&out, QFileInfo(filePath).suffix().toLower().toLatin1());
    if (!writer.write(image)) {
        out.cancelWriting();
        return kCannotWrite;
    }
    return out.commit() ? kOk : kCannotWrite;
}

std::int32_t loadImage(const QString& path, QImage& image) {
    image = QImage(path);
    return kOk;
}

// Reads a TIFF into an 8-bit gray, RGB or RGBA image. A refusal returns an error code, puts the
// cause into `reason` if the caller passed one, and leaves `image` untouched.
std::int32_t loadTiffImage(const QString& path, QImage& image, QString* reason) {
    auto refuse = [&](std::int32_t code, const std::string& why) {
        if (reason) *reason = QString::fromStdString(why);
        return code;
    };
    std::string opening;
    TiffPtr tif(brindle::display::openTiffFile(path.toLocal8Bit().toStdString(), opening));
    if (!tif) return refuse(kCannotOpen, opening);
    std::uint16_t samples = 0;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    if (samples == 0) return kOk;
    std::string why;
    const auto layout = brindle::display::readTiffLayout(tif.get(), why);
    if (!layout) return refuse(kCannotRead, why);
    const QImage::Format format = layout->samples == 1   ? QImage::Format_Grayscale8
                                  : layout->samples == 3 ? QImage::Format_RGB888
                                                         : QImage::Format_RGBA8888;
    // Filled in full before it is handed out: a strip that fails leaves `image` as it was.
    QImage target(static_cast<int>(layout->width), static_cast<int>(layout->height), format);
    // QImage reports a failed allocation as a null image, whereas the vector below throws; both
    // end in the same refusal.
    if (target.isNull()) return refuse(kCannotRead, "the image does not fit in memory");

    std::vector<std::uint8_t> strip;
    try {
        strip.resize(layout->stripSize);
    } catch (const std::bad_alloc&) {
        return refuse(kCannotRead, "the image does not fit in memory");
    }
    const std::uint64_t samplesPerRow = std::uint64_t{layout->width} * layout->samples;
    for (std::uint32_t i = 0; i < layout->strips; ++i) {
        const tmsize_t got = TIFFReadEncodedStrip(tif.get(), i, strip.data(), static_cast<tmsize_t>(layout->stripSize));
        const std::uint64_t bytes = brindle::display::stripBytes(*layout, i);
        // The sign is tested first, because a negative result cast to unsigned would look like a
        // very large byte count. A strip shorter than the layout calls for is refused too.
        if (got < 0 || static_cast<std::uint64_t>(got) < bytes)
            return refuse(kCannotRead, "strip " + std::to_string(i + 1) + " of " + std::to_string(layout->strips) +
                                           " could not be decoded, the file is cut short or damaged");
        // With 16 rows per strip, strip 3 starts at row 48. The number of rows comes from the
        // strip's own byte count, so a shorter last strip stays within the image.
        const std::uint64_t firstRow = std::uint64_t{i} * layout->rowsPerStrip;
        for (std::uint64_t r = 0; r < bytes / layout->lineSize; ++r) {
            // Copied row by row because QImage pads its lines to four bytes: five RGB pixels take
            // 15 bytes in a line of 16.
            std::uint8_t* dst = target.scanLine(static_cast<int>(firstRow + r));
            const std::uint8_t* src = strip.data() + r * layout->lineSize;
            if (layout->bitsPerSample == 8) {
                std::memcpy(dst, src, samplesPerRow);
            } else {
                // Keeps the upper byte of each 16-bit sample, so 0xABC0 becomes 0xAB. libtiff has
                // already brought the samples into the machine's byte order.
                for (std::uint64_t s = 0; s < samplesPerRow; ++s) {
                    std::uint16_t v;
                    std::memcpy(&v, src + 2 * s, 2);
                    dst[s] = static_cast<std::uint8_t>(v >> 8);
                }
            }
        }
    }
    image = target;
    return kOk;
}

// Moves samples down in place by the shift of their pixel format: 0xABC0 with a shift of 4 becomes
// 0x0ABC. Run it once per buffer, as a second pass would shift again and give 0x00AB. Each sample
// must take two bytes; padding after a row is not touched.
void alignSamplesToBitDepth(std::uint8_t* data, const VYX::vyxImageInfo& imageInfo) {
    const int shift = brindle::display::sampleShift(imageInfo.pixelFormat);
    if (shift == 0 || !data) return;
    const std::uint64_t samplesPerRow = std::uint64_t{imageInfo.width} * imageInfo.channels;
    for (std::uint32_t y = 0; y < imageInfo.height; ++y) {
        std::uint8_t* row = data + std::uint64_t{y} * imageInfo.lineSize;
        for (std::uint64_t s = 0; s < samplesPerRow; ++s) {
            std::uint16_t v;
            std::memcpy(&v, row + 2 * s, 2);
            v = static_cast<std::uint16_t>(v >> shift);
            std::memcpy(row + 2 * s, &v, 2);
        }
    }
}

// Replaces the source of the free space figure; an empty query brings the platform's own back.
void setFreeSpaceQuery(FreeSpaceQuery query) {
    std::lock_guard lock(g_freeSpaceMutex);
    g_freeSpaceQuery = std::move(query);
}

// An unknown amount of free space counts as enough, so a failed query does not block a save.
bool isEnoughFreeSpaceForSave(const QString& filePath, std::uint64_t requestedBytes) {
    std::optional<std::uint64_t> free;
    {
        std::lock_guard lock(g_freeSpaceMutex);
        // The query runs with the lock held, so it must not call setFreeSpaceQuery() or this
        // function itself.
        free = g_freeSpaceQuery ? g_freeSpaceQuery(filePath) : platformFreeSpace(filePath);
    }
    if (!free || *free >= requestedBytes) return true;
    BLOG_DEBUG_TAG("ImgFileUtil::isEnoughFreeSpaceForSave")
        << "MB free on disk = " << *free / 1000000 << " / MB requested = " << requestedBytes / 1000000;
    return false;
}

QString imageSaveFilters(std::uint32_t pixelFormat) {
    QString filters = "Uncompressed TIFF Files (*.tiff *.tif);; LZW TIFF Files (*.tiff *.tif);; ";
    // The other formats are offered only for these two pixel formats; everything else can be saved
    // as TIFF alone.
    if (pixelFormat == VYX::PixelFormat::Mono8 || pixelFormat == VYX::PixelFormat::RGB8)
        filters += "Bitmap Files (*.bmp);; JPG Files (*.jpg);; PNG Files (*.png);; ";
    return filters;
}

QString defaultImageFileName(const VYX::vyxImageInfo& imageInfo) {
    // This is the depth of a whole pixel, not of a sample, so three channels of 8 bits are named
    // "24bit". Depths outside the list below are named "8bit".
    std::uint32_t bits = bitsPerPixel(imageInfo.pixelFormat);
    switch (bits) {
        case 10:
        case 12:
        case 14:
        case 16:
        case 24:
        case 32:
        case 48:
        case 64: break;
        default: bits = 8;
    }
    // Gives names that begin like "image_640x480_" and end in the local time. The time goes down
    // to the second, so two names made for the same format and size within one second are equal.
    return QString("image_%2x%3_%4_%5bit_%6")
        .arg(imageInfo.width)
        .arg(imageInfo.height)
        .arg(getPixelFormatName(imageInfo.pixelFormat))
        .arg(bits)
        .arg(QDateTime::currentDateTime().toString("yyyy-MM-dd-hh-mm-ss"));
}

}  // namespace ImgFileUtil
