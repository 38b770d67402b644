// The status bars of a display: image information with the drawing rate, network
// statistics, the bottom area's height, zoom text and the pixel value under the mouse.
#include <QFontMetrics>
#include <QScrollArea>
#include <QScrollBar>

#include <brindle/log/log.h>

#include "display/CentralViewer.h"
#include "display/GLImageView.h"
#include "display/MousePositionWidget.h"
#include "display/central/CentralDisplay.h"
#include "display/central/ObjectNames.h"
#include "ui_CentralDisplay.h"

namespace central = brindle::display::central;
namespace names = brindle::display::central::names;

// Records a frame under the lock and touches no widget. A static image reaches the meter as -1 and
// leaves drawnFrames alone, but its data still becomes the newest arrival. Only the latest arrival
// is kept: two drawn frames before the next showing raise drawnFrames by 2, yet just the second
// one's data is displayed.
void CentralDisplay::countArrival(FrameArrivals& arrivals, const VYX::vyxImageInfo& info, int frameID,
                                  std::int64_t timeStamp, double fpsDrawing, bool isImageStatic) {
    const std::lock_guard<std::mutex> hold(arrivals.lock);
    arrivals.meter.countFrame(isImageStatic ? -1 : frameID);
    if (!isImageStatic) ++arrivals.drawnFrames;
    arrivals.info = info;
    arrivals.frameId = frameID;
    arrivals.timeStamp = timeStamp;
    arrivals.viewerFps = fpsDrawing;
    arrivals.fresh = true;
}

// Shows an arrival at most once and returns false if nothing came since the last call. The data is
// copied out first because onUpdateImageInfoData locks the same mutex again, through drawRate and
// showImageInfo; calling it inside the block would deadlock, as std::mutex is not recursive.
bool CentralDisplay::showNewestArrival() {
    VYX::vyxImageInfo info{};
    int frameID = 0;
    std::int64_t timeStamp = 0;
    double fpsDrawing = 0.0;
    {
        const std::lock_guard<std::mutex> hold(m_arrivals->lock);
        if (!m_arrivals->fresh) return false;
        // Cleared in the same locked section as the copy, so an arrival recorded right afterwards
        // sets it again and is not lost.
        m_arrivals->fresh = false;
        info = m_arrivals->info;
        frameID = m_arrivals->frameId;
        timeStamp = m_arrivals->timeStamp;
        fpsDrawing = m_arrivals->viewerFps;
    }
    onUpdateImageInfoData(info, frameID, timeStamp, fpsDrawing);
    return true;
}

void CentralDisplay::onNewImageInfoData(VYX::vyxImageInfo imageInfo, int frameID, int64_t timeStamp, double fpsDrawing,
                                        bool isImageStatic) {
    countArrival(*m_arrivals, imageInfo, frameID, timeStamp, fpsDrawing, isImageStatic);
    showNewestArrival();
}

void CentralDisplay::onUpdateImageInfoData(VYX::vyxImageInfo imageInfo, int frameID, int64_t timeStamp,
                                           double fpsDrawing) {
    // Kept for onNewAcquisitionStats, which works out the transfer speed from this image's height
    // and line size.
    m_lastImageInfo = imageInfo;
    m_imageInfo.frameId = frameID;
    m_imageInfo.width = imageInfo.width;
    m_imageInfo.height = imageInfo.height;
    m_imageInfo.timeStamp = timeStamp;
    m_imageInfo.drawingRate = std::max(0.0, drawRate());
    m_imageInfo.viewerFps = fpsDrawing;
    // Until the first image sets this, checkRatesIdle has no record to redraw and returns early.
    m_imageInfo.valid = true;
    showImageInfo(m_imageInfo);
}

// Takes the lock itself, so a caller must not already hold it.
double CentralDisplay::drawRate() const {
    const std::lock_guard<std::mutex> hold(m_arrivals->lock);
    return m_arrivals->meter.rate();
}

void CentralDisplay::showImageInfo(const central::ImageInfoRecord& record) {
    std::int64_t drawn = 0;
    {
        // Held just for the copy, so the widget calls below do not keep countArrival waiting. The
        // frame number comes from the shared counter and not from the record.
        const std::lock_guard<std::mutex> hold(m_arrivals->lock);
        drawn = m_arrivals->drawnFrames;
    }
    m_ui->lineEditFrameNr->setText(QString::number(static_cast<std::int32_t>(drawn)));
    m_ui->lineEditFrameID->setText(QString::number(m_imageInfo.frameId));
    m_ui->lineEditImageSize->setText(QStringLiteral("%1 x %2").arg(record.width).arg(record.height));
    m_ui->lineEditFrameTime->setText(QString::number(record.timeStamp));
    m_ui->lineEditFPS->setText(central::fpsText(record.viewerFps, record.drawingRate));
    // Queued, not painted at once: this runs for every frame, and a line-scan camera
    // delivers hundreds a second; painting (and flushing the window) each starves the GUI.
    m_ui->lineEditFPS->update();
}

