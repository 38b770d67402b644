/*
 * Asks the user where to save an image, starting from the folder and format kept in the settings,
 * and stores the chosen path for the next time.
 */
#include "display/ImageSaveDialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include "display/ImgFileUtil.h"
#include "display/ObjectNames.h"
#include "model/qt/ConfigData.h"

namespace ImgFileUtil {

// Returns an empty string when the user cancels, and then leaves the settings untouched.
// selectedFilter works both ways: its value preselects a filter, and the dialog writes the chosen
// one back.
QString getImageSaveFileName(const std::shared_ptr<ConfigData>& settings, const VYX::vyxImageInfo& imageInfo,
                             QString& selectedFilter) {
    const QString filters = imageSaveFilters(imageInfo.pixelFormat);
    const QString folder = settings ? settings->getImageSavePath() : QString();
    const QString suffix = settings ? settings->getLastImageFormat() : QString();
    QString defaultPath = folder + "/" + defaultImageFileName(imageInfo);
    // With suffix "png", a proposed path "/data/img" becomes "/data/img.png"; without a stored
    // format the name stays as it is.
    if (!suffix.isEmpty()) defaultPath += "." + suffix;
    const QString path = QFileDialog::getSaveFileName(nullptr, brindle::display::names::kSaveDialogTitle, defaultPath,
                                                      filters, &selectedFilter);
    if (!path.isEmpty() && settings) {
        settings->saveImageSavePath(path);
        // Keeps the suffix only when an existing file is overwritten.
        if (QFileInfo::exists(path)) settings->saveImageFormat(path);
    }
    return path;
}

}  // namespace ImgFileUtil
