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
// major (five digits at least) "-" minor of a first-line block.
std::string infoBlockVersionText(const vyxInfoBlock<24>& block);

}  // namespace VYX
