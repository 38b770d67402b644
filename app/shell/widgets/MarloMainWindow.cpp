/*
 * The main window builds the program's parts, links them and passes its own public calls on to
 * them. The constructor sets up the form, then makeParts() creates the parts and connectParts()
 * joins their signals, after which the camera library is started and the window arrangement
 * restored. Parts reach each other through callbacks that go by way of the window's members. Log
 * lines from other threads arrive through the sWriteLog signal, and the library finds the window
 * through a locked slot. The destructor takes everything down in a fixed order of its own.
 */
#include "shell/MarloMainWindow.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <brindle/os/process.h>
#include <dialogs/Version.h>

#include "display/central/CustomSplitter.h"
#include "model/EventListenerWrapper.h"
#include "model/VyxCalls.h"
#include "model/qt/CameraQt.h"
#include "model/qt/ConfigData.h"
#include "model/qt/IDevice.h"
#include "panels/PanelsSetup.h"
#include "panels/SearchLineEdit.h"
#include "shell/AcquisitionControl.h"
#include "shell/CentralDisplays.h"
#include "shell/DeviceTools.h"
#include "shell/Devices.h"
#include "shell/DisplayRegistry.h"
#include "shell/FeaturePanel.h"
#include "shell/FrameburstCommand.h"
#include "shell/HelpMenu.h"
#include "shell/ImageDelivery.h"
#include "shell/MarloApplication.h"
#include "shell/MessageLog.h"
#include "shell/ObjectNames.h"
#include "dialogs/Options.h"
#include "shell/PluginHost.h"
#include "shell/PluginHosts.h"
#include "shell/ProcessLog.h"
#include "shell/SystemReport.h"
#include "shell/ToolLaunchers.h"
#include "shell/Updates.h"
#include "ui_MarloMainWindow.h"

using namespace brindle::shell;

namespace {

// The library keeps the log callback's context after vyxClose, so the context is this
// process-wide slot rather than the window: a message arriving after the window is gone
// finds it empty and is dropped.
struct WindowSlot {
    // Held both while the pointer is read and used and while it is changed, so the destructor
    // waits for a callback that is still using the window.
    std::mutex lock;
    MarloMainWindow* window = nullptr;
};

// The slot is created on first use and keeps its address until the process ends, as a context
// pointer held by the library requires.
WindowSlot& windowSlot() {
    static WindowSlot slot;
    return slot;
}

// An installer's close request for this program closes the window on the GUI thread; the
// installer's thread goes on at once.
void postWindowClose() {
    // Without a window there is nothing to close. The call is only posted, so the lock is not held
    // while the window closes, and Qt drops a posted call whose window has been destroyed.
    std::lock_guard<std::mutex> guard(windowSlot().lock);
    if (windowSlot().window != nullptr) QMetaObject::invokeMethod(windowSlot().window, "close", Qt::QueuedConnection);
}

}  // namespace

MarloMainWindow::MarloMainWindow(ShellServices services)
    : QMainWindow(nullptr),
      m_ui(std::make_unique<Ui::MarloMainWindow>()),
      m_services(brindle::shell::ShellServices::completed(std::move(services))) {
    brindle::panels::initialize();
    // Name and version come first because the message log and the window title below are built
    // from them.
    m_productName = QString::fromUtf8(kProductName);
    m_version = readVersion();
    m_searchLineEdit = new SearchLineEdit(this);
    m_ui->setupUi(this);
    // Needs the form's text field, so it can only follow setupUi(). The parts made later all write
    // to this log.
    m_log = std::make_unique<MessageLog>(m_ui->messageLogEdit, this, m_services, m_version, m_productName);
    setWindowState(Qt::WindowMaximized);
    m_ui->featureTreeToolbarLayout->insertWidget(1, m_searchLineEdit);

    // The splitter, like the search field, the status label and the settings object, must exist
    // before makeParts(), which copies these pointers into the parts.
    m_centralSplitter = new CustomSplitter(m_ui->centralWidget);
    m_centralSplitter->setObjectName(QString::fromUtf8(kCentralSplitterName));
    m_centralSplitter->setEnabled(true);
    m_ui->verticalLayout_4->addWidget(m_centralSplitter);

    setUpStatusBar();
    // The types are registered with Qt so that signals carrying them can be queued between
    // threads.
    VYX::registerBaseImageContainerPtr();
    qRegisterMetaType<vyxAcquistionStatistics>();
    qRegisterMetaType<vyxDataStreamInfo>();

    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    m_ui->dwMessageLog->hide();
    m_config = std::make_shared<ConfigData>();
    m_ui->dwMessageLog->setVisible(false);
    m_ui->actionSync->setVisible(false);
    setWindowTitle(QStringLiteral("%1 - %2").arg(m_productName, m_version));

    // The parts come before their connections, and both before the log header and the library
    // start, so that lines sent through sWriteLog from then on have a receiver.
    makeParts();
    connectParts();
    writeLogHeader();
    initializeLibrary();
    // Installed once initializeLibrary() has put the window into the slot; a close request before
    // that would find the slot empty and be lost.
    brindle::os::setSelfCloseHandler(&postWindowClose);
    setWindowIcon(QIcon(QString::fromUtf8(kWindowIcon)));

    // Acts only on a change, so the stored level shows once a device is opened or the user picks one.
    load_user_level_enabled_features(m_config->getFeatureVisibilityLevel());

    // Adding the actions to the window itself lets their shortcuts work there without a tool bar
    // button.
    addAction(m_ui->actionSearch_feature);
    addAction(m_ui->actionRefresh_Feature_Tree);
    // Connected only now, so hiding the message log above did not run these handlers.
    connectViews();

    // The empty widget takes up the free width of the tool bar and pushes the About action to its
    // far end.
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_ui->toolBar->addWidget(spacer);
    m_ui->toolBar->addAction(m_ui->actionAbout);
    m_ui->menuExtensions->menuAction()->setVisible(false);
    m_launchers->addAdapterWizardEntry();

    // This is the window's own addDockWidget(), which passes the dock on to m_plugins, so it
    // cannot be called before makeParts().
    addDockWidget(Qt::LeftDockWidgetArea, m_ui->dwFeatureParameters);
    tabifyDockWidget(m_ui->dwFeatureParameters, m_ui->dwGrabbing);
    // After every dock and tool bar exists, so restoreState finds them by name.
    saveDefaultWindowState();
    // The default arrangement was saved just above, before the user's own is applied. In the
    // opposite order, resetting the view would bring back the user's arrangement instead of the
    // default.
    restoreModifiedWindowState();
}

