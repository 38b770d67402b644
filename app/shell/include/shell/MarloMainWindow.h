// The application's main window: the form with menus, tool bar and docks, and the parts
// that do the work (message log, devices, displays, acquisition, feature panel, device
// tools, system report, plug-in hosts, tool launchers, Help menu, updates), built and
// wired here; it keeps the views' toggles, the window arrangement's calls and the form. It
// initialises the camera interface library for the program's lifetime and hands it the log
// callback.
//
// The signal list is fixed: plug-ins and other components connect to these signatures by
// name. The slots and operations below are the ones plug-ins, other components and tests
// reach (by name or by these signatures); each hands its work to the part it belongs to.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <QByteArray>
#include <QMainWindow>
#include <QString>

#include "display/central/ViewTypes.h"
#include "model/BaseImageContainer.h"
#include "shell/DeviceTable.h"
#include "shell/DeviceTimes.h"
#include "shell/DeviceWindowInterface.h"
#include "shell/ICommand.h"
#include "adjust/window/JustageDlg.h"
#include "shell/MessageLoggerInterface.h"
#include "shell/NotificationSenderInterface.h"
#include "shell/SignalSenderInterface.h"
#include "shell/ShellServices.h"
#include "shell/WindowState.h"
#include "vyx/vyxTypes.h"

class CameraQt;
class CentralDisplay;
class ConfigData;
class CustomSplitter;
class CustomTabWidget;
class DataStreamQt;
class DeviceTable;
class DiscoveryDlg;
class FlatFieldDialog;
class Options;
class PasswordDialog;
class PluginHost;
class QCheckBox;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidgetItem;
class RegisterGigE;
class SearchLineEdit;
class SystemInformation;
class Update;

namespace Marlo {
class IDevice;
}
namespace VYX {
class Camera;
class ModuleInterface;
}  // namespace VYX

namespace Ui {
class MarloMainWindow;
}

namespace brindle::shell {
class AcquisitionControl;
class CentralDisplays;
class DeviceTools;
class Devices;
class DisplayRegistry;
class FeaturePanel;
class HelpMenu;
class ImageDelivery;
class MessageLog;
class PluginHosts;
class StreamListener;
class SystemReport;
class ToolLaunchers;
class Updates;
}  // namespace brindle::shell