// Once the meter reports idle, no new frame arrives to refresh the display, so both rates are set
// to 0 here and the record is shown again. The other fields keep the last image's values. The lock
// must be released before showImageInfo, which takes it too.
void CentralDisplay::checkRatesIdle() {
    bool idle = false;
    {
        const std::lock_guard<std::mutex> hold(m_arrivals->lock);
        idle = m_arrivals->meter.checkIdle();
    }
    if (!idle || !m_imageInfo.valid) return;
    m_imageInfo.drawingRate = 0.0;
    m_imageInfo.viewerFps = 0.0;
    showImageInfo(m_imageInfo);
}

// Sets the counter behind the field as well as its text, so counting goes on from here: after a
// call with 0 the next frame that is not static shows 1.
void CentralDisplay::updateFrameCounter(int count) {
    {
        const std::lock_guard<std::mutex> hold(m_arrivals->lock);
        m_arrivals->drawnFrames = count;
    }
    m_ui->lineEditFrameNr->setText(QString::number(count));
}

// While the network area is hidden nothing is computed or stored, so after opening it the fields
// keep their earlier values until the next statistics arrive.
void CentralDisplay::onNewAcquisitionStats(vyxAcquistionStatistics stats) {
    if (!m_ui->networkInfosContainer->isVisible()) {
        return;
    }
    const double speed = central::transferSpeedGbit(m_lastImageInfo.height, m_lastImageInfo.lineSize, drawRate());
    m_network = central::networkRecord(stats, speed);
    m_networkValid.store(true);
    showNetworkStatistics(m_network);
}

void CentralDisplay::showNetworkStatistics(const central::NetworkRecord& record) {
    m_ui->lineEditTxSpeed->setText(QString::number(record.transferSpeed, 'f', 2));
    m_ui->lineEditDrawnImgs->setText(QString::number(record.deliveredFrames));
    const struct {
        std::int64_t value;
        QWidget* separator;
        QWidget* label;
        QLineEdit* field;
    } counters[] = {
        {record.receivedPackets, m_ui->line_11, m_ui->labelAcquiredPckts, m_ui->lineEditAcquiredPckts},
        {record.lostPackets, m_ui->line_12, m_ui->labelLostPckts, m_ui->lineEditLostPckts},
        {record.lostFrames, m_ui->line_14, m_ui->labelDroppedImgs, m_ui->lineEditDroppedImgs},
    };
    for (const auto& counter : counters) {
        // A negative counter means there is no value, and its separator, label and field are
        // hidden together; 0 is a real value and is shown. With 500 received packets, 0 lost
        // packets and -1 lost frames, the first two appear and the third disappears.
        const bool shown = counter.value >= 0;
        counter.separator->setVisible(shown);
        counter.label->setVisible(shown);
        counter.field->setVisible(shown);
        if (shown) {
            counter.field->setText(QString::number(counter.value));
        }
    }
}

void CentralDisplay::onPlusClicked() {
    const bool visible = m_ui->networkInfosContainer->isVisible();
    // The picture stands for the next click: an area that is visible now is about to be hidden, so
    // the button changes to plus.
    m_ui->pushButton_3->setIcon(QIcon(visible ? names::kPlusPicture : names::kMinusPicture));
    m_ui->networkInfosContainer->setVisible(!visible);
}

// Fixes the area's height to what the bars need at its present width. For an area 402 wide with a
// frame of 1, the usable width is 400; bars 60 high with a minimum width of 450 also need the
// scroll bar, say 15, which gives 60 + 15 + 2 = 77.
void CentralDisplay::fitBarArea(QScrollArea* area, QWidget* bars) {
    // From the area's own width: its viewport is resized only after the area's resize event.
    const int width = area->width() - 2 * area->frameWidth();
    const int barsHeight = bars->hasHeightForWidth() ? bars->heightForWidth(width) : bars->sizeHint().height();
    // Sideways scrolling is left only for an area narrower than its widest item.
    const int scrollBar =
        bars->minimumSizeHint().width() > width ? area->horizontalScrollBar()->sizeHint().height() : 0;
    const int height = barsHeight + scrollBar + 2 * area->frameWidth();
    // Skipped once the height is right, so that range changes caused by this resize can settle.
    // The minimum is compared too, because an area may happen to have this height without being
    // fixed to it.
    if (area->height() != height || area->minimumHeight() != height) area->setFixedHeight(height);
}