// The parts are stopped by hand rather than left to the order in which members are destroyed.
// Background work and frame delivery end first, then the displays go, then the extension pages,
// the cameras and at last the library. Each step relies on the later ones still being in place, so
// a new part needs its own position here.
MarloMainWindow::~MarloMainWindow() {
    m_plugins->stopScreening();
    m_updates->stop();
    m_launchers->dropForExit();
    m_devices->stopForExit();
    m_devices->watch().stopStatusPoll();
    // Frames stop before the displays are dropped, so that none is delivered to a viewer that is
    // going.
    m_delivery->stop();
    m_displays->dropForExit();
    // Cameras close without the parts' closing handlers, which would reach widgets that are
    // going; the heartbeat tasks stop first.
    VYX::vyx().stopHeartbeat();
    for (const auto& [id, device] : deviceTable().devices()) {
        // The casts give the three pointers one common type, which the braced list needs. Each
        // device loses its connections to these three objects, so closing it later does not call
        // back into them.
        for (const QObject* part : {static_cast<QObject*>(this), static_cast<QObject*>(m_devices.get()),
                                    static_cast<QObject*>(m_acquisition.get())})
            disconnect(device.get(), nullptr, part, nullptr);
    }
    m_report->dropForExit();
    m_tools->dropForExit();
    // Extensions delete their pages while the cameras and the page area still exist.
    m_plugins->dropHosts();
    m_devices->closeForExit();
    // The library closes after the cameras. The slot is still filled here, so messages it sends
    // while closing can reach the log.
    VYX::vyx().close();
    // ~QWidget closes a window still shown after m_ui is gone: the docks and trees it
    // hides then would call handlers that use m_ui.
    for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
    // Taking the lock waits for a callback already under way. The slot is emptied only if it still
    // names this window, so one that has since registered itself is left in place.
    std::lock_guard<std::mutex> guard(windowSlot().lock);
    if (windowSlot().window == this) windowSlot().window = nullptr;
}

