// Image views and image files of the adjustment window: loading and reloading a file,
// view types and channels, the layout per view type, and saving TIFF files.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

#include <brindle/log/log.h>

#include "JustageShared.h"
#include "OwnedFrame.h"
#include "adjust/window/JustageWindow.h"
#include "adjust/window/WindowMath.h"
#include "display/ImgFileUtil.h"
#include "display/ViewerSave.h"
#include "display/central/CentralDisplay.h"
#include "model/PixelFormatConversion.h"
#include "model/QImageContainer.h"
#include "model/qt/ConfigData.h"

using namespace brindle::adjust;
using namespace brindle::adjust::window;
namespace central = brindle::display::central;

namespace {

// Gates the evaluation in applyViewType and ChangeChannel: other view types have no band or
// modulation charts to recompute.
bool isImageView(int viewType) { return viewType == central::kAllChannel || viewType == central::kSingleChannel; }

// The kind is searched for as text, so it may be a file suffix or a whole dialog filter: "tiff"
// and "TIFF Files (*.tiff *.tif)" both contain "TIF". A kind that matches neither format passes a
// null image on to normalizeLoadedImage.
QImage readImage(const QString& path, const QString& kind) {
    QImage image;
    if (kind.contains(QStringLiteral("BMP"), Qt::CaseInsensitive)) {
        ImgFileUtil::loadImage(path, image);
    } else if (kind.contains(QStringLiteral("TIF"), Qt::CaseInsensitive)) {
        ImgFileUtil::loadTiffImage(path, image);
    }
    return normalizeLoadedImage(image);
}

BaseImageContainerPtr containerOf(QImage image) {
    return std::make_shared<QImageContainer>(std::move(image), nullptr, 8u);
}

// Override cursors form a stack in Qt, so each set needs exactly one restore. Doing this in the
// destructor covers every early return of the scope that holds the object.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// Both members share one container afterwards, so the display frame has no band until drawBand
// runs again. The second assignment has to read the member, because the parameter was moved from.
void JustageWindow::setFrames(BaseImageContainerPtr frame) {
    m_currentFrame = std::move(frame);
    m_displayFrame = m_currentFrame;
}

// Brings back the file's full image after a channel plane has replaced the frames, which is why
// the view and channel changes call it first. On false the frames stay as they were: no file is
// remembered, or its suffix is neither BMP nor TIF.
bool JustageWindow::reloadRememberedFile() {
    if (m_loadedImagePath.isEmpty()) return false;
    const QString suffix = QFileInfo(m_loadedImagePath).suffix();
    if (!suffix.contains(QStringLiteral("BMP"), Qt::CaseInsensitive) &&
        !suffix.contains(QStringLiteral("TIF"), Qt::CaseInsensitive)) {
        return false;
    }
    setFrames(containerOf(readImage(m_loadedImagePath, suffix)));
    return true;
}

void JustageWindow::on_pushButtonLoadImage_clicked() {
    // The dialog reads this as the preselected filter and writes the user's choice back into it.
    // That choice, not the file name, picks the reader below; a later reload goes by the suffix
    // instead.
    QString filter = QStringLiteral("TIFF Files (*.tiff *.tif)");
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("Load and Display Image"), QString(),
                                     QStringLiteral("BMP Files (*.bmp);;TIFF Files (*.tiff *.tif)"), &filter);
    // With the live flag off, showAfterChange leads to the static display and the save button
    // writes the offline pair of files.
    m_liveImage = false;
    m_rebuildCharts = true;
    m_resetMaxima = true;
    if (path.isEmpty()) return;

    m_loadedImagePath = path;
    setFrames(containerOf(readImage(path, filter)));
    const VYX::vyxImageInfo info = m_currentFrame->getImageInfo();
    if (m_viewType == central::kSingleChannel) {
        BLOG_DEBUG << "ch " << justage::stamp().toStdString() << ' ' << m_pendingFrame.load() << ' ' << info.channels;
        // A one-channel file already is the plane to show. From three channels the chosen plane is
        // cut out and takes the place of both frames, so the evaluation further down works on what
        // the user sees.
        if (info.channels == 3) {
            QImage plane = extractChannelPlane(static_cast<const VYX::Frame&>(*m_currentFrame).getData(),
                                               m_currentFrame->getSize(), info, m_channel, false);
            BLOG_DEBUG << "3 channels " << justage::stamp().toStdString() << ' ' << m_pendingFrame.load() << ' '
                       << info.channels;
            if (!plane.isNull()) setFrames(containerOf(std::move(plane)));
        } else {
            BLOG_DEBUG << "1 channels " << justage::stamp().toStdString() << ' ' << m_pendingFrame.load() << ' '
                       << info.channels;
        }
    }

