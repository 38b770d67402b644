/*
 * Saves the image a view displays, under a path the user picks. saveCurrentImage first makes sure
 * there is an image, then asks for the path, checks the free space and picks the writer by the
 * name: saveTiff works from the frame's raw data, other names go through QImage. Failures are
 * logged or shown in a message box, not returned to the caller.
 */
#include "display/CentralViewer.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <brindle/log/log.h>

#include "display/GLImageView.h"
#include "display/ImageSaveDialog.h"
#include "display/ImgFileUtil.h"
#include "display/ObjectNames.h"
#include "display/ViewerSave.h"
#include "model/qt/ConfigData.h"

namespace names = brindle::display::names;

namespace {

constexpr const char* kTag = "CentralViewer::saveCurrentImage";

// The wait cursor for one scope, restored on every way out.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    // Override cursors form a stack, so each set needs exactly one restore; the flag keeps the
    // destructor from popping a second one after an early call.
    void restore() {
        if (m_active) QGuiApplication::restoreOverrideCursor();
        m_active = false;
    }

private:
    bool m_active = true;
};

}  // namespace

CentralViewer::CentralViewer(std::shared_ptr<ConfigData> settings, QWidget* parent)
    : QWidget(parent), m_settings(std::move(settings)) {}

CentralViewer::~CentralViewer() = default;

void CentralViewer::saveCurrentImage() {
    GLImageView* view = getImageView();
    if (!view) return;
    const VYX::vyxImageInfo info = view->getDisplayedImageInfo();
    // Without a frame there is nothing to write and no channel count to divide by.
    if (!view->hasImage() || info.channels == 0 || info.width == 0 || info.height == 0) {
        BLOG_WARNING_TAG(kTag) << names::kNoImageToSave;
        QMessageBox::warning(this, names::kSaveImageTitle, names::kNoImageToSave, QMessageBox::Ok);
        return;
    }
    QString selectedFilter;
    const QString path = ImgFileUtil::getImageSaveFileName(m_settings, info, selectedFilter);
    const QImage image = view->getCurrentImage();
    if (path.isEmpty()) return;

    WaitCursor cursor;
    // The QImage's size serves as the estimate for a TIFF as well, although that is written from
    // the raw data.
    const auto bytes = static_cast<std::uint64_t>(image.sizeInBytes());
    if (!ImgFileUtil::isEnoughFreeSpaceForSave(path, bytes)) {
        // Restored before the modal box opens, or the user would answer it under the wait cursor.
        cursor.restore();
        QMessageBox::warning(this, names::kLowSpaceTitle, brindle::display::lowDiskSpaceText(bytes), QMessageBox::Ok);
        return;
    }
    if (path.contains(".tif", Qt::CaseInsensitive)) {
        if (saveTiff(view, path, selectedFilter) != ImgFileUtil::kOk) {
            BLOG_ERROR_TAG(kTag) << names::kSaveTiffFailed;
            cursor.restore();
            QMessageBox::warning(this, names::kSaveImageTitle, names::kSaveTiffFailed, QMessageBox::Ok);
        }
        return;
    }
    if (ImgFileUtil::saveWithQImage(image, path) != ImgFileUtil::kOk) {
        BLOG_ERROR_TAG(kTag) << names::kSaveImageFailed;
        cursor.restore();
        QMessageBox::warning(this, names::kSaveImageTitle, names::kSaveImageFailed, QMessageBox::Ok);
    }
}

std::int32_t CentralViewer::saveTiff(GLImageView* view, const QString& path, const QString& selectedFilter) {
    std::uint8_t* raw = nullptr;
    std::size_t size = 0;
    VYX::vyxImageInfo info{};
    view->getCurrentImageRaw(&raw, &size, &info);
    // Takes ownership of the array the view handed out, so it is freed with delete[] after the
    // write.
    std::unique_ptr<std::uint8_t[]> buffer(raw);
    // Without settings the samples are written as msb.
    const bool lsb = m_settings && m_settings->getLsbEnabled();
    return brindle::display::saveViewerTiff(buffer.get(), info, lsb, path, selectedFilter.contains("LZW"));
}
