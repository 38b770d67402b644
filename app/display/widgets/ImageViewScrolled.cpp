/*
 * Shows camera frames in a scrollable view and reports each shown frame's data through signals. A
 * frame enters through onNewImageData or onUpdateImageData, is reduced to one channel if a single
 * channel is selected, goes to m_view, and is then announced. The draw settings decide whether new
 * frames are shown at all and which divisor the view gets. Key and wheel events are passed on as
 * signals instead of being handled here.
 */
#include "display/ImageViewScrolled.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QWheelEvent>

#include <brindle/log/log.h>

#include "display/GLImageView.h"
#include "display/ScrollArea.h"
#include "model/QImageContainer.h"
#include "model/qt/ConfigData.h"
#include "ui_ImageViewScrolled.h"

namespace {

constexpr const char* kNewTag = "ImageViewScrolled::onNewImageData";
constexpr const char* kUpdateTag = "ImageViewScrolled::onUpdateImageData";

}  // namespace

ImageViewScrolled::ImageViewScrolled(std::shared_ptr<ConfigData> settings)
    : CentralViewer(std::move(settings)), m_ui(std::make_unique<Ui::ImageViewScrolled>()) {
    m_ui->setupUi(this);
    m_ui->w_topBar->hide();
    // The display receives the reports through queued connections.
    qRegisterMetaType<VYX::vyxImageInfo>("VYX::vyxImageInfo");
    qRegisterMetaType<int64_t>("int64_t");
    m_view = m_ui->scrollArea->imageView();
    m_view->setFitToWindow(true);
    makeConnections();
    // Closing the window also deletes it, so it has to be created with new and callers must not
    // use their pointer after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    // The connection reports only later changes, so the current settings are read once here.
    readDrawSettings();
}

ImageViewScrolled::~ImageViewScrolled() = default;

void ImageViewScrolled::makeConnections() {
    if (m_settings) connect(m_settings.get(), &ConfigData::onConfigChange, this, &ImageViewScrolled::readDrawSettings);
}

void ImageViewScrolled::readDrawSettings() {
    if (!m_view || !m_settings) return;
    const int mode = m_settings->getDrawImages();
    // Only mode 2 uses the interval. With mode 2 and an interval of 5 the divisor is 5; every
    // other mode sets it back to 1, so an old interval does not linger.
    m_view->setDisplayDivisor(mode == 2 ? m_settings->getDrawImageInterval() : 1);
    m_drawMode = mode;
}

GLImageView* ImageViewScrolled::getImageView() { return m_view; }

ScrollArea* ImageViewScrolled::getScrollArea() const { return m_ui->scrollArea; }

void ImageViewScrolled::onNewImageData(BaseImageContainerPtr frame, bool isStatic) {
    if (!frame) {
        BLOG_ERROR_TAG(kNewTag) << "The provided image for rendering on image view is empty.";
        return;
    }
    // Draw mode 0 drops the frame before any signal, so receivers get no image info either.
    if (!m_view || m_drawMode == 0) return;
    // Everything the signals need is read now, because the frame is moved into the view below and
    // the pointer must not be used afterwards.
    const VYX::vyxImageInfo info = frame->getImageInfo();
    const auto frameNr = static_cast<int>(frame->getFrameId());
    const auto timeStamp = static_cast<int64_t>(frame->getTimestamp());
    const double rate = m_view->getDrawingRate();
    if (m_channel == Channel::AllChannels) {
        m_view->onNewImageData(std::move(frame));
        emit newImageInfo(info, frameNr, timeStamp, rate, isStatic);
        // Only the call that turns the flag from false to true emits. While it stays true, further
        // frames add no more notices, so a fast camera does not flood the receiver.
        if (!m_infoWaiting.exchange(true)) emit newestImageInfoWaiting();
        return;
    }
    // A frame that already has one channel is shown as it is, which saves the extraction.
    BaseImageContainerPtr shown = info.channels == 1 ? frame : createSingleChannelFrame(frame, isStatic);
    if (!shown) {
        BLOG_ERROR_TAG(kNewTag) << "The single channel frame is empty.";
        return;
    }
    m_view->onNewImageData(std::move(shown));
    emit newImageInfo(info, frameNr, timeStamp, rate, isStatic);
    if (!m_infoWaiting.exchange(true)) emit newestImageInfoWaiting();
    const int channels = static_cast<int>(info.channels);
    // info still describes the source frame, so a colour camera reports 3 here although one
    // channel is shown. The exchange limits the signal to changes: after a stored 3, the counts 3,
    // 3, 1 emit once, for the 1.
    if (m_reportedChannels.exchange(channels) != channels) emit numberOfChannelsChanged(channels);
}

void ImageViewScrolled::onNewImageData(const QImage& image, bool /*isStatic*/) {
    const bool grey = image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Grayscale8;
    const std::uint32_t bitDepth = 0;
    // The two 8-bit formats are kept; any other format is converted to RGB888, so the frame path
    // sees only these layouts.
    auto frame = std::make_shared<QImageContainer>(grey ? image : image.convertToFormat(QImage::Format_RGB888), nullptr,
                                                   bitDepth);
    onNewImageData(std::move(frame), false);
}

void ImageViewScrolled::onUpdateImageData(BaseImageContainerPtr frame, bool isStatic) {
    if (!frame) {
        BLOG_WARNING_TAG(kUpdateTag) << "The image is empty!";
        return;
    }
    if (!m_view) {
        BLOG_WARNING_TAG(kUpdateTag) << "The gl image viewer has not been initialized!";
        return;
    }
    if (m_channel != Channel::AllChannels) {
        frame = createSingleChannelFrame(frame, isStatic);
        if (!frame) {
            BLOG_ERROR_TAG(kUpdateTag) << "Created frame is empty.";
            return;
        }
    }
    // Read after the channel step, so unlike in onNewImageData the info describes the frame that
    // is really shown.
    const VYX::vyxImageInfo info = frame->getImageInfo();
    const auto frameNr = static_cast<int>(frame->getFrameId());
    const auto timeStamp = static_cast<int64_t>(frame->getTimestamp());
    m_view->onNewImageData(std::move(frame));
    emit updateImageInfo(info, frameNr, timeStamp, m_view->getDrawingRate());
}

void ImageViewScrolled::setChannel(const Channel& channel) { m_channel = channel; }

QString ImageViewScrolled::getChannelName() const { return brindle::display::channelName(m_channel); }

BaseImageContainerPtr ImageViewScrolled::createSingleChannelFrame(BaseImageContainerPtr frame, bool isStatic) {
    return brindle::display::createSingleChannelFrame(frame, m_channel, isStatic);
}

// The event object lives only while it is being delivered, so receivers must be connected directly
// and must not keep the pointer.
void ImageViewScrolled::keyPressEvent(QKeyEvent* event) { emit keyPressEventSent(event); }

void ImageViewScrolled::keyReleaseEvent(QKeyEvent* event) { emit keyReleaseEventSent(event); }

void ImageViewScrolled::wheelEvent(QWheelEvent* event) { emit wheelEventSent(event); }

void ImageViewScrolled::closeEvent(QCloseEvent* event) {
    // The frames are released and onWindowClose is sent while the window still exists; the base
    // class handles the close after that.
    if (m_view) m_view->clearFrames();
    emit onWindowClose();
    CentralViewer::closeEvent(event);
}
