// The image area of the main window: the data-stream list of the open cameras, the central
// displays in their tab widgets, still images loaded from disk and saving the image shown.
//
// A stream's list item keeps the displays it feeds (role Qt::UserRole + 1) for the GUI
// thread; the display registry keeps the same lists for the delivering threads. Both are
// changed together, and a display leaves the registry before it is deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "display/central/ViewTypes.h"
#include "model/BaseImageContainer.h"
#include "shell/ShellServices.h"
#include "vyx/vyxTypes.h"

class CentralDisplay;
class ConfigData;
class CustomSplitter;
class CustomTabWidget;
class DataStreamQt;
class DeviceTable;
class QAction;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QWidget;

namespace Marlo {
class ICommand;
class IDevice;
}  // namespace Marlo

namespace brindle::shell {

class ImageDelivery;
class MessageLog;
class WindowState;

class CentralDisplays : public QObject {
    Q_OBJECT

public:
    using ViewType = brindle::display::central::ViewType;

    struct Widgets {
        QWidget* window;  // parent of the displays and the dialogs
        QListWidget* streams;
        QLabel* streamsLabel;
        CustomSplitter* splitter;
        QAction* loadImage;
        QAction* saveImage;
        QAction* sync;   // Synchronize Frames
        QAction* start;  // a display counts frames anew at Start and Snap
        QAction* snap;
        QAction* imageView;
    };
    // What the displays ask of the feature panel and the acquisition.
    struct Links {
        // Opens the stream (and its feature page); non-zero when it cannot be shown.
        std::function<int(Marlo::IDevice*, const vyxDataStreamInfo&, DataStreamQt*)> openStream;
        // The camera's frame-burst command, made when it has none.
        std::function<Marlo::ICommand*(Marlo::IDevice*)> burstCommand;
    };

    CentralDisplays(Widgets widgets, DeviceTable& devices, ImageDelivery& delivery, MessageLog& log,
                    ShellServices services, std::shared_ptr<ConfigData> config, const WindowState& state, Links links);
    ~CentralDisplays() override;

    // ---- the stream list ----
    // Lists the camera's streams (the first checked, the first four of a recording camera);
    // a single stream hides the list. The streams get the pixel formats the displays draw.
    // Returns the number of streams; `lastInfo` is the last.
    int listStreams(Marlo::IDevice* camera, int deviceId, vyxDataStreamInfo& lastInfo);
    // The camera's streams leave the list and the registry.
    void clearDeviceStreamList(Marlo::IDevice* camera);
    void clearStreamList();

    // ---- displays ----
    CentralDisplay* createDisplay(Marlo::IDevice* device, CustomTabWidget* tabs, vyxDataStreamInfo info,
                                  ViewType viewType, QString channel = QString());
    // The camera's first stream in the first tab widget.
    void createDefaultCentralDisplay(Marlo::IDevice* device);
    void closeAllCentralTabWidgets();
    // Closes the displays of every stream but those of the cameras other than `device`.
    void closeDisplaysOf(Marlo::IDevice* device);
    void resetAllViewers();
    CentralDisplay* activeDisplay() const;
    // The displays of the stream list, list order.
    std::vector<CentralDisplay*> listedDisplays() const;
    // The window's end: the displays go before the cameras (a viewer repaints and releases
    // the frames it holds while it goes, and their buffers go with their streams).
    void dropForExit();

    // ---- lookups ----
    QStringList streamNames(Marlo::IDevice* device) const;
    Marlo::IDevice* deviceOfStream(const QString& name) const;
    std::vector<DataStreamQt*> getAllDataStreams() const;
    bool isAllDataStreamWidgetClosed(const vyxDataStreamInfo& info) const;

    // ---- still images ----
    void loadImage();
    void setupStaticImageDisplay(BaseImageContainerPtr frame);
    void saveImage();

signals:
    // Relayed to every display (their acquisitionStarted).
    void acquisitionStateChanged(bool snap);
    void activeDisplayChanged(int index);
    // For the adjustment dialog: a display was created, a display tab was closed.
    void displayCreated();
    void displayTabClosed();

private:
    void connectActions();
    void onNewCustomTabWidgetCreated(int index);
    void makeCentralDisplayConnections(CentralDisplay* display, DataStreamQt* stream, Marlo::IDevice* device);
    void addNewCentralDisplayTab(CustomTabWidget* tabs);
    void closeCentralDisplayTab(CustomTabWidget* tabs, int index);
    void updateCentralDisplayTabView(QListWidgetItem* item);
    void updateTabIndexesOnClosing(CustomTabWidget* tabs, int index);
    void retitle(CentralDisplay* display);
    void updateCentralDisplayFrameCounter(Marlo::IDevice* device, CentralDisplay* display);
    void onSourceChanged(CentralDisplay* display, const QString& newName);
    void onActivated(CentralDisplay* display);
    void onStreamEnd(CentralDisplay* display, Marlo::IDevice* device);
    void moveCentralDisplayToStream(const QString& newName, CentralDisplay* display);
    void removeCentralDisplayFromStreamItem(const vyxDataStreamInfo& info, bool blockSignals, CentralDisplay* display);
    QListWidgetItem* findStreamItemById(const vyxDataStreamInfo& info) const;
    QListWidgetItem* findStreamItemByName(const QString& name) const;
    vyxDataStreamInfo findStreamInfoByName(const QString& name, bool& found) const;

    Widgets m_widgets;
    DeviceTable& m_devices;
    ImageDelivery& m_delivery;
    MessageLog& m_log;
    ShellServices m_services;
    std::shared_ptr<ConfigData> m_config;
    const WindowState& m_state;
    Links m_links;
    QPointer<CentralDisplay> m_activeCentralDisplay;
};

}  // namespace brindle::shell
