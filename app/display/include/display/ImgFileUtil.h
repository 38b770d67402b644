// Reading and writing image files: the TIFF writer that keeps a frame's camera samples
// and pixel format, Qt's writers for 8-bit pictures, the loaders used by the tools, the
// sample alignment of TIFFs read back, the free-space test before a save, and the pixel-format
// name and sample depth those files are written with.
// No widgets here; the save dialog is in display/ImageSaveDialog.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QImage>
#include <QString>
#include <QStringList>

#include "vyx/vyxTypes.h"

#include "display/formats/PixelFormatTables.h"

namespace ImgFileUtil {

// The table's name of a pixel format ("Unknown" for a code it does not name), as a QString.
inline QString getPixelFormatName(unsigned code) {
    return QString::fromLatin1(brindle::display::pixelFormatName(code));
}
// False only for the unpacked 10- and 12-bit formats, whose samples are shifted.
inline bool is8BitPixelFormat(unsigned code) { return brindle::display::is8BitPixelFormat(code); }

// Result codes of the load and save functions.
inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kCannotOpen = 1;
inline constexpr std::int32_t kCannotRead = 3;
inline constexpr std::int32_t kCannotWrite = 6;
inline constexpr std::int32_t kNoImage = 8;

// Bits per pixel as the pixel-format code states them (bits 16..23).
std::uint32_t bitsPerPixel(std::uint32_t pixelFormat);

// Writes one baseline TIFF, one row per strip, tag 270 = `description`. Rows are taken
// at the image information's line size when it is larger than width x bits / 8. The
// file appears whole or not at all (temporary file in the same folder, then renamed).
// 0, 6 (cannot open or write), 8 (no data, no channels or an empty image).
std::int32_t saveTiffImage(const std::uint8_t* data, const VYX::vyxImageInfo& imageInfo, const QString& filePath,
                           bool lzw, const std::string& description);
// saveTiffImage with every 16-bit sample shifted left by `sampleShift` (0..15) on its way
// into the file: the msb form of unpacked 10- and 12-bit frames without a converted copy.
// 6 for a shift on samples that are not 16 bits.
std::int32_t saveTiffImageShifted(const std::uint8_t* data, const VYX::vyxImageInfo& imageInfo, int sampleShift,
                                  const QString& filePath, bool lzw, const std::string& description);

// Qt's writer by file suffix at default quality: 0, 6, or 8 for a null image.
std::int32_t saveWithQImage(const QImage& image, const QString& filePath);

// Replaces `image` with the file read through Qt's readers. Always 0: callers test
// image.isNull().
std::int32_t loadImage(const QString& path, QImage& image);

// The first image of a stripped, contiguous TIFF of 8- or 16-bit samples with 1, 3 or 4
// samples per pixel as Grayscale8, RGB888 or RGBA8888 (16-bit samples give their high
// byte). 0; 1 when the file cannot be opened; 3 for any other layout or a strip that does
// not decode whole. On failure the image is untouched and `reason` (when given) says why.
std::int32_t loadTiffImage(const QString& path, QImage& image, QString* reason = nullptr);

// Shifts the 16-bit samples of an unpacked 10/12-bit image right to their bit depth,
// in place: rows of imageInfo.lineSize bytes, width x channels samples each.
void alignSamplesToBitDepth(std::uint8_t* data, const VYX::vyxImageInfo& imageInfo);

// Whether the volume that will hold `filePath` has at least `requestedBytes` free. A
// volume whose free space cannot be told passes.
bool isEnoughFreeSpaceForSave(const QString& filePath, std::uint64_t requestedBytes);

// Free bytes of the volume holding a path; empty when unknown. Tests replace it.
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const QString& path)>;
void setFreeSpaceQuery(FreeSpaceQuery query);  // empty: the platform's

// The save dialog's filter list and default file name (without folder and suffix).
QString imageSaveFilters(std::uint32_t pixelFormat);
QString defaultImageFileName(const VYX::vyxImageInfo& imageInfo);

}  // namespace ImgFileUtil