// Creates the parts in the order of their direct needs: the camera table comes with Devices and
// goes to most of the others by reference, and the displays take the delivery. The callbacks read
// the window's members only when called, so a part may link to one made further down, as Devices
// does to m_features. For that reason no part may call its links while it is being constructed.
void MarloMainWindow::makeParts() {
    m_devices = std::make_unique<Devices>(
        Devices::Widgets{this,
                         m_ui->actionDiscovery,
                         m_ui->actionDisconnect,
                         m_ui->actionReset_Camera,
                         m_ui->actionExit,
                         m_ui->actionSync,
                         m_ui->actionSaveImage,
                         m_ui->actionStart_grabbing,
                         m_ui->actionStop_grabbing,
                         m_ui->actionSnap,
                         m_deviceStatusLabel,
                         {m_ui->dwFeatureParameters, m_ui->dwFeatureParametersContents, m_ui->featureTreeTabWidget,
                          m_ui->dwGrabbingContents, m_ui->menuCamera_Settings, m_ui->menuMaintainance_Mode},
                         {m_ui->actionSnap, m_ui->actionEnable_Maintenance_Mode, m_ui->actionSet_Remote_Device_XML,
                          m_ui->actionSave_Remote_Device_XML, m_ui->actionRegister_Editor, m_ui->actionUp_Download,
                          m_ui->actionStart_grabbing, m_ui->actionRefresh_Feature_Tree, m_ui->actionReset_Camera,
                          m_ui->actionDisconnect}},
        *m_log, m_services, m_config, m_windowState,
        Devices::Links{.cameraMade = [this](Marlo::IDevice* camera) { m_acquisition->watch(camera); },
                       .closeAdjustment = [this] { m_launchers->closeAdjustment(); },
                       .showCamera =
                           [this](Marlo::IDevice* camera, int deviceId) {
                               m_features->addCamera(camera);
                               m_features->markUserLevel(m_config->getFeatureVisibilityLevel());
                               // listStreams() fills this by reference and returns the number of
                               // streams; both go to the filter driver box at the end, so the
                               // listing has to come before it.
                               vyxDataStreamInfo lastInfo{};
                               const int streams = m_displays->listStreams(camera, deviceId, lastInfo);
                               loadPlugins(static_cast<std::uint64_t>(deviceId));
                               m_displays->createDefaultCentralDisplay(camera);
                               m_tools->addFilterDriverBox(camera, static_cast<std::uint32_t>(streams), lastInfo);
                           },
                       .loadPages = [this] { loadPluginsForAllDevices(); },
                       .unloadPages = [this] { m_plugins->unloadAll(); },
                       .cameraClosing =
                           [this](Marlo::IDevice* camera) {
                               m_tools->cameraClosing(camera);
                               m_features->removeDeviceFeatureTreeTabs(camera);
                               m_plugins->unlockConfigurationWidget();
                               m_displays->closeDisplaysOf(camera);
                               m_displays->clearDeviceStreamList(camera);
                           },
                       .allClosing =
                           [this] {
                               // The stored frames go along with the feature tabs, so a later
                               // redraw does not find a picture of a camera that has been closed.
                               m_features->removeAllFeatureTreeTabs();
                               m_delivery->registry()->clearLastFrames();
                           },
                       .allClosed = [this] { m_displays->clearStreamList(); },
                       .disconnected = [this] { m_tools->removeFilterDriverBoxes(); },
                       .camerasBack =
                           [this] {
                               m_displays->resetAllViewers();
                               m_features->refreshCurrent();
                           },
                       .showDeviceError = [this](VYX::vyxErr error,
                                                 const QString& title) { m_tools->showDeviceError(error, title); },
                       .runAdapterWizard = [this] { m_launchers->runAdapterWizard(); },
                       .discoveryAccepted = [this] { m_plugins->applyStoredConfiguration(); },
                       .grabStateChanged = [this](Marlo::IDevice* camera,
                                                  bool grabbing) { m_tools->followGrabState(camera, grabbing); },
                       .openStateChanged = [this](Marlo::IDevice* camera,
                                                  bool open) { m_tools->initMaintenanceEntry(camera, open); },
                       .updateDialogShown = [this] { return m_updates->isDialogVisible(); }});
    // The parts below keep working on this table, which belongs to m_devices; hence m_devices is
    // made first and its cameras are closed late in the destructor.
    DeviceTable& cameras = m_devices->table();
    m_acquisition = std::make_unique<AcquisitionControl>(
        AcquisitionControl::Widgets{this, m_ui->actionStart_grabbing, m_ui->actionStop_grabbing,
                                    m_ui->actionAbort_grabbing, m_ui->actionSnap, m_ui->actionSync,
                                    m_ui->streamsListWidget},
        cameras, *m_log, m_services);
    // Both links ask m_displays, which is created only after the delivery. That works because the
    // delivery calls them later, when it switches synchronisation or hands out a set.
    m_delivery = std::make_unique<ImageDelivery>(
        *m_log, ImageDelivery::Links{.streams = [this] { return m_displays->getAllDataStreams(); },
                                     .shownDisplays = [this] { return m_displays->listedDisplays(); }});
    // A frame burst keeps the copy of a frame that the delivery stored for redrawing.
    m_acquisition->setStoredCopies([registry = std::weak_ptr<DisplayRegistry>(m_delivery->registry())](
                                       const QString& stream, const VYX::Frame& frame) {
        // The weak pointer keeps the frame burst from prolonging the registry's life. When the
        // registry is gone the answer is null, and the recorder then makes its own copy of the
        // frame.
        const std::shared_ptr<DisplayRegistry> held = registry.lock();
        return held ? held->storedCopyOf(stream, frame) : nullptr;
    });
    m_displays = std::make_unique<CentralDisplays>(
        CentralDisplays::Widgets{this, m_ui->streamsListWidget, m_ui->availbleStreamLabel, m_centralSplitter,
                                 m_ui->actionLoad_Image, m_ui->actionSaveImage, m_ui->actionSync,
                                 m_ui->actionStart_grabbing, m_ui->actionSnap, m_ui->actionImage_View},
        cameras, *m_delivery, *m_log, m_services, m_config, m_windowState,
        CentralDisplays::Links{
            .openStream = [this](Marlo::IDevice* device, const vyxDataStreamInfo& info,
                                 DataStreamQt* stream) { return m_features->openStream(device, info, stream); },
            .burstCommand =
                [this](Marlo::IDevice* device) {
                    // An existing command is used again and a new one made only when there is
                    // none. The displays of a camera thus share one recording history instead of
                    // starting one each.
                    Marlo::ICommand* command = m_acquisition->command(device, Marlo::kFrameburstCommand);
                    return command != nullptr ? command
                                              : m_acquisition->createCommand(device, Marlo::kFrameburstCommand);
                }});
    m_features = std::make_unique<FeaturePanel>(
        FeaturePanel::Widgets{this,
                              m_ui->featureTreeTabWidget,
                              m_searchLineEdit,
                              m_ui->refreshFeatureTree_btn,
                              m_ui->collapseFeatureTree_btn,
                              m_ui->comboBox,
                              {m_ui->actionUserLevelBeginner, m_ui->actionUserLevelExpert, m_ui->actionUserLevelGuru,
                               m_ui->actionUserLevelDeveloper},
                              m_ui->actionRefresh_Feature_Tree,
                              m_ui->actionSearch_feature},
        *m_log, m_services, m_config);
    m_tools = std::make_unique<DeviceTools>(
        DeviceTools::Widgets{this, m_ui->actionEnable_Maintenance_Mode, m_ui->actionRegister_Editor,
                             m_ui->actionSet_Remote_Device_XML, m_ui->actionSave_Remote_Device_XML, m_ui->actionOptions,
                             m_ui->filterDriversTab, m_ui->dwGrabbing},
        cameras, *m_log, m_services, m_config,
        DeviceTools::Links{
            .cameraTab = [this](Marlo::IDevice* device) { return m_features->cameraTab(device); },
            .enableConfigurationWidget = [this](bool enable) { m_plugins->enableConfigurationWidget(enable); },
            .loadPages = [this] { loadPluginsForAllDevices(); },
            .unloadPages = [this] { m_plugins->unloadAll(); }});
    m_report =
        std::make_unique<SystemReport>(this, m_ui->actionSystem_Information, cameras, *m_log, m_services, m_version);
    // The window is passed twice: as the widget in the first group, and again as the object
    // through which extensions see the program.
    m_plugins = std::make_unique<PluginHosts>(
        PluginHosts::Widgets{this, m_ui->dwGrabbing, m_ui->dwGrabbingContents, m_ui->verticalLayout_3,
                             m_ui->menuExtensions, m_ui->dwMessageLog, m_ui->actionCamera_Configuration,
                             m_ui->actionReload},
        this, cameras, *m_log, m_services, m_config);
    // pauseDisplays and resumeDisplays unregister and register the same listeners without deleting
    // them, so the displays carry on with their streams after a dialog has used them.
    m_launchers = std::make_unique<ToolLaunchers>(
        this,
        ToolLaunchers::Actions{m_ui->actionDarkSignalNonUniformity, m_ui->actionPhotoResponseNoneUniformity,
                               m_ui->actionGenerateCCM, m_ui->actionPerform_Justage, m_ui->actionStart_grabbing,
                               m_ui->actionSnap, m_ui->menuBrindlemar_Features, m_ui->actionOptions},
        cameras, *m_log, m_services, m_config,
        ToolLaunchers::Links{.pauseDisplays = [this] { m_delivery->unregisterAll(); },
                             .resumeDisplays = [this] { m_delivery->registerAll(); },
                             .streamNames = [this](Marlo::IDevice* camera) { return m_displays->streamNames(camera); },
                             .setFrameReceiver =
                                 [this](std::function<void(const BaseImageContainerPtr&)> receiver) {
                                     // The receiver ends up in the registry, where the delivery
                                     // offers it each frame before the viewers. While it takes the
                                     // frames, the displays get none.
                                     m_delivery->setAdjustReceiver(std::move(receiver));
                                 },
                             .abortAcquisition = [this] { m_acquisition->abortAll(); },
                             .programFolder = [] { return programFolder(); }});
    m_help = std::make_unique<HelpMenu>(this, HelpMenu::Actions{m_ui->actionAbout, m_ui->actionOpenBrindlemarDocs},
                                        *m_log, m_services, m_version);
    m_updates =
        std::make_unique<Updates>(this, Updates::Actions{m_ui->actionUp_Download, m_ui->actionSearch_for_Marlo_Update},
                                  cameras, *m_log, m_services);
}