class MarloMainWindow : public QMainWindow,
                        public DeviceWindowInterface,
                        public NotificationSenderInterface,
                        public MessageLoggerInterface,
                        public SignalSenderInterface {
    Q_OBJECT

public:
    explicit MarloMainWindow(brindle::shell::ShellServices services = brindle::shell::ShellServices::builtIn());
    ~MarloMainWindow() override;

    // The camera interface library's log callback; may run on any thread. `context`
    // points at the process-wide window slot, so a message after the window is gone is dropped.
    static void onVyxLog(std::uint32_t level, const char* message, void* context);
    // The context the window hands to the library with onVyxLog.
    static void* logContext();

    // Whether the registry store says the real-time kit is installed.
    static bool isRealTimeKitInstalled();
    // The program folder (the application object's, so tests can move it).
    static QString programFolder();
    // The version text from the program folder.
    static QString readVersion();

    void writeLogHeader();
    void saveDefaultWindowState();
    void restoreModifiedWindowState();
    std::shared_ptr<ConfigData> config() const { return m_config; }

    // ---- updates (Updates) ----
    bool isUpdateDialogVisible() const;
    void openUpdateDialog(Marlo::IDevice* device);
    Update* updateDialog() const;
    void cancelDownload();
    void popupMessageBox(QString _title, QString _text);

    // ---- devices (Devices) ----
    DeviceTable& deviceTable();
    DiscoveryDlg* discoveryDialog() const;
    Marlo::IDevice* openDevice(int deviceId, const vyxDeviceInfo& info, std::uint32_t accessMode,
                               std::uint64_t timeoutMs, QWidget* waitParent = nullptr);
    void performDisconnect();
    void updateDiscoveryToolTip();
    bool isResetRunning() const;
    void cutResetPause();

    // ---- feature panel (FeaturePanel) ----
    QTabWidget* findDeviceFeatureTab(Marlo::IDevice* device);
    int openDataStreamFeatureTab(Marlo::IDevice* device, const vyxDataStreamInfo& info, DataStreamQt* stream);

    // ---- the window as the plug-in hosts see it (PluginHosts) ----
    using QMainWindow::addDockWidget;
    QTabWidget* getPluginsTabWidget(const QString& title) override;
    QTabWidget* getDevicePluginsTabWidget(const QString& title, std::uint64_t deviceId) override;
    QMenu* getExtensionsMenu() override;
    void addDockWidget(QDockWidget* dock, Qt::DockWidgetArea area) override;
    QStringList getAllDataStreamIds() override;
    VYX::ModuleInterface* getModule(int module, const QString& streamId, std::uint64_t deviceId) override;
    ApplicationInterface* getApplication() override;
    NotificationSenderInterface* getNotificationSender() override { return this; }
    MessageLoggerInterface* getMessageLogger() override { return this; }
    SignalSenderInterface* getSignalSender() override { return this; }
    std::uint64_t getDeviceId() override;
    void sendNotification(const NotificationMessage& message) override;
    void logMessage(const QString& text) override;
    void uploadFileToDevice(QString filePath, QString fileType, std::uint64_t deviceId) override;
    void downloadFileFromDevice(QString filePath, QString fileType, std::uint64_t deviceId) override;

    // ---- plug-in hosts (PluginHosts) ----
    void loadPlugins(std::uint64_t deviceId);
    void loadPluginsForAllDevices();
    void screenPlugins(const QString& checker);
    void unloadAllPlugins();
    const std::map<std::uint64_t, std::unique_ptr<PluginHost>>& pluginHosts() const;
    QTabWidget* devicePluginWidget(std::uint64_t deviceId) const;

    // ---- acquisition control (AcquisitionControl) ----
    void startCameraAcquisition(Marlo::IDevice* camera, bool snap);
    void startCameraAcquisition(Marlo::IDevice* camera);
    void stopCameraAcquisition(Marlo::IDevice* camera);
    void showAcquisitionDeviceError(VYX::Camera* camera);
    Marlo::ICommand* createDeviceCommand(Marlo::IDevice* device, int kind);
    Marlo::ICommand* getDeviceCommand(Marlo::IDevice* device, int kind);

public slots:
    void abortAcquisition();
    void snap_image();
    void beforeCameraAcquisition();

signals:
    void heartbeatSent(bool isAlive);
    void exitApplication();
    void onResetReconnectDevice();
    void acquisitionStopped();
    void activeCentralDisplayChanged(int index);
    void acquisitionStateChanged(bool snap);
    void sWriteLog(QString wstring, bool printToConsole = true);

public slots:
    // The message log (MessageLog) and the feature panel (FeaturePanel).
    void psWriteLog(QString wstring, bool printToConsole = true);
    void FlushLog();
    void SaveLog();
    void load_user_level_enabled_features(int user_level);
    void keyPressEvent(QKeyEvent* event) override;
    void restoreDefaultWindowState();
    void WriteLog(QString wstring);
    void saveFeaturesToTXT(Marlo::IDevice* device, QString filePath);
    void onFTRefreshClicked();
    void onFeatureTreePushButtonClicked();
    void ontreeViewExpansionChanged(bool expanded);

private slots:
    void displayHelpWindow(QTreeWidgetItem* item, int column);
    void logo();
    bool openBrindlemarDocs();
    void setCameraConfigurationVisible(bool visible);
    void raiseCameraConfigurationWidget(bool raise);
    void setCentralWidgetVisible(bool visible);
    void openIvelton();
    void update_camera();
    void searchForMarloUpdate();
    void deviceDiscovery();
    void closeDevice(int deviceId = 0);
    void closeAllDevices();
    void onSaveFeatures(Marlo::IDevice* device);
    void resetCamera();
    void checkDeviceStatus();

public slots:
    // Plug-in hosts (PluginHosts) and the flat-field wizard (ToolLaunchers).
    void createFlatFieldReference(int type) override;
    void reloadPlugins();
    void enableConfigurationWidget(bool enable);
    void updatePluginsInformation();

    // ---- central displays and image delivery (CentralDisplays, ImageDelivery) ----
public:
    using ViewType = brindle::display::central::ViewType;
    CentralDisplay* createCentralDisplayWidget(Marlo::IDevice* device, CustomTabWidget* centralTabWidget,
                                               vyxDataStreamInfo dsInfo, ViewType viewType, QString channelType);
    CentralDisplay* createCentralDisplayWidget(Marlo::IDevice* device, CustomTabWidget* centralTabWidget,
                                               vyxDataStreamInfo dsInfo, ViewType viewType);
    QStringList getAllDataStreamNames(Marlo::IDevice* device);
    // Called by the adjustment window by name.
    Q_INVOKABLE QStringList getAllDataStreamNamesForAdjust(CameraQt* camera);
    void resetAllCentralViewerWidgets();
    Marlo::IDevice* findDeviceOfStream(const QString& name);
    CentralDisplay* activeCentralDisplay() const;
    CustomSplitter* centralSplitter() const { return m_centralSplitter; }
    void createDatastreamListener(DataStreamQt* dataStream);
    void registerAllListeners();
    void UnregisterAllListeners();
    void setFrameSynchronization(bool enable);
    bool isFrameSynchronization() const;
    void storeLastFrame(const QString& streamName, const BaseImageContainerPtr& frame);
    void showLastFrameOfStream(CentralDisplay* display);
    const std::map<VYX::ModuleInterface*, std::shared_ptr<brindle::shell::StreamListener>>& streamListeners() const;
    brindle::shell::DisplayRegistry& displayRegistry();

public slots:
    void load_display_local_image();
    void saveCurrentImage();
    void onFrameSynchronizationToggled(bool checked);

    // ---- calibration wizards and the adjustment dialog (ToolLaunchers) ----
public slots:
    void createJustage(int windowMode);
    void closeJustage();
    void openColvixCalcDialog();

public:
    JustageDlg* justageDialog() const;
    FlatFieldDialog* flatFieldDialog() const;

    // ---- device tools, system report and options (DeviceTools, SystemReport) ----
public slots:
    void initEnableMaintenanceModeEntry(Marlo::IDevice* device, bool deviceOpened);
    void enableDisableMaintenanceMode(Marlo::IDevice* camera);
    void setupFilterDriver(Marlo::IDevice* camera, uint32_t numStreams, vyxDataStreamInfo info,
                           QCheckBox* cbFilterDriver);
    void open_register_edit();
    void close_register_edit();
    void xml_file_camera();
    void saveCameraXMLFileToDevice();
    void displaySystemInformationDialog();
    void collectSysInfo(QString text);
    void openOptionsDialog();
    void showConfigurationWidget(bool enable);

public:
    void createFilterDriverCheckBox(Marlo::IDevice* camera, std::uint32_t numStreams, const vyxDataStreamInfo& info);
    QCheckBox* getDeviceFilterDriverCB(Marlo::IDevice* device);
    Marlo::IDevice* getFilterDriverDevice(QCheckBox* box);
    void showDeviceError(VYX::vyxErr error, QString title);
    static std::string extractZipPayload(const std::string& path);
    // The left panel's width at first start and after Default View: the widest shipped page
    // (the flash controller's, 659 px of contents) whole, with the panel's frames and a
    // vertical scroll bar.
    static constexpr int kDefaultPanelWidth = 740;
    PasswordDialog* passwordDialog() const;
    Options* optionsDialog() const;
    RegisterGigE* registerEditor() const;
    SystemInformation* systemInformationDialog() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void givePanelItsWidth();
    void makeParts();
    // The parts' signals to the window's and to each other.
    void connectParts();
    void setUpStatusBar();
    void connectViews();
    void initializeLibrary();
    void guarded(const char* tag, const std::function<void()>& body);

    std::unique_ptr<Ui::MarloMainWindow> m_ui;
    brindle::shell::ShellServices m_services;
    QString m_productName;
    QString m_version;
    std::shared_ptr<ConfigData> m_config;
    SearchLineEdit* m_searchLineEdit = nullptr;
    // The image area.
    CustomSplitter* m_centralSplitter = nullptr;
    QPushButton* m_messageLogButton = nullptr;
    QLabel* m_deviceStatusLabel = nullptr;
    brindle::shell::WindowState m_windowState;
    // The remembered dock arrangement, applied once more when the window first shows.
    QByteArray m_restoredState;
    // Whether the window has been shown: its first show gives the left panel its width.
    bool m_panelWidthSet = false;

    // The window's parts, each declared after the parts it uses: they go in the reverse
    // order, the devices (and their table) after every part that works on the cameras.
    std::unique_ptr<brindle::shell::MessageLog> m_log;
    std::unique_ptr<brindle::shell::Devices> m_devices;
    std::unique_ptr<brindle::shell::AcquisitionControl> m_acquisition;
    std::unique_ptr<brindle::shell::ImageDelivery> m_delivery;
    std::unique_ptr<brindle::shell::CentralDisplays> m_displays;
    std::unique_ptr<brindle::shell::FeaturePanel> m_features;
    std::unique_ptr<brindle::shell::DeviceTools> m_tools;
    std::unique_ptr<brindle::shell::SystemReport> m_report;
    std::unique_ptr<brindle::shell::PluginHosts> m_plugins;
    std::unique_ptr<brindle::shell::ToolLaunchers> m_launchers;
    std::unique_ptr<brindle::shell::HelpMenu> m_help;
    std::unique_ptr<brindle::shell::Updates> m_updates;
};
