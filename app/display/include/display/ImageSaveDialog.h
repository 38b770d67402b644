// The "Save Image File" dialog of the viewers: default folder and suffix from the
// settings, the file name from the image, the filter list by pixel format.
#pragma once

#include <memory>

#include <QString>

#include "vyx/vyxTypes.h"

class ConfigData;

namespace ImgFileUtil {

// The chosen path, or empty when cancelled (nothing stored then). `selectedFilter` is
// shown selected and receives the user's choice. `settings` may be empty.
QString getImageSaveFileName(const std::shared_ptr<ConfigData>& settings, const VYX::vyxImageInfo& imageInfo,
                             QString& selectedFilter);

}  // namespace ImgFileUtil