void MarloMainWindow::connectParts() {
    // Writers on other threads reach the pane through sWriteLog: their lines are queued.
    connect(this, &MarloMainWindow::sWriteLog, m_log.get(), &MessageLog::write);
    // Lines announced by the log go out through the window's signal as well, so they take the same
    // way as lines from other writers.
    connect(m_log.get(), &MessageLog::announced, this, &MarloMainWindow::sWriteLog);
    connect(m_devices.get(), &Devices::exitRequested, this, &MarloMainWindow::exitApplication);
    // On the reset's task thread, as the window's own signal always came.
    connect(m_devices.get(), &Devices::camerasReconnected, this, &MarloMainWindow::onResetReconnectDevice,
            Qt::DirectConnection);
    connect(&m_devices->watch(), &DeviceWatch::heartbeatSent, this, &MarloMainWindow::heartbeatSent);
    connect(m_acquisition.get(), &AcquisitionControl::acquisitionStateChanged, this,
            &MarloMainWindow::acquisitionStateChanged);
    // The state signal goes to two receivers: the window passes it on as its own signal, and the
    // displays react to it directly.
    connect(m_acquisition.get(), &AcquisitionControl::acquisitionStateChanged, m_displays.get(),
            &CentralDisplays::acquisitionStateChanged);
    connect(m_acquisition.get(), &AcquisitionControl::acquisitionStopped, this, &MarloMainWindow::acquisitionStopped);
    // A camera that the acquisition finds lost is reported to the device watch, which handles it
    // together with the silent ones.
    connect(m_acquisition.get(), &AcquisitionControl::cameraLost, &m_devices->watch(), &DeviceWatch::reportSilent);
    connect(m_displays.get(), &CentralDisplays::activeDisplayChanged, this,
            &MarloMainWindow::activeCentralDisplayChanged);
    connect(m_displays.get(), &CentralDisplays::displayCreated, m_launchers.get(), &ToolLaunchers::displayCreated);
    connect(m_displays.get(), &CentralDisplays::displayTabClosed, m_launchers.get(), &ToolLaunchers::displayTabClosed);
    connect(m_plugins.get(), &PluginHosts::configurationWidgetAllowed, m_tools.get(),
            &DeviceTools::setOptionsConfigurationEnabled);
}

void MarloMainWindow::setUpStatusBar() {
    m_messageLogButton = new QPushButton(QIcon(QString::fromUtf8(kMessageLogIcon)), QString(), this);
    m_messageLogButton->setIconSize(QSize(16, 16));
    m_messageLogButton->setCheckable(true);
    m_messageLogButton->setChecked(m_ui->actionMessage_Log->isChecked());
    m_messageLogButton->setToolTip(QString::fromUtf8(kMessageLogButtonTip));
    // Button and action follow each other in both directions. This cannot run in a circle, because
    // toggled is sent only on a real change: a click on the button checks the action, the action
    // checks the button again, and as that is already checked the chain ends.
    connect(m_messageLogButton, &QPushButton::toggled, m_ui->actionMessage_Log, &QAction::setChecked);
    connect(m_ui->actionMessage_Log, &QAction::toggled, m_messageLogButton, &QPushButton::setChecked);
    m_deviceStatusLabel = new QLabel(this);
    m_deviceStatusLabel->setObjectName(QStringLiteral("deviceStatusLabel"));
    // Hidden before it is added, because the status bar shows a new widget unless it was
    // explicitly hidden.
    m_deviceStatusLabel->hide();
    m_ui->mainStatusBar->addPermanentWidget(m_deviceStatusLabel);
    m_ui->mainStatusBar->addPermanentWidget(m_messageLogButton);
}

void MarloMainWindow::connectViews() {
    connect(m_ui->actionMessage_Log, &QAction::toggled, m_ui->dwMessageLog, &QDockWidget::setVisible);
    // The dock's signals are blocked so that showing it does not report back to the action that
    // caused it. Raising is needed too: this dock shares a tab group with dwGrabbing and could be
    // visible yet lie behind it.
    connect(m_ui->actionFeatures_Widget, &QAction::toggled, this, [this](bool checked) {
        const QSignalBlocker block(m_ui->dwFeatureParameters);
        m_ui->dwFeatureParameters->setVisible(checked);
        if (checked) m_ui->dwFeatureParameters->raise();
    });
    // Two handlers on one signal, run in the order they are connected: the dock is first made
    // visible and then raised, since a hidden dock cannot be brought to the front.
    connect(m_ui->actionCamera_Configuration, &QAction::toggled, this, &MarloMainWindow::setCameraConfigurationVisible);
    connect(m_ui->actionCamera_Configuration, &QAction::toggled, this,
            &MarloMainWindow::raiseCameraConfigurationWidget);
    // A tabbed dock also reports itself invisible when the user selects the other tab. The action
    // is then unchecked with its signals blocked; otherwise its handler would hide the dock and
    // the tab would disappear on every change of tab.
    connect(m_ui->dwGrabbing, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        const QSignalBlocker block(m_ui->actionCamera_Configuration);
        m_ui->actionCamera_Configuration->setChecked(visible);
    });
    connect(m_ui->actionImage_View, &QAction::toggled, this, &MarloMainWindow::setCentralWidgetVisible);
    // No blocker is needed here: when the dock is closed, the action goes off and asks to hide a
    // dock that is already hidden, which changes nothing.
    connect(m_ui->dwMessageLog, &QDockWidget::visibilityChanged, m_ui->actionMessage_Log, &QAction::setChecked);
    connect(m_ui->dwFeatureParameters, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        const QSignalBlocker block(m_ui->actionFeatures_Widget);
        m_ui->actionFeatures_Widget->setChecked(visible);
    });
    connect(m_ui->actionReset_Window_View, &QAction::triggered, this, &MarloMainWindow::restoreDefaultWindowState);
}

