// Pixel formats as the info-block readers, stitching and calibration see them.
#pragma once

#include <cstdint>
#include <string>

#include "vyx/vyxTypes.h"

namespace VYX {

// OpenCV matrix type of a PFNC code, -1 when the readers do not know it.
int pixelFormatToMatType(std::uint32_t pixelFormat);
bool isMonoFormat(std::uint32_t pixelFormat);
bool isBgrFormat(std::uint32_t pixelFormat);
// Bytes of `count` images of `info` joined one below the other, rows packed
// (64-bit: a few tall colour images pass 4 GiB).
std::uint64_t stitchedImageBytes(std::uint64_t count, const vyxImageInfo& info, int matType);
// major (five digits at least) "-" minor of a first-line block.
std::string infoBlockVersionText(const vyxInfoBlock<24>& block);

}  // namespace VYX