    m_maxima.clear();
    // Read again, because the frame may have been replaced by an extracted plane since the first
    // query.
    const VYX::vyxImageInfo shown = m_currentFrame->getImageInfo();
    m_rulerSetup.numberOfUsedPixels = shown.width;
    m_rulerSetup.correctionCoefficients = {0.0, 1.0, 0.0, 0.0, 0.0};
    // Needs the width set just above. Any result but 0 means there are no usable intervals, so
    // evaluation, band and display are skipped, while the view is still fitted and the GUI update
    // still requested.
    if (updateRulerIntervals() != 0) {
        showPositionsWarning();
    } else {
        m_evaluationInput.imageRows = static_cast<std::int32_t>(shown.height);
        Position p{};
        Modulation m;
        Deviation d{};
        evaluateLive(p, m, d);
        drawBand();
        // Comes after drawBand so that the picture shown carries the band.
        if (m_staticDisplay != nullptr) m_staticDisplay->displayStaticImage(m_displayFrame);
    }
    fitStaticView();
    emit requestGUIUpdate();
}

// --- view types and channels -------------------------------------------------------

void JustageWindow::onDisplayViewTypeChanged(CentralDisplay* display, const QString& text) {
    // indexOf gives -1 for a display that is not a tab of this widget; such a display gets no new
    // title, but the view type is still applied.
    const int index = centralTabWidget->indexOf(display);
    if (index >= 0) centralTabWidget->setTabText(index, display->getDataStreamName() + QStringLiteral(" - ") + text);
    const ViewType viewType = CentralDisplay::viewTypeFromName(text);
    // Runs while m_viewType still holds the old type; applyViewType is what stores the new one.
    if (display == m_scanDisplay) arrangeForViewType(false, viewType);
    applyViewType(viewType);
}

void JustageWindow::onDisplayChannelChanged(CentralDisplay* display, const QString& text) {
    const int index = centralTabWidget->indexOf(display);
    if (index >= 0) centralTabWidget->setTabText(index, display->getDataStreamName() + QStringLiteral(" - ") + text);
    ChangeChannel(CentralDisplay::channelIndexFromName(text));
    // ChangeChannel returns without fitting the view when the intervals cannot be computed, so the
    // static display is fitted here as well.
    if (display == m_staticDisplay) fitStaticView();
}

// Where the display frame goes after a view or channel change: the scan display while
// it shows the camera's frames, the static display for loaded images.
void JustageWindow::showAfterChange(bool asIndexed) {
    if (!m_displayFrame) return;
    // A live image without a scan display falls through to the static one. The indexed flag
    // matters on the scan route alone.
    if (m_scanDisplay != nullptr && m_liveImage) {
        showOnScanDisplay(m_displayFrame, asIndexed);
    } else if (m_staticDisplay != nullptr) {
        m_staticDisplay->displayStaticImage(m_displayFrame);
    }
}

// Intervals for the current image's width and its evaluation; false (after the warning)
// when the intervals cannot be computed.
bool JustageWindow::evaluateForImage() {
    // The caller must make sure there is a current frame. True says that the intervals were
    // computed; the result code of evaluateLive is not passed on.
    m_rulerSetup.numberOfUsedPixels = m_currentFrame->getImageInfo().width;
    m_rulerSetup.correctionCoefficients = {0.0, 1.0, 0.0, 0.0, 0.0};
    if (updateRulerIntervals() != 0) {
        showPositionsWarning();
        return false;
    }
    m_evaluationInput.imageRows = static_cast<std::int32_t>(m_currentFrame->getImageInfo().height);
    Position p{};
    Modulation m;
    Deviation d{};
    evaluateLive(p, m, d);
    return true;
}