void MarloMainWindow::initializeLibrary() {
    {
        // The slot is filled before init(), so messages the library sends while starting already
        // reach the log. The lock ends with this block; held through init(), it would deadlock
        // with onVyxLog() called from the same thread.
        std::lock_guard<std::mutex> guard(windowSlot().lock);
        windowSlot().window = this;
    }
    const QString logProblem = processLogProblem();
    // The second argument is false here and for the problems below, so write() is asked not to
    // print these lines to the console.
    if (!logProblem.isEmpty()) psWriteLog(logProblem, false);
    // Told once, after the window is up: settings, window arrangement and log go nowhere.
    const QString folderProblem = WindowState::dataFolderProblem();
    if (!folderProblem.isEmpty()) {
        psWriteLog(QStringLiteral("[ERROR] - ") + folderProblem, false);
        // The zero delay postpones the message box until the event loop runs, because this code is
        // still part of the constructor. With the window as context, the call is dropped if the
        // window goes first.
        QTimer::singleShot(
            0, this, [this, folderProblem] { m_services.warning(this, tr("Settings are not saved"), folderProblem); });
    }
    // An empty text means the settings file gave no problem. Otherwise the problem is logged at
    // once and shown in a box later, like the folder problem above.
    if (const QString refused = m_config->fileProblem(); !refused.isEmpty()) {
        const QString settingsProblem =
            tr("The settings file cannot be read (%1). The default settings are used and not saved until this is "
               "mended.")
                .arg(refused);
        psWriteLog(QStringLiteral("[ERROR] - ") + settingsProblem, false);
        QTimer::singleShot(0, this, [this, settingsProblem] {
            m_services.warning(this, tr("Settings are not saved"), settingsProblem);
        });
    }
    const vyxErr result = VYX::vyx().init(16, &MarloMainWindow::onVyxLog, logContext());
    if (result != 0) {
        // The buffer starts zeroed and its last byte is set to zero after the call, so the text
        // read from it ends within 511 bytes whatever the library wrote. A failed start is only
        // logged; the window still opens.
        char text[512] = {};
        VYX::vyx().getErrorDescription(result, text, sizeof(text));
        text[sizeof(text) - 1] = '\0';
        emit sWriteLog(QStringLiteral("[ERROR] - The camera interface library could not be initialised (%1): %2")
                           .arg(result)
                           .arg(QString::fromUtf8(text)));
    }
}

void* MarloMainWindow::logContext() { return &windowSlot(); }

// May run on a thread of the library. The context is the process-wide slot and not the window, so
// it can be read even after the window is gone. The lock is held across the emit, which keeps the
// window alive until the signal has been sent.
void MarloMainWindow::onVyxLog(std::uint32_t /*level*/, const char* message, void* context) {
    if (context == nullptr || message == nullptr) return;
    auto* slot = static_cast<WindowSlot*>(context);
    std::lock_guard<std::mutex> guard(slot->lock);
    // Only emits: from another thread the connection queues the call to the GUI thread.
    if (slot->window != nullptr) emit slot->window->sWriteLog(QString::fromUtf8(message), true);
}

// An application without the program's own interface is answered by Qt directly, so the window
// also works under a plain QApplication.
QString MarloMainWindow::programFolder() {
    if (ApplicationInterface* app = MarloApplication::instance()) return app->applicationDirPath();
    return QCoreApplication::applicationDirPath();
}

QString MarloMainWindow::readVersion() { return brindle::dialogs::readVersion(programFolder()); }

bool MarloMainWindow::isRealTimeKitInstalled() { return ToolLaunchers::isRealTimeKitInstalled(); }

void MarloMainWindow::guarded(const char* tag, const std::function<void()>& body) { m_log->guarded(tag, body); }

// ---- message log ----

void MarloMainWindow::writeLogHeader() { m_log->writeHeader(); }

// Writes to the log pane directly and therefore belongs on the GUI thread. From other threads use
// WriteLog(), whose signal is queued.
void MarloMainWindow::psWriteLog(QString wstring, bool printToConsole) { m_log->write(wstring, printToConsole); }

void MarloMainWindow::WriteLog(QString wstring) { emit sWriteLog(wstring, true); }

void MarloMainWindow::FlushLog() { m_log->clear(); }

void MarloMainWindow::SaveLog() { m_log->save(); }

// ---- user levels and keys ----

void MarloMainWindow::keyPressEvent(QKeyEvent* event) {
    // F5 resets the current feature tree to the visibility level stored in the settings. Other
    // keys are dropped here.
    if (event->key() != Qt::Key_F5) return;
    guarded("MarloMainWindow::keyPressEvent",
            [this] { m_features->resetCurrent(m_config->getFeatureVisibilityLevel()); });
}

// ---- views ----

void MarloMainWindow::setCameraConfigurationVisible(bool visible) {
    {
        // The dock must not report back to the action whose toggle led here. The blocker ends with
        // the inner braces, before the setting is stored.
        const QSignalBlocker block(m_ui->dwGrabbing);
        m_ui->dwGrabbing->setVisible(visible);
    }
    // Changing tabs does not come through here, because connectViews() then sets the action with
    // its signals blocked. The setting thus follows the user's use of the action and not which tab
    // is in front.
    m_config->setViewConfigWidgetEnabled(visible);
}

void MarloMainWindow::raiseCameraConfigurationWidget(bool raise) {
    const QSignalBlocker block(m_ui->dwGrabbing);
    if (raise) m_ui->dwGrabbing->raise();
}

void MarloMainWindow::setCentralWidgetVisible(bool visible) {
    if (m_centralSplitter != nullptr) m_centralSplitter->setVisible(visible);
}

// ---- window state ----

void MarloMainWindow::saveDefaultWindowState() { m_windowState.saveDefault(*this); }