// The bar's range changes as the bars outgrow the area or fit again: its height follows.
void CentralDisplay::onScrollbarRangeChanged(int, int) { fitBarArea(m_ui->scrollArea, m_ui->scrollAreaWidgetContents); }

void CentralDisplay::onZoomValueChanged(float zoomPercent) {
    // Changes the edit text and not the selected entry, so a zoom that is missing from the list
    // can be shown.
    m_ui->cb_zoom->setEditText(central::zoomText(zoomPercent));
}

// All widths are measured in the frame time field's font, so they suit the other fields only as
// long as these use a similar font. A sample stands for the longest text expected: its 20 digits
// leave room for the 19 of the largest 64-bit time stamp.
void CentralDisplay::setupLineEditSizes() {
    const QFontMetrics metrics(m_ui->lineEditFrameTime->font());
    const auto width = [&metrics](const char* sample) { return metrics.boundingRect(QLatin1String(sample)).width(); };
    m_ui->lineEditFrameTime->setFixedWidth(width("00000000000000000000"));
    m_ui->lineEditFPS->setFixedWidth(width("0000.0 (0000.0)"));
    m_ui->lineEditFrameNr->setFixedWidth(width("0000000"));
    m_ui->lineEditImageSize->setFixedWidth(width("000000 x 000000"));
    m_ui->cb_zoom->setFixedWidth(width("00000000.0%"));
    // The mouse widget's fields come last, so without that widget the widths above are still set.
    if (m_mouseWidget == nullptr) {
        BLOG_ERROR_TAG("CentralDisplay::setupLineEditSizes") << names::kNoMouseWidget;
        return;
    }
    for (const char* value : {"lineEditRVal", "lineEditGVal", "lineEditBVal", "lineEditAVal"}) {
        // Looked up by object name: a field renamed in the form is not found and silently keeps
        // its own width.
        if (auto* field = m_mouseWidget->findChild<QLineEdit*>(QLatin1String(value))) {
            field->setFixedWidth(width("00000"));
        }
    }
    for (const char* coordinate : {"lineEditXCoord", "lineEditYCoord"}) {
        if (auto* field = m_mouseWidget->findChild<QLineEdit*>(QLatin1String(coordinate))) {
            field->setFixedWidth(width("000000"));
        }
    }
}

void CentralDisplay::updateMousePixelInfo() {
    const std::shared_ptr<CentralViewer> viewer = getCentralViewer();
    GLImageView* view = viewer ? viewer->getImageView() : nullptr;
    // Runs after every paint: without a mouse over the view there is nothing to read.
    if (view == nullptr || !m_mouseOverView) {
        return;
    }
    // The mouse position is stored in widget coordinates and mapped anew on each call, so the
    // pixel stays right when the image moves or zooms under a resting mouse.
    const QPoint position = view->mapWidgetToImage(m_lastMousePosition);
    const VYX::vyxImageInfo info = view->getDisplayedImageInfo();
    // Both conditions are needed for reading raw samples; a single-channel view or another pixel
    // format takes the view's current pixel below.
    if (m_viewType == central::kAllChannel && central::readsRawSamples(info.pixelFormat)) {
        updateMouseRawPixelInfo(position, info);
        return;
    }
    m_mouseWidget->setPixelInfo(
        {position.x(), position.y(), central::imagePixelValues(view->getCurrentPixel(position), {0, 0})});
}

void CentralDisplay::updateMouseRawPixelInfo(QPoint position, const VYX::vyxImageInfo& imageInfo) {
    MousePixelInfo pixel{position.x(), position.y(), {}};
    const std::shared_ptr<CentralViewer> viewer = getCentralViewer();
    GLImageView* view = viewer ? viewer->getImageView() : nullptr;
    const central::RawPixelSpan span = central::rawPixelSpan(imageInfo, position);
    // Only the pixel's own bytes: a frame that no longer reaches them gives no values.
    std::uint8_t bytes[8] = {};
    // The count is checked against the buffer before the read: a span of 6 bytes fits, one of 9 is
    // never read. If a check or the read fails, the values stay empty but the coordinates are
    // still shown.
    if (view != nullptr && span.count > 0 && span.count <= sizeof(bytes) &&
        view->readCurrentBytes(span.offset, bytes, span.count)) {
        pixel.values = central::rawSamples(bytes, span.count);
    }
    m_mouseWidget->setPixelInfo(pixel);
}
