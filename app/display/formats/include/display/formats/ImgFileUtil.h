// Pixel-format helpers of the image-file code, as QString where Qt callers want one.
// Header only, so the format library itself stays free of Qt.
#pragma once

#include <QString>

#include "display/formats/PixelFormatTables.h"

namespace ImgFileUtil {

inline QString getPixelFormatName(unsigned code) {
    return QString::fromLatin1(brindle::display::pixelFormatName(code));
}

inline bool is8BitPixelFormat(unsigned code) { return brindle::display::is8BitPixelFormat(code); }

}  // namespace ImgFileUtil
