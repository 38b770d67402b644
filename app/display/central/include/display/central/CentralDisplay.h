// One viewer tab: shows the frames of one data stream in one way (image, single channel,
// stitched, line plots, histogram, info-block plot) with its control bar, status bars and
// the pixel value under the mouse. The viewer is handed out under shared ownership: the
// stream's thread keeps a replaced viewer alive until its delivery returns.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <QList>
#include <QMetaObject>
#include <QPoint>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "display/central/DrawRateMeter.h"
#include "display/central/StatusBar.h"
#include "display/central/ViewTypes.h"
#include "model/BaseImageContainer.h"
#include "vyx/vyxTypes.h"

class CentralViewer;
class ConfigData;
class MousePositionWidget;
class QSpacerItem;
class QScrollArea;

namespace Marlo {
class ImageOptions;
}

namespace Ui {
class centralDisplay;
}

class CentralDisplay : public QWidget {
    Q_OBJECT

public:
    using ViewType = brindle::display::central::ViewType;
    using Clock = brindle::display::central::DrawRateMeter::Clock;

    CentralDisplay(std::shared_ptr<ConfigData> settings, const QStringList& sourceNames, const QString& dataStreamName,
                   ViewType viewType, QWidget* parent = nullptr, const QString& selectedChannel = QString(),
                   const QString& serialNumber = QString(), Clock clock = {});
    ~CentralDisplay() override;

    void displayStaticImage(const QImage& image);
    void displayStaticImage(BaseImageContainerPtr frame);
    void setImageOptionsEnabled(bool enabled);
    void resetViewer();

    // Any thread. Hold the result for the whole delivery: a viewer replaced meanwhile is
    // deleted (on the GUI thread) only once the last holder let it go.
    std::shared_ptr<CentralViewer> getCentralViewer() const;
    QPoint getMouseCoordinates() const;
    QString getDataStreamName() const;
    QString getSelectedChannelName() const;
    QString getViewTypeName() const;
    QString getSerialNumber() const;
    std::uint64_t getId() const;
    Marlo::ImageOptions* getImageOptions() const;
    MousePositionWidget* getMousePositionWidget() const;
    int getTabIndex() const;

    void setDataStreamName(const QString& name);
    void setTabIndex(int index);
    // The camera whose PixelFormat feature fills the channel list before the first frame;
    // a "Single Channel" display refills its list at once.
    void setCameraHandle(std::uint64_t deviceHandle);

    static ViewType viewTypeFromName(const QString& name);
    static QString viewTypeToName(int viewType);
    static int channelIndexFromName(const QString& name);

signals:
    void closeDataStream();
    void dataStreamChanged(QString dataStreamName);
    void viewTypeChanged(QString viewType);
    void subViewTypeChanged(int index);
    void selChannelChanged(QString);
    void displayed();
    void resized();
    void acquisitionStarted(bool snap);
    void activated();

public slots:
    void onNewAcquisitionStats(vyxAcquistionStatistics stats);
    void onGrabbingStart();
    void onGrabbingStop();
    void updateFrameCounter(int count);

private slots:
    void onSourceChanged(QString srcDataStrm);
    void onViewTypeChanged(QString viewType);
    void onSelChannelChanged(QString selChannelStr);
    void onNewImageInfoData(VYX::vyxImageInfo imageInfo, int frameID, int64_t timeStamp, double fpsDrawing,
                            bool isImageStatic);
    void onUpdateImageInfoData(VYX::vyxImageInfo imageInfo, int frameID, int64_t timeStamp, double fpsDrawing);
    void onPlusClicked();
    void onZoomValueChanged(float zoomPercent);
    void onScrollbarRangeChanged(int min, int max);
    void setupLineEditSizes();
    // Once a second: rates of a display that no frame reached for a second read 0.
    void checkRatesIdle();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void connectControls();
    void createViewerWidget();
    void releaseViewer();
    void connectViewer();
    void connectImageViewer(CentralViewer* viewer);
    void connectPlot(CentralViewer* viewer);
    void connectStitchingControls(CentralViewer* viewer);
    void disconnectViewer();
    void fillChannelTypes(int numChannels);
    void setStitchingControlsVisible(bool on);
    void setChannelSelectionShown(bool shown);
    void setLockedControlsEnabled(bool enabled);
    void waitForFrameHandOver();
    void applyBurstFrameCount();

    // Status bars
    void updateMousePixelInfo();
    // A bar area is as tall as its wrapped rows at the area's width.
    void fitBarArea(QScrollArea* area, QWidget* bars);
    void updateMouseRawPixelInfo(QPoint position, const VYX::vyxImageInfo& imageInfo);
    void showImageInfo(const brindle::display::central::ImageInfoRecord& record);
    void showNetworkStatistics(const brindle::display::central::NetworkRecord& record);

    std::unique_ptr<Ui::centralDisplay> m_ui;
    std::shared_ptr<ConfigData> m_settings;
    QStringList m_sourceNames;
    QString m_dataStreamName;
    ViewType m_viewType;
    QString m_serialNumber;
    int m_selectedChannel = 0;
    std::uint64_t m_id;
    int m_tabIndex = -1;
    std::uint64_t m_cameraHandle = 0;

    mutable std::mutex m_viewerLock;  // guards the pointer, not the viewer
    std::shared_ptr<CentralViewer> m_viewer;
    QList<QMetaObject::Connection> m_viewerConnections;
    MousePositionWidget* m_mouseWidget = nullptr;
    QObject* m_mouseFilter = nullptr;
    std::unique_ptr<Marlo::ImageOptions> m_imageOptions;
    QLayout* m_imageInfoBar = nullptr;  // the form's image-information row, wrapping
    QSpacerItem* m_spacer = nullptr;
    bool m_spacerInBar = false;
    QPoint m_lastMousePosition;
    bool m_mouseOverView = false;  // from a move over the image view until it is left

    brindle::display::central::ImageInfoRecord m_imageInfo;
    VYX::vyxImageInfo m_lastImageInfo{};
    brindle::display::central::NetworkRecord m_network;
    std::atomic<bool> m_networkValid{false};
    // Frames as the viewer reports them, on whichever thread delivers them: each is counted
    // at its arrival, so a GUI thread that falls behind a fast camera neither slows the
    // camera's rate nor repaints the bar once per frame it is behind.
    struct FrameArrivals {
        explicit FrameArrivals(Clock clock) : meter(std::move(clock)) {}
        std::mutex lock;
        brindle::display::central::DrawRateMeter meter;
        std::int64_t drawnFrames = 0;
        bool fresh = false;  // the newest report is not shown yet
        VYX::vyxImageInfo info{};
        int frameId = 0;
        std::int64_t timeStamp = 0;
        double viewerFps = 0.0;
    };
    static void countArrival(FrameArrivals& arrivals, const VYX::vyxImageInfo& info, int frameID,
                             std::int64_t timeStamp, double fpsDrawing, bool isImageStatic);
    // Shows the newest report when one came since the last; false when none did.
    bool showNewestArrival();
    double drawRate() const;
    const std::shared_ptr<FrameArrivals> m_arrivals;
    bool m_grabbing = false;
    QTimer m_rateTimer;
};