// The restored state is kept, since showEvent() has to apply it a second time once the window has
// its real size.
void MarloMainWindow::restoreModifiedWindowState() { m_restoredState = m_windowState.restoreModified(*this); }

void MarloMainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // exchange() returns the old value and sets the flag: the first show gets false and goes on,
    // each later one gets true and stops here. Showing the window again after hiding it therefore
    // leaves the panel widths alone.
    if (std::exchange(m_panelWidthSet, true)) return;
    // Under a window manager a maximised window is mapped at its normal size and maximised
    // after: the docks would be fitted into the form's 1024 px, and the width the window
    // manager adds would all go to the image area. Before it is mapped the window takes the
    // place a maximised window gets, so the panel is given its width where it stays.
    if (isMaximized())
        if (const QScreen* screen = this->screen(); screen != nullptr) setGeometry(screen->availableGeometry());
    // With no saved arrangement the default width is applied; otherwise the state is restored
    // below. Both wait for the event loop, when the window has been laid out.
    if (m_restoredState.isEmpty()) {
        // No arrangement of the user's: the panel starts at the width every page fits.
        QTimer::singleShot(0, this, &MarloMainWindow::givePanelItsWidth);
        return;
    }
    // Before the window is shown, Qt fits the docks into its unshown size, and the width the
    // user gave the left panel is lost; once the window has its size the state is taken again.
    QTimer::singleShot(0, this, [this, state = std::exchange(m_restoredState, {})] { restoreState(state, 0); });
}

void MarloMainWindow::closeEvent(QCloseEvent* event) {
    // The arrangement is saved before the cameras are disconnected, while tabs and panels are
    // still as the user left them.
    m_windowState.saveModified(*this);
    m_devices->disconnectAllDevices();
    event->accept();
    emit exitApplication();
}

// The two actions stay blocked until the method ends. Their check marks are set by hand, and their
// handlers neither hide a dock again nor write the stored setting while the docks are rearranged.
void MarloMainWindow::restoreDefaultWindowState() {
    const QSignalBlocker features(m_ui->actionFeatures_Widget);
    const QSignalBlocker configuration(m_ui->actionCamera_Configuration);
    if (m_ui->dwFeatureParameters->isHidden()) {
        m_ui->dwFeatureParameters->show();
        if (!m_ui->actionFeatures_Widget->isChecked()) m_ui->actionFeatures_Widget->setChecked(true);
    }
    if (m_ui->dwGrabbing->isHidden()) {
        m_ui->dwGrabbing->show();
        if (!m_ui->actionCamera_Configuration->isChecked()) m_ui->actionCamera_Configuration->setChecked(true);
    }
    // The image area is shown before the default arrangement is applied, so that it has its part
    // in the layout.
    if (m_centralSplitter != nullptr && m_centralSplitter->isHidden()) m_centralSplitter->show();
    m_windowState.restoreDefault(*this);
    // The default arrangement was kept before the window had a size: the panel's width is set here.
    givePanelItsWidth();
}

// The smaller of two widths wins: if the default were 400 and widestPanel() allowed 300 for the
// present window width, the panel would get 300. The window must already have its final size,
// which is why showEvent() delays this call.
void MarloMainWindow::givePanelItsWidth() {
    // A small window keeps room for the image.
    resizeDocks({m_ui->dwFeatureParameters}, {std::min(kDefaultPanelWidth, PluginHosts::widestPanel(width()))},
                Qt::Horizontal);
}

// ---- Help menu and the adapter wizard ----

void MarloMainWindow::logo() { m_help->showAbout(); }

bool MarloMainWindow::openBrindlemarDocs() { return m_help->openDocumentation(); }

// The item and column of the signal are not used; the same help window opens whichever entry was
// chosen.
void MarloMainWindow::displayHelpWindow(QTreeWidgetItem* /*item*/, int /*column*/) { m_help->showHelp(); }

void MarloMainWindow::openIvelton() { m_launchers->runAdapterWizard(); }

// ---- updates ----

Update* MarloMainWindow::updateDialog() const { return m_updates->dialog(); }

bool MarloMainWindow::isUpdateDialogVisible() const { return m_updates->isDialogVisible(); }

void MarloMainWindow::openUpdateDialog(Marlo::IDevice* device) { m_updates->openDialog(device); }

void MarloMainWindow::update_camera() { m_updates->openDialogForSelectedCamera(); }

void MarloMainWindow::cancelDownload() { m_updates->cancelDownload(); }

void MarloMainWindow::popupMessageBox(QString _title, QString _text) { m_updates->popupMessageBox(_title, _text); }

void MarloMainWindow::searchForMarloUpdate() { m_updates->search(); }

// ---- calibration wizards and the adjustment dialog ----

void MarloMainWindow::createFlatFieldReference(int type) { m_launchers->createFlatFieldReference(type); }

void MarloMainWindow::openColvixCalcDialog() { m_launchers->openColourCalibration(); }

// The mode is ignored, so every value opens the same adjustment dialog.
void MarloMainWindow::createJustage(int /*windowMode*/) { m_launchers->openAdjustment(); }

void MarloMainWindow::closeJustage() { m_launchers->endAdjustment(); }

JustageDlg* MarloMainWindow::justageDialog() const { return m_launchers->adjustmentDialog(); }

FlatFieldDialog* MarloMainWindow::flatFieldDialog() const { return m_launchers->flatFieldDialog(); }

// ---- plug-in hosts and the window as they see it ----

QTabWidget* MarloMainWindow::getPluginsTabWidget(const QString& title) { return m_plugins->pluginsTabWidget(title); }

QTabWidget* MarloMainWindow::getDevicePluginsTabWidget(const QString& title, std::uint64_t deviceId) {
    return m_plugins->devicePluginsTabWidget(title, deviceId);
}

QMenu* MarloMainWindow::getExtensionsMenu() { return m_plugins->extensionsMenu(); }

// Hides the method of the same name in QMainWindow, so calls made on this class go through the
// plug-in part.
void MarloMainWindow::addDockWidget(QDockWidget* dock, Qt::DockWidgetArea area) {
    m_plugins->addDockWidget(dock, area);
}

