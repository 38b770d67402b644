// The image viewer of a display: camera frames and still images in an image view inside a
// scroll area. It follows the draw settings (every frame, every n-th, none), can show one
// colour channel as grey, and reports every frame it shows for the status bar. The ROI
// window uses its hidden top bar "w_topBar"; the stitched view derives from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "display/CentralViewer.h"
#include "display/SingleChannelFrame.h"
#include "vyx/vyxTypes.h"

class QKeyEvent;
class QWheelEvent;
class ScrollArea;

namespace Ui {
class ImageViewScrolled;
}

class ImageViewScrolled : public CentralViewer {
    Q_OBJECT

public:
    using Channel = brindle::display::ViewChannel;

    explicit ImageViewScrolled(std::shared_ptr<ConfigData> settings);
    ~ImageViewScrolled() override;

    GLImageView* getImageView() override;
    // Any thread. With draw mode 0 nothing is shown or reported.
    void onNewImageData(BaseImageContainerPtr frame, bool isStatic) override;
    // Shown as Mono8 (grey or indexed) or RGB8 (anything else), never as static.
    void onNewImageData(const QImage& image, bool isStatic) override;
    // Shown whatever the draw mode.
    void onUpdateImageData(BaseImageContainerPtr frame, bool isStatic) override;

    void setChannel(const Channel& channel);
    QString getChannelName() const;
    BaseImageContainerPtr createSingleChannelFrame(BaseImageContainerPtr frame, bool isStatic);

    ScrollArea* getScrollArea() const;
    // The GUI thread took the newest report: the next frame raises newestImageInfoWaiting again.
    void newestImageInfoTaken() { m_infoWaiting = false; }

signals:
    void onWindowClose();
    void newImageInfo(VYX::vyxImageInfo infoData, int imgNr, int64_t timeStamp, double fpsDrawing, bool isImageStatic);
    void updateImageInfo(VYX::vyxImageInfo infoData, int imgNr, int64_t timeStamp, double fpsDrawing);
    // After newImageInfo, once until newestImageInfoTaken: one call to queue to the GUI thread
    // per turn of its event loop instead of one per frame.
    void newestImageInfoWaiting();
    void numberOfChannelsChanged(int channels);
    void wheelEventSent(QWheelEvent* event);
    void keyPressEventSent(QKeyEvent* event);
    void keyReleaseEventSent(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void makeConnections();
    void readDrawSettings();

    std::unique_ptr<Ui::ImageViewScrolled> m_ui;
    GLImageView* m_view = nullptr;
    // Read on the stream's thread, written on the GUI thread.
    std::atomic<Channel> m_channel{Channel::AllChannels};
    std::atomic<int> m_drawMode{1};
    std::atomic<int> m_reportedChannels{0};
    std::atomic<bool> m_infoWaiting{false};
};
