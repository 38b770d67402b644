// The open cameras: the device table, discovery (asked first while something would be lost),
// opening a camera on a pool task while the window waits, closing one or all, Disconnect,
// Exit, and the reset, which works on a snapshot of the cameras and keeps Discovery,
// Disconnect, Exit and closing away until it has ended; each camera's heartbeat and the
// status poll (the device watch). What the other parts do for a camera is asked through
// the links.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QFutureSynchronizer>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QString>

#include "shell/DeviceTable.h"
#include "shell/DeviceWatch.h"
#include "shell/ShellServices.h"
#include "vyx/vyxTypes.h"

class ConfigData;
class DiscoveryDlg;
class QAction;
class QLabel;
class QWidget;
class WaitDialog;

namespace Marlo {
class IDevice;
}

namespace brindle::shell {

class MessageLog;
class WindowState;

// The value of a device-open task.
struct OpenResult {
    std::int32_t error = 0;
    Marlo::IDevice* device = nullptr;
};

class Devices : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QWidget* window;  // parent of the cameras' dialogs, the busy dialogs and the boxes
        QAction* discovery;
        QAction* disconnect;
        QAction* reset;
        QAction* exit;
        QAction* sync;  // shown with two cameras or more
        QAction* saveImage;
        QAction* start;
        QAction* stop;
        QAction* snap;
        QLabel* statusLabel;  // the status poll's result
        // Enabled exactly while a camera is open.
        std::vector<QWidget*> cameraWidgets;
        std::vector<QAction*> cameraActions;
    };
    // What the cameras' comings and goings ask of the other parts.
    struct Links {
        std::function<void(Marlo::IDevice*)> cameraMade;       // before it opens: its signals followed
        std::function<void()> closeAdjustment;                 // an opening closes the adjustment dialog
        std::function<void(Marlo::IDevice*, int)> showCamera;  // opened: tabs, streams, pages, display, tools
        std::function<void()> loadPages;                       // every camera's pages
        std::function<void()> unloadPages;
        std::function<void(Marlo::IDevice*)> cameraClosing;  // its tools, tabs and displays go
        std::function<void()> allClosing;                    // before the table empties
        std::function<void()> allClosed;                     // after
        std::function<void()> disconnected;                  // before the library resets
        std::function<void()> camerasBack;                   // after a reset's pause
        std::function<void(VYX::vyxErr, const QString&)> showDeviceError;
        std::function<void()> runAdapterWizard;
        std::function<void()> discoveryAccepted;
        std::function<void(Marlo::IDevice*, bool)> grabStateChanged;
        // The camera whose open state changed, or the selected one when it closed.
        std::function<void(Marlo::IDevice*, bool)> openStateChanged;
        // While the Update dialog shows the heartbeat's reports change nothing.
        std::function<bool()> updateDialogShown;
    };

    Devices(Widgets widgets, MessageLog& log, ShellServices services, std::shared_ptr<ConfigData> config,
            const WindowState& state, Links links);
    ~Devices() override;

    DeviceTable& table() { return m_table; }
    DeviceWatch& watch() { return m_watch; }
    DiscoveryDlg* discoveryDialog() const { return m_discoveryDialog.get(); }

    // The Discovery entry: asks first while a camera is open or a view holds an image.
    void requestDiscovery();
    // Every camera closes and a new discovery dialog opens (no question).
    void discover();
    // Makes, lists, wires and opens the camera of `info` under `deviceId` (the discovery
    // dialog's opening handler), then has it shown; the camera, or null when it could not
    // be made or opened.
    Marlo::IDevice* open(int deviceId, const vyxDeviceInfo& info, std::uint32_t accessMode, std::uint64_t timeoutMs,
                         QWidget* waitParent = nullptr);
    // Disconnect: every camera closed, the library reset.
    void performDisconnect();
    void closeAll();
    void close(int deviceId);
    // Closing every camera without the library reset (Exit, the window's closing).
    void disconnectAllDevices();
    // Exit: every camera closed, then exitRequested.
    void closeApplication();

    void reset();
    bool isResetRunning() const { return m_resetRunning; }
    // Ends a running reset's pause early (the window's end uses it too).
    void cutResetPause();
    void updateDiscoveryToolTip();

    // The window's end: a reset and an open task are waited for; then the cameras close
    // and the discovery dialog goes.
    void stopForExit();
    void closeForExit();

signals:
    void exitRequested();
    // After a reset's pause, on the reset's task thread.
    void camerasReconnected();

private:
    struct ResetPause;

    void connectActions();
    void connectDeviceSignals(Marlo::IDevice* device);
    void onCameraOpenTaskFinished(int deviceId);
    void openStateChanged(Marlo::IDevice* changed);
    void grabStateChanged(Marlo::IDevice* device, bool grabbing);
    void onCameraClosing(Marlo::IDevice* device);
    void resetFinished();
    // Writes a line and returns true while a reset runs (the caller then stops).
    bool refuseWhileResetting(const char* what);
    // The discovery dialog starts with the time-out of the last one and keeps it.
    void rememberTimeout(DiscoveryDlg* dialog);
    void applyFeatureCaching();

    Widgets m_widgets;
    MessageLog& m_log;
    ShellServices m_services;
    std::shared_ptr<ConfigData> m_config;
    const WindowState& m_state;
    Links m_links;
    DeviceTable m_table;
    DeviceWatch m_watch;
    std::unique_ptr<DiscoveryDlg> m_discoveryDialog;
    QFutureSynchronizer<OpenResult> m_openTasks;
    QFutureWatcher<int> m_resetWatcher;
    QPointer<WaitDialog> m_resetWaitDialog;
    bool m_resetRunning = false;
    std::shared_ptr<ResetPause> m_resetPause;
    QMetaObject::Connection m_camerasBack;
};

}  // namespace brindle::shell