QStringList MarloMainWindow::getAllDataStreamIds() { return m_plugins->dataStreamIds(); }

VYX::ModuleInterface* MarloMainWindow::getModule(int module, const QString& streamId, std::uint64_t deviceId) {
    return m_plugins->module(module, streamId, deviceId);
}

ApplicationInterface* MarloMainWindow::getApplication() { return m_plugins->application(); }

void MarloMainWindow::sendNotification(const NotificationMessage& message) { m_plugins->sendNotification(message); }

void MarloMainWindow::logMessage(const QString& text) { m_plugins->logMessage(text); }

void MarloMainWindow::uploadFileToDevice(QString filePath, QString fileType, std::uint64_t deviceId) {
    m_plugins->uploadFile(filePath, fileType, deviceId);
}

void MarloMainWindow::downloadFileFromDevice(QString filePath, QString fileType, std::uint64_t deviceId) {
    m_plugins->downloadFile(filePath, fileType, deviceId);
}

void MarloMainWindow::loadPlugins(std::uint64_t deviceId) { m_plugins->loadPlugins(deviceId); }

void MarloMainWindow::loadPluginsForAllDevices() { m_plugins->loadPluginsForAllDevices(); }

void MarloMainWindow::screenPlugins(const QString& checker) { m_plugins->screen(checker); }

void MarloMainWindow::unloadAllPlugins() { m_plugins->unloadAll(); }

// This is a reference to the live map, not a copy: loading or unloading extensions changes it, so
// do not load or unload while iterating over it.
const std::map<std::uint64_t, std::unique_ptr<PluginHost>>& MarloMainWindow::pluginHosts() const {
    return m_plugins->hosts();
}

QTabWidget* MarloMainWindow::devicePluginWidget(std::uint64_t deviceId) const {
    return m_plugins->devicePages(deviceId);
}

void MarloMainWindow::reloadPlugins() { m_plugins->reload(); }

void MarloMainWindow::enableConfigurationWidget(bool enable) { m_plugins->enableConfigurationWidget(enable); }

void MarloMainWindow::updatePluginsInformation() { m_plugins->updateInformation(); }

// ---- acquisition control ----

void MarloMainWindow::startCameraAcquisition(Marlo::IDevice* camera, bool snap) { m_acquisition->start(camera, snap); }

// The short form starts without a snap, the same as passing false above.
void MarloMainWindow::startCameraAcquisition(Marlo::IDevice* camera) { m_acquisition->start(camera, false); }

void MarloMainWindow::stopCameraAcquisition(Marlo::IDevice* camera) { m_acquisition->stop(camera); }

void MarloMainWindow::showAcquisitionDeviceError(VYX::Camera* camera) { m_acquisition->showDeviceError(camera); }

Marlo::ICommand* MarloMainWindow::createDeviceCommand(Marlo::IDevice* device, int kind) {
    return m_acquisition->createCommand(device, kind);
}

// Looks up a command without creating one. Null means there is none yet, and makeParts() relies on
// this to decide whether to call createCommand().
Marlo::ICommand* MarloMainWindow::getDeviceCommand(Marlo::IDevice* device, int kind) {
    return m_acquisition->command(device, kind);
}

void MarloMainWindow::abortAcquisition() { m_acquisition->abortAll(); }

void MarloMainWindow::snap_image() { m_acquisition->snapAll(); }

void MarloMainWindow::beforeCameraAcquisition() { m_acquisition->prepare(); }

// ---- central displays and image delivery ----

CentralDisplay* MarloMainWindow::createCentralDisplayWidget(Marlo::IDevice* device, CustomTabWidget* centralTabWidget,
                                                            vyxDataStreamInfo dsInfo, ViewType viewType,
                                                            QString channelType) {
    return m_displays->createDisplay(device, centralTabWidget, dsInfo, viewType, channelType);
}

// Without a channel type the choice is left to the default of createDisplay().
CentralDisplay* MarloMainWindow::createCentralDisplayWidget(Marlo::IDevice* device, CustomTabWidget* centralTabWidget,
                                                            vyxDataStreamInfo dsInfo, ViewType viewType) {
    return m_displays->createDisplay(device, centralTabWidget, dsInfo, viewType);
}

QStringList MarloMainWindow::getAllDataStreamNames(Marlo::IDevice* device) { return m_displays->streamNames(device); }

QStringList MarloMainWindow::getAllDataStreamNamesForAdjust(CameraQt* camera) {
    return m_displays->streamNames(camera);
}

void MarloMainWindow::resetAllCentralViewerWidgets() { m_displays->resetAllViewers(); }

Marlo::IDevice* MarloMainWindow::findDeviceOfStream(const QString& name) { return m_displays->deviceOfStream(name); }

CentralDisplay* MarloMainWindow::activeCentralDisplay() const { return m_displays->activeDisplay(); }

void MarloMainWindow::createDatastreamListener(DataStreamQt* dataStream) { m_delivery->listen(dataStream); }

// Acts only on listeners that already exist; a stream gets its listener through
// createDatastreamListener().
void MarloMainWindow::registerAllListeners() { m_delivery->registerAll(); }

void MarloMainWindow::UnregisterAllListeners() { m_delivery->unregisterAll(); }

void MarloMainWindow::setFrameSynchronization(bool enable) { m_delivery->setSynchronizedFlag(enable); }

bool MarloMainWindow::isFrameSynchronization() const { return m_delivery->isSynchronized(); }

void MarloMainWindow::storeLastFrame(const QString& streamName, const BaseImageContainerPtr& frame) {
    m_delivery->storeLastFrame(streamName, frame);
}

// Redraws a display from the frame stored for its stream, for instance when no new frame is
// coming. Without a stored frame the display stays as it is.
void MarloMainWindow::showLastFrameOfStream(CentralDisplay* display) { m_delivery->showLastFrame(display); }

const std::map<VYX::ModuleInterface*, std::shared_ptr<brindle::shell::StreamListener>>&
MarloMainWindow::streamListeners() const {
    return m_delivery->listeners();
}

// The reference is good only as long as the delivery lives. Code that may run later should hold
// the registry's shared pointer, as the stream callbacks do.
brindle::shell::DisplayRegistry& MarloMainWindow::displayRegistry() { return *m_delivery->registry(); }

