// Calibration images from TIFF files.
#pragma once

#include <string>

#include "vyx/vyxTypes.h"

namespace VYX {

// Loads an uncompressed or compressed chunky TIFF of 8- or 16-bit samples
// (1, 3 or 4 per pixel) into `record`, which then owns its `data` block.
// -200 for a missing file, -103 for a file that cannot be opened or holds an
// unsupported layout or unreadable strips (nothing is kept then), -122 when
// the pixels do not fit in memory.
vyxErr loadTiffImage(const std::string& path, vyxNewBufferEventData& record);

}  // namespace VYX
