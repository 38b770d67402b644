/*
 * Saves a frame as TIFF, choosing the written pixel format from the frame's own format and the lsb
 * flag. saveViewerTiff compares source and target format and takes one of three paths: write the
 * frame as it is, have its samples shifted on the way out, or pack the rows, convert them and
 * write the copy. The description is built from the source format, even where the file holds
 * converted samples.
 */
#include "display/ViewerSave.h"

#include <cstring>
#include <memory>
#include <vector>

#include "display/ImgFileUtil.h"
#include "model/PixelFormatConversion.h"
#include "model/PixelFormats.h"

namespace brindle::display {

namespace PF = VYX::PixelFormat;

std::uint32_t tiffSaveFormat(std::uint32_t pixelFormat, bool lsbEnabled) {
    // Tested before the flag, so BGR8 is written as RGB8 with either setting.
    if (pixelFormat == PF::BGR8) return PF::RGB8;
    if (lsbEnabled) return pixelFormat;
    switch (pixelFormat) {
        case PF::Mono10p:
        case PF::Mono12p:
        case PF::Mono10:
        case PF::Mono12: return PF::Mono16;
        case PF::RGB10p32:
        case PF::RGB10:
        case PF::RGB12: return PF::RGB16;
        case PF::RGBa10:
        case PF::RGBa12: return PF::RGBa16;
        // An unchanged format tells saveViewerTiff that no conversion is needed.
        default: return pixelFormat;
    }
}

std::string tiffSaveDescription(std::uint32_t pixelFormat, bool lsbEnabled) {
    return ImgFileUtil::getPixelFormatName(pixelFormat).toStdString() + (lsbEnabled ? ",lsb" : ",msb");
}

namespace {

// Unpacked 10- and 12-bit samples reach the top of their 16-bit word by a shift alone.
int msbShift(std::uint32_t pixelFormat) {
    switch (pixelFormat) {
        case PF::Mono10:
        case PF::RGB10:
        // 10 + 6 = 16 bits: 1023 becomes 65472. Zero means no shift will do, and the caller
        // converts instead.
        case PF::RGBa10: return 6;
        case PF::Mono12:
        case PF::RGB12:
        case PF::RGBa12: return 4;
        default: return 0;
    }
}

// The model's conversion reads rows back to back: padded rows are packed first (rows of
// whole bytes only; a packed format's rows that end inside a byte are taken as they are).
const std::uint8_t* packRows(const std::uint8_t* data, VYX::vyxImageInfo& info, std::vector<std::uint8_t>& buffer) {
    const std::uint64_t rowBits = std::uint64_t{info.width} * ImgFileUtil::bitsPerPixel(info.pixelFormat);
    const std::uint64_t rowBytes = rowBits / 8;
    // Three Mono8 pixels in 8-byte lines give rowBytes 3, so bytes 0-2, 8-10 and so on are copied.
    // The result points into either data or buffer, and both must outlive its use.
    if (rowBits % 8 != 0 || info.lineSize <= rowBytes) return data;
    buffer.resize(rowBytes * info.height);
    for (std::uint32_t y = 0; y < info.height; ++y)
        std::memcpy(buffer.data() + rowBytes * y, data + std::uint64_t{info.lineSize} * y, rowBytes);
    // Changed only after the loop, which still steps through the source by the padded line size.
    info.lineSize = static_cast<std::uint32_t>(rowBytes);
    return buffer.data();
}

}  // namespace

std::int32_t saveViewerTiff(const std::uint8_t* data, const VYX::vyxImageInfo& info, bool lsbEnabled,
                            const QString& path, bool lzw) {
    const std::string description = tiffSaveDescription(info.pixelFormat, lsbEnabled);
    const std::uint32_t target = tiffSaveFormat(info.pixelFormat, lsbEnabled);
    // Null data leaves here too, before any row is read.
    if (!data || target == info.pixelFormat) return ImgFileUtil::saveTiffImage(data, info, path, lzw, description);
    // No converted copy of the frame for a shift.
    if (const int shift = msbShift(info.pixelFormat); shift > 0)
        return ImgFileUtil::saveTiffImageShifted(data, info, shift, path, lzw, description);
    std::vector<std::uint8_t> packed;
    VYX::vyxImageInfo source = info;
    const std::uint8_t* rows = packRows(data, source, packed);
    std::uint8_t* converted = nullptr;
    VYX::vyxImageInfo written = source;
    Marlo::ImageProcessing::convertPixelFormat(rows, &source, &converted, &written, target);
    // Frees the converted array once the save has returned.
    std::unique_ptr<std::uint8_t[]> owner(converted);
    return ImgFileUtil::saveTiffImage(owner.get(), written, path, lzw, description);
}

QString lowDiskSpaceText(std::uint64_t bytes) {
    return QString("Please free up some space on your disk or choose another location to save the file.") +
           " You need at least ~ " + QString::number(bytes / 1000) + " KB.";
}

}  // namespace brindle::display