void MarloMainWindow::load_display_local_image() { m_displays->loadImage(); }

void MarloMainWindow::saveCurrentImage() { m_displays->saveImage(); }

// Takes the full switch: setSynchronized() replaces the listeners by the synchronizer or the other
// way round. setFrameSynchronization() further up calls a different method of the delivery.
void MarloMainWindow::onFrameSynchronizationToggled(bool checked) { m_delivery->setSynchronized(checked); }

// ---- feature panel and user levels ----

QTabWidget* MarloMainWindow::findDeviceFeatureTab(Marlo::IDevice* device) { return m_features->cameraTab(device); }

int MarloMainWindow::openDataStreamFeatureTab(Marlo::IDevice* device, const vyxDataStreamInfo& info,
                                              DataStreamQt* stream) {
    return m_features->openStream(device, info, stream);
}

// The constructor calls this too, with the stored level, so the feature panel must exist by then.
void MarloMainWindow::load_user_level_enabled_features(int user_level) { m_features->setUserLevel(user_level); }

void MarloMainWindow::saveFeaturesToTXT(Marlo::IDevice* device, QString filePath) {
    m_features->saveFeatures(device, filePath);
}

void MarloMainWindow::onFTRefreshClicked() { m_features->refresh(); }

void MarloMainWindow::onFeatureTreePushButtonClicked() { m_features->collapseOrExpand(); }

void MarloMainWindow::ontreeViewExpansionChanged(bool expanded) { m_features->showExpansion(expanded); }

void MarloMainWindow::onSaveFeatures(Marlo::IDevice* device) { m_features->askAndSaveFeatures(device); }

// ---- device tools, system report and options ----

void MarloMainWindow::initEnableMaintenanceModeEntry(Marlo::IDevice* device, bool deviceOpened) {
    m_tools->initMaintenanceEntry(device, deviceOpened);
}

void MarloMainWindow::enableDisableMaintenanceMode(Marlo::IDevice* camera) { m_tools->toggleMaintenanceMode(camera); }

void MarloMainWindow::setupFilterDriver(Marlo::IDevice* camera, uint32_t numStreams, vyxDataStreamInfo info,
                                        QCheckBox* cbFilterDriver) {
    m_tools->setupFilterDriver(camera, numStreams, info, cbFilterDriver);
}

void MarloMainWindow::open_register_edit() { m_tools->openRegisterEditor(); }

void MarloMainWindow::close_register_edit() { m_tools->registerEditorClosed(); }

void MarloMainWindow::xml_file_camera() { m_tools->loadDescription(); }

void MarloMainWindow::saveCameraXMLFileToDevice() { m_tools->saveDescription(); }

void MarloMainWindow::displaySystemInformationDialog() { m_report->show(); }

void MarloMainWindow::collectSysInfo(QString text) { m_report->save(text); }

void MarloMainWindow::openOptionsDialog() { m_tools->openOptions(); }

void MarloMainWindow::showConfigurationWidget(bool enable) { m_tools->showConfigurationWidget(enable); }

// The box made here can be found again both ways: getDeviceFilterDriverCB() goes from camera to
// box, getFilterDriverDevice() from box to camera.
void MarloMainWindow::createFilterDriverCheckBox(Marlo::IDevice* camera, std::uint32_t numStreams,
                                                 const vyxDataStreamInfo& info) {
    m_tools->addFilterDriverBox(camera, numStreams, info);
}

QCheckBox* MarloMainWindow::getDeviceFilterDriverCB(Marlo::IDevice* device) { return m_tools->filterDriverBox(device); }

Marlo::IDevice* MarloMainWindow::getFilterDriverDevice(QCheckBox* box) { return m_tools->filterDriverCamera(box); }

void MarloMainWindow::showDeviceError(VYX::vyxErr error, QString title) { m_tools->showDeviceError(error, title); }

// Needs no window state; the work is done by a static function of DeviceTools.
std::string MarloMainWindow::extractZipPayload(const std::string& path) { return DeviceTools::extractZipPayload(path); }

PasswordDialog* MarloMainWindow::passwordDialog() const { return m_tools->passwordDialog(); }

Options* MarloMainWindow::optionsDialog() const { return m_tools->optionsDialog(); }

RegisterGigE* MarloMainWindow::registerEditor() const { return m_tools->registerEditor(); }

SystemInformation* MarloMainWindow::systemInformationDialog() const { return m_report->dialog(); }

// ---- device watch ----

void MarloMainWindow::checkDeviceStatus() { m_devices->watch().checkStatus(); }

// ---- devices ----

DeviceTable& MarloMainWindow::deviceTable() { return m_devices->table(); }

DiscoveryDlg* MarloMainWindow::discoveryDialog() const { return m_devices->discoveryDialog(); }

// The arguments go unchanged to Devices, which also owns the table where cameras are kept; the
// returned pointer is therefore not the caller's to delete.
Marlo::IDevice* MarloMainWindow::openDevice(int deviceId, const vyxDeviceInfo& info, std::uint32_t accessMode,
                                            std::uint64_t timeoutMs, QWidget* waitParent) {
    return m_devices->open(deviceId, info, accessMode, timeoutMs, waitParent);
}

void MarloMainWindow::performDisconnect() { m_devices->performDisconnect(); }

void MarloMainWindow::updateDiscoveryToolTip() { m_devices->updateDiscoveryToolTip(); }

bool MarloMainWindow::isResetRunning() const { return m_devices->isResetRunning(); }

void MarloMainWindow::cutResetPause() { m_devices->cutResetPause(); }

void MarloMainWindow::deviceDiscovery() { m_devices->discover(); }

void MarloMainWindow::closeDevice(int deviceId) { m_devices->close(deviceId); }

void MarloMainWindow::closeAllDevices() { m_devices->closeAll(); }

void MarloMainWindow::resetCamera() { m_devices->reset(); }

// Asks the table at each call, so the answer follows the present selection and should not be kept
// for later.
std::uint64_t MarloMainWindow::getDeviceId() { return m_devices->table().getSelectedDeviceId(); }