void JustageWindow::applyViewType(ViewType viewType) {
    // Tests the view type being left, so it has to come before the assignment below. A change
    // between the two image views needs no new arrangement.
    if (!isImageView(m_viewType)) arrangeForViewType(true, viewType);
    m_viewType = viewType;
    if (m_scanDisplay != nullptr) {
        const bool single = viewType == central::kSingleChannel;
        // The label and the box are looked up by object name among the display's children.
        // Renaming them there makes findChild return null, and this step is then skipped without a
        // message.
        if (auto* label = m_scanDisplay->findChild<QLabel*>(QStringLiteral("label_3"))) label->setVisible(single);
        if (auto* box = m_scanDisplay->findChild<QComboBox*>(QStringLiteral("cb_selectChannel")))
            box->setVisible(single);
    }
    // The single-channel view may have left one plane in both frames, and the all-channel view
    // needs the full image again. The result can be ignored: without a remembered file the present
    // frames stay in use.
    reloadRememberedFile();
    if (!isImageView(viewType)) return;

    m_resetMaxima = true;
    m_rebuildCharts = true;
    m_maxima.clear();
    // Without a frame the evaluation is left out but the charts are still rebuilt; a failed
    // evaluation ends the change here, after its warning.
    if (m_currentFrame && !evaluateForImage()) return;
    rebuildModulationCharts(static_cast<std::uint32_t>(m_intervals[2].size()));
    // ChangeChannel reloads, extracts, draws the band and shows the result itself, so the other
    // branch has to do the drawing and showing on its own.
    if (viewType == central::kSingleChannel) {
        ChangeChannel(m_channel);
    } else if (m_displayFrame) {
        drawBand();
        showAfterChange(false);
        fitStaticView();
    }
}

// Stores the channel, restores the full image, evaluates it, cuts out the plane and shows it with
// a fresh band. It also serves as the last step of applyViewType for the single-channel view.
void JustageWindow::ChangeChannel(std::int32_t channel) {
    m_channel = channel;
    BLOG_DEBUG_TAG("JustageWindow::ChangeChannel") << "The channel type has been changed to: " << channel;

    // The previous call may have replaced the frames with one plane, from which no other channel
    // can be taken. Reading the file again gives back all three.
    if (!m_loadedImagePath.isEmpty() && reloadRememberedFile() && isImageView(m_viewType)) {
        m_resetMaxima = true;
        m_maxima.clear();
        if (!evaluateForImage()) return;
    }
    if (!m_currentFrame) {
        fitStaticView();
        return;
    }

    const VYX::vyxImageInfo info = m_currentFrame->getImageInfo();
    const std::uint32_t pending = m_pendingFrame.load();
    BLOG_DEBUG << "start 3 chan to 1 " << justage::stamp().toStdString() << ' ' << pending << ' ' << info.channels;
    BLOG_DEBUG << "ch " << justage::stamp().toStdString() << ' ' << pending << ' ' << info.channels;
    QImage plane;
    if (info.channels == 3) {
        BLOG_DEBUG << "3 channels " << justage::stamp().toStdString() << ' ' << pending << ' ' << info.channels;
        plane = extractChannelPlane(static_cast<const VYX::Frame&>(*m_currentFrame).getData(),
                                    m_currentFrame->getSize(), info, m_channel, false);
    } else {
        BLOG_DEBUG << "1 channels " << justage::stamp().toStdString() << ' ' << pending << ' ' << info.channels;
        // The current frame has one channel, perhaps a plane from an earlier call, so the raw copy
        // is the remaining source of the others. It is used only if width and height agree: a 4096
        // x 1000 plane matches a 4096 x 1000 raw image, but not one of 800 rows.
        if (m_rawInfo.channels == 3 && m_rawInfo.width == info.width && m_rawInfo.height == info.height &&
            (m_rawInfo.pixelFormat == justage::kBgr8 || m_rawInfo.pixelFormat == 0x02180014)) {
            plane = extractChannelPlane(m_rawCopy.data(), m_rawCopy.size(), m_rawInfo, m_channel, false);
        }
    }
    // A null plane means nothing was extracted, and the frames stay as they are.
    if (!plane.isNull()) setFrames(containerOf(std::move(plane)));

    BLOG_DEBUG << "start show image channel " << justage::stamp().toStdString() << ' ' << pending;
    // Has to follow setFrames, which points the display frame back at the image without a band.
    drawBand();
    if (m_viewType == central::kSingleChannel) {
        BLOG_DEBUG << "singletest " << justage::stamp().toStdString() << ' ' << pending;
    }
    showAfterChange(true);
    fitStaticView();
}

