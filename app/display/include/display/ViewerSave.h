// What the viewers' save writes: the format a TIFF of a frame is written in, its image
// description and the low-disk-space message.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

#include "vyx/vyxTypes.h"

namespace brindle::display {

// With LSB alignment off 10/12-bit and packed formats widen to 16 bits (samples shifted
// to the top); BGR8 always becomes RGB8; all else is written as it is.
std::uint32_t tiffSaveFormat(std::uint32_t pixelFormat, bool lsbEnabled);

// "<format name>,lsb" or "<format name>,msb", read back by TiffImageContainer.
std::string tiffSaveDescription(std::uint32_t pixelFormat, bool lsbEnabled);

// Writes the raw bytes of a frame as the viewer does: in tiffSaveFormat's form (unpacked
// 10/12-bit samples shifted while rows are written, packed and BGR formats converted
// first), tagged with tiffSaveDescription. An ImgFileUtil result code.
std::int32_t saveViewerTiff(const std::uint8_t* data, const VYX::vyxImageInfo& info, bool lsbEnabled,
                            const QString& path, bool lzw);

// The text of the low-disk-space box for an image of `bytes`.
QString lowDiskSpaceText(std::uint64_t bytes);

}  // namespace brindle::display