// --- saving ---------------------------------------------------------------------------

void JustageWindow::on_pushButtonSaveImage_clicked() {
    if (!m_currentFrame || m_currentFrame->getData() == nullptr) return;
    // Each call opens its own dialog, so cancelling the first file still offers the second.
    if (m_liveImage) {
        saveAdjustmentImage(0);
        saveAdjustmentImage(1);
    } else {
        saveAdjustmentImage(2);
        saveAdjustmentImage(3);
    }
}

// The kind is also the index into the suggested file names, hence the range check before anything
// else.
void JustageWindow::saveAdjustmentImage(std::int32_t kind) {
    static const char* const kNames[] = {"/imageRaw.tif", "/imageRegions.tif", "/imageOffline.tif",
                                         "/imageRegionsOffline.tif"};
    if (kind < 0 || kind > 3) return;

    // Kinds 1 and 3 are the image with its analysis band, which the display frame holds.
    std::vector<std::uint8_t> frameBytes;
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    VYX::vyxImageInfo info{};
    if (kind == 0) {
        // An empty copy becomes a null pointer, which the check below turns into a quiet return.
        data = m_rawCopy.empty() ? nullptr : m_rawCopy.data();
        size = m_rawCopy.size();
        info = m_rawInfo;
    } else {
        const BaseImageContainerPtr& frame = kind == 2 ? m_currentFrame : m_displayFrame;
        if (frame) {
            data = static_cast<const VYX::Frame&>(*frame).getData();
            size = frame->getSize();
            info = frame->getImageInfo();
        }
    }
    // The writer gets no buffer size, so the buffer must hold every row: a line size of 12288 with
    // 1000 rows needs 12288000 bytes. The cast makes the product 64 bits wide, so large images do
    // not wrap around.
    if (data == nullptr || size < static_cast<std::uint64_t>(info.lineSize) * info.height) return;

    const QString folder = m_settings ? m_settings->getImageSavePath() : QString();
    QString filter;
    const QString path = QFileDialog::getSaveFileName(
        nullptr, QStringLiteral("Save Image File"), folder + QStringLiteral("/") + QString::fromLatin1(kNames[kind]),
        QStringLiteral("Uncompressed TIFF Files (*.tiff *.tif);; LZW TIFF Files (*.tiff *.tif)"), &filter);
    if (path.isEmpty()) return;
    // Created after the file dialog has closed, so the wait cursor covers just the conversion and
    // the writing.
    WaitCursor cursor;
    if (!isTiffFileName(path)) {
        const QString text = QStringLiteral("[ERROR] - Image format not supported. Save image failed.");
        BLOG_ERROR << text.toStdString();
        QMessageBox::warning(this, QStringLiteral("Save image"), text);
        return;
    }

    std::uint8_t* converted = nullptr;
    VYX::vyxImageInfo convertedInfo{};
    // A target of 0 means the format can be written as it is.
    if (const std::uint32_t target = saveConversionTarget(info.pixelFormat); target != 0) {
        Marlo::ImageProcessing::convertPixelFormat(data, &info, &converted, &convertedInfo, target);
    }
    // Takes over the converted buffer and frees it with delete[]. It must outlive the save call,
    // since data may point into it; a null pointer is fine here.
    const std::unique_ptr<std::uint8_t[]> owned(converted);
    if (converted != nullptr) {
        data = converted;
        info = convertedInfo;
    }
    // The dialog returns the chosen filter, and only the second entry contains "LZW".
    const bool lzw = filter.contains(QStringLiteral("LZW"));
    const std::int32_t result = ImgFileUtil::saveTiffImage(
        data, info, path, lzw, brindle::display::tiffSaveDescription(info.pixelFormat, true));
    if (result != ImgFileUtil::kOk) {
        const QString text = QStringLiteral("[ERROR] - Save tiff image failed.");
        BLOG_ERROR << text.toStdString();
        QMessageBox::warning(this, QStringLiteral("Save image"), text);
    }
}
