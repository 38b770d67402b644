// Opening, closing, disconnecting and resetting cameras in the main window.
#include <condition_variable>
#include <exception>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <brindle/log/log.h>
#include <widgets/WaitDialog.h>

#include "display/central/CentralDisplay.h"
#include "display/formats/PixelFormatTables.h"
#include "model/Exceptions.h"
#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "model/qt/DataStreamQt.h"
#include "model/qt/IDevice.h"
#include "panels/DiscoveryDlg.h"
#include "panels/FeatureTreeWidget.h"
#include "panels/SearchLineEdit.h"
#include "shell/DeviceFactory.h"
#include "shell/DisplayRegistry.h"
#include "shell/MarloMainWindow.h"
#include "shell/ObjectNames.h"
#include "shell/Options.h"
#include "ui_MarloMainWindow.h"

using brindle::shell::OpenResult;

namespace brindle::shell {

// The times live in a function-local static, built on the first call, and the caller gets a
// reference to that one object. resetCamera copies the pause length out of it when a reset starts,
// so a later change applies from the next reset on.
DeviceTimes& deviceTimes() {
    static DeviceTimes times;
    return times;
}

}  // namespace brindle::shell

// Shared by the main window and the reset task. Each side holds its own shared_ptr, so
// onResetFinished can drop the window's copy while the task's copy stays valid. The flag cut is
// read and written only under lock.
struct MarloMainWindow::ResetPause {
    std::mutex lock;
    std::condition_variable wake;
    bool cut = false;
};

namespace {

// The size must be at least 1, because back() on an empty vector is undefined. The last byte is
// forced to zero after the call, so the conversion stops inside the buffer even if the text filled
// it: a size of 512 leaves at most 511 bytes of message.
QString errorDescription(std::int32_t code, std::size_t size) {
    std::vector<char> text(size, '\0');
    VYX::vyx().getErrorDescription(code, text.data(), text.size());
    text.back() = '\0';
    return QString::fromUtf8(text.data());
}

}  // namespace

// ---- discovery and opening ----

void MarloMainWindow::discoveryRequested() {
    guarded("MarloMainWindow::discoveryRequested", [this] {
        // Discovery closes every camera and every view; a view without a camera is a loaded image.
        const bool somethingToLose = !m_devices.empty() || !findChildren<CentralDisplay*>().isEmpty();
        // With no camera and no view open the question is skipped. Cancel is the default button,
        // so pressing Enter without thinking keeps everything open.
        if (somethingToLose &&
            QMessageBox::question(this, QString::fromUtf8(brindle::shell::kDiscoveryQuestionTitle),
                                  QString::fromUtf8(brindle::shell::kDiscoveryQuestionText),
                                  QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Ok)
            return;
        deviceDiscovery();
    });
}

void MarloMainWindow::deviceDiscovery() {
    guarded("MarloMainWindow::deviceDiscovery", [this] {
        // performDisconnect makes the same check but returns only from itself. Without this one, a
        // refused disconnect would still be followed by a new discovery dialog while the reset
        // runs.
        if (refuseWhileResetting("Discovery")) return;
        performDisconnect();
        // The previous dialog may be the one whose signal runs this: it goes later.
        if (m_discoveryDialog) {
            m_discoveryDialog->hide();
            m_discoveryDialog.release()->deleteLater();
        }
        m_discoveryDialog = std::make_unique<DiscoveryDlg>(this);
        DiscoveryDlg* dialog = m_discoveryDialog.get();
        rememberDiscoveryTimeout(dialog);
        // The dialog is the context object of this and the next three connections, so they end
        // when it is destroyed and a replaced dialog cannot call back into the window.
        connect(
            dialog, &DiscoveryDlg::setError, dialog,
            [this](VYX::vyxErr error, QString title) { showDeviceError(error, title); },
            Qt::DirectConnection);
        connect(dialog, &DiscoveryDlg::WriteLogD, dialog, [this](QString message) { psWriteLog(message, true); },
                Qt::DirectConnection);
        connect(dialog, &DiscoveryDlg::runIvelton, dialog, [this] { openIvelton(); }, Qt::DirectConnection);
        connect(
            dialog, &DiscoveryDlg::deviceOpened, dialog,
            [this, dialog](int deviceId) {
                guarded("MarloMainWindow::deviceDiscovery", [&] {
                    dialog->hide();
                    openDevice(deviceId, dialog->m_deviceInfo, static_cast<std::uint32_t>(dialog->m_accessMode),
                               static_cast<std::uint64_t>(dialog->m_timeout), dialog);
                });
            },
            Qt::DirectConnection);
        // The signal blocker keeps the dock's own signals quiet while its visibility is set from
        // the configuration, so slots connected to them do not take this for a user action.
        connect(dialog, &QDialog::accepted, this, [this] {
            enableConfigurationWidget(m_config->getConfiguration().loadPluginsEnabled);
            const QSignalBlocker block(m_ui->dwGrabbing);
            m_ui->dwGrabbing->setVisible(m_config->getConfiguration().viewConfigWidgetEnabled);
        });
        // open() returns at once, unlike exec(). This method therefore ends while the dialog is
        // still showing, and a chosen camera arrives later through the deviceOpened connection.
        dialog->open();
    });
}

// Puts a new camera in the table, opens it on a pool thread behind a wait dialog, and blocks in
// onCameraOpenTaskFinished until that ends. The open goes to a worker, but the call is synchronous
// for its caller.
Marlo::IDevice* MarloMainWindow::openDevice(int deviceId, const vyxDeviceInfo& info, std::uint32_t accessMode,
                                            std::uint64_t timeoutMs, QWidget* waitParent) {
    std::unique_ptr<Marlo::IDevice> made(Marlo::DeviceFactory::makeDevice(0, info, m_config, this));
    if (!made) return nullptr;
    // The raw address is kept before ownership moves into the table. Comparing it with what
    // insertDevice returns tells whether the new object was taken or another one already held this
    // id.
    const Marlo::IDevice* fresh = made.get();
    Marlo::IDevice* camera = m_devices.insertDevice(static_cast<std::uint64_t>(deviceId), std::move(made));
    // A camera already open under this id keeps its wiring and is not opened twice.
    if (camera != fresh && camera->isOpen()) {
        emit sWriteLog(QStringLiteral("[WARNING]: Device ID #%1 is already open.").arg(deviceId), true);
        return camera;
    }
    m_ui->actionSync->setVisible(m_devices.size() >= 2);
    connectDeviceSignals(camera);
    if (m_justageWindow) {
        m_justageWindow->close();
        m_justageWindow = nullptr;
    }

    QFuture<OpenResult> task =
        QtConcurrent::run(QThreadPool::globalInstance(), [camera, accessMode, timeoutMs]() -> OpenResult {
            OpenResult result;
            result.device = camera;
            // A VYX failure crosses the thread boundary as a code in the result, not as an
            // exception. onCameraOpenTaskFinished reads any code other than 0 as a failed open.
            try {
                camera->open(accessMode, timeoutMs);
            } catch (const VYX::GenericException& e) {
                qCritical().noquote() << QStringLiteral("Failed to open camera! Error: ") +
                                             QString::fromLocal8Bit(e.what());
                result.error = e.getErrorCode();
            }
            return result;
        });

    auto* wait = new WaitDialog(waitParent != nullptr ? waitParent : this);
    wait->message()->setText(QStringLiteral("Opening [%1] in progress...")
                                 .arg(QString::fromUtf8(camera->getDeviceInfo().deviceID)));
    wait->show();
    // The wait that follows blocks this thread without an event loop, so the dialog has to be
    // painted now. This can also run other pending handlers, at a point where the camera is
    // already in the table but may not be open yet.
    QCoreApplication::processEvents();
    // Must come before onCameraOpenTaskFinished, which takes its task from m_openTasks and gives
    // up with a log entry if there is none.
    m_openTasks.setFuture(task);
    // Closes and frees the busy dialog on every way out, exceptions included.
    const std::unique_ptr<WaitDialog> waitOwner(wait);
    onCameraOpenTaskFinished(deviceId);
    updateDiscoveryToolTip();
    wait->close();
    // Looks the camera up again instead of returning the local pointer, because a failed open has
    // taken it out of the table by now.
    return m_devices.getDevice(static_cast<std::uint64_t>(deviceId));
}

// Waits for the open task, then takes one of two ways: on an error code it removes the camera and
// rebuilds the plug-ins for the rest, otherwise it builds the camera's tab, stream rows, plug-ins,
// display and filter driver box, and starts its monitoring.
void MarloMainWindow::onCameraOpenTaskFinished(int deviceId) {
    guarded("MarloMainWindow::onCameraOpenTaskFinished", [&] {
        const QList<QFuture<OpenResult>> futures = m_openTasks.futures();
        if (futures.isEmpty()) {
            BLOG_ERROR_TAG("MarloMainWindow::onCameraOpenTaskFinished") << "The future list is empty!";
            return;
        }
        QFuture<OpenResult> task = futures.first();
        task.waitForFinished();
        const OpenResult result = task.resultAt(0);

        // Both calls stand before the error check, so they take effect after a failed open as well
        // as after a successful one.
        VYX::vyx().setFeatureCachingDisabled(true);
        m_config->setXmlCachingEnabled(false);

        const auto id = static_cast<std::uint64_t>(deviceId);
        if (result.error != 0) {
            // The failed camera leaves the table first, so nothing reloaded below still sees it.
            m_devices.removeDevice(id);
            unloadAllPlugins();
            loadPluginsForAllDevices();
            // The camera's device command goes here (acquisition control).
            emit sWriteLog(QStringLiteral("Error in vyxDiscoverDevices(). Err: ") + errorDescription(result.error, 512),
                           true);
            return;
        }
        Marlo::IDevice* camera = result.device;
        if (camera == nullptr) {
            WriteLog(QStringLiteral("Error in onCameraOpenTaskFinished(). Err: Camera cannot be empty!"));
            return;
        }

        buildDeviceFeatureTab(camera, deviceId);
        markUserLevel(m_config->getFeatureVisibilityLevel());
        // Zeroed here because fillStreamList writes it only for streams whose info could be read.
        // If none could, createFilterDriverCheckBox receives the zeroed struct.
        vyxDataStreamInfo lastInfo{};
        const int streams = fillStreamList(camera, deviceId, lastInfo);
        for (DataStreamQt* stream : camera->getDataStreams())
            stream->setSupportedPixelFormats(brindle::display::getSupportedPixelFormats());
        loadPlugins(id);
        createDefaultCentralDisplay(camera);
        createFilterDriverCheckBox(camera, static_cast<std::uint32_t>(streams), lastInfo);

        // The match is case-sensitive and may hit anywhere in the model name: a name containing
        // "Quon" gets no heartbeat setup, one containing "quon" does.
        const vyxDeviceInfo info = camera->getDeviceInfo();
        if (!QString::fromUtf8(info.model).contains(QStringLiteral("Quon"), Qt::CaseSensitive))
            setupDeviceHeartbeat(camera);
        // Polls once every 1000 ms. One timer serves all cameras, and cameraClosing stops it only
        // when the table is empty.
        m_deviceStatusTimer->start(1000);
    });
}

// Levels 1 to 4 map to actions[0] to actions[3], and any other value marks Expert. The combo box
// takes the level unshifted, so level 3 marks the Guru action, actions[2], and selects index 3.
void MarloMainWindow::markUserLevel(int level) {
    QAction* const actions[] = {m_ui->actionUserLevelBeginner, m_ui->actionUserLevelExpert,
                                m_ui->actionUserLevelGuru, m_ui->actionUserLevelDeveloper};
    // All four icons are cleared first, because the previously marked action is not remembered;
    // otherwise two levels could carry the checkmark.
    for (QAction* action : actions) action->setIcon(QIcon());
    QAction* marked = (level >= 1 && level <= 4) ? actions[level - 1] : m_ui->actionUserLevelExpert;
    marked->setIcon(QIcon(QStringLiteral(":/checkmark.png")));
    m_ui->comboBox->setCurrentIndex(level);
}

// Appends this camera's streams to the list and leaves the rows already there. The return value is
// the count the camera reports, which can exceed the rows added, since a stream whose info cannot
// be read is skipped. lastInfo ends up with the last stream that was read.
int MarloMainWindow::fillStreamList(Marlo::IDevice* camera, int deviceId, vyxDataStreamInfo& lastInfo) {
    QListWidget* list = m_ui->streamsListWidget;
    list->show();
    m_ui->availbleStreamLabel->show();
    const std::uint32_t count = camera->getNumberOfDataStreams();
    const bool recording = camera->isUsingTavrinTL();
    const vyxHandle handle = camera->VYX::Camera::nativeHandle();
    {
        // Each item belongs to the list from its construction, so every setter below would emit
        // itemChanged for a half-filled row. The blocker holds that back until the loop is done.
        const QSignalBlocker block(list);
        for (std::uint32_t i = 0; i < count; ++i) {
            vyxDataStreamInfo info{};
            if (VYX::vyx().getDeviceDataStreamInfo(handle, i, &info) != 0) continue;
            lastInfo = info;
            auto* item = new QListWidgetItem(QString::fromUtf8(info.streamName), list);
            // The later setText replaces the stream name as the visible text, so this role is
            // where the name survives. clearDeviceStreamList reads it to find a camera's rows.
            item->setData(Qt::UserRole, QVariant::fromValue(info));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setText(QStringLiteral("Data stream #%1 Device ID #%2").arg(i).arg(deviceId));
            // The first stream is always preselected. With the Tavrin layer the first four are: of
            // six streams, 0 to 3 start checked and 4 and 5 unchecked.
            const bool checked = i == 0 || (recording && i < 4);
            item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
        }
        // A single stream leaves nothing to choose, so the list is only hidden. A row added above
        // stays in it with its check state.
        if (count == 1) {
            list->hide();
            m_ui->availbleStreamLabel->hide();
        }
    }
    return static_cast<int>(count);
}

// The open-state change is queued, so the camera may be gone when it is delivered. The QPointer is
// then null, and onDeviceOpenStateChange falls back to the selected camera.
void MarloMainWindow::connectDeviceSignals(Marlo::IDevice* device) {
    if (device == nullptr) {
        BLOG_ERROR_TAG("MarloMainWindow::connectDeviceSignals")
            << "Signals cannot be connected to an empty device. Create it first.";
        return;
    }
    // The entry's text follows the camera whose state changed, which need not be the selected one.
    connect(device, &Marlo::IDevice::onOpenStateChange, this,
            [this, changed = QPointer<Marlo::IDevice>(device)](bool) { onDeviceOpenStateChange(changed); },
            Qt::QueuedConnection);
    connect(
        device, &Marlo::IDevice::onGrabStateChange, device,
        [this, device](bool grabbing) { onDeviceGrabStateChange(device, grabbing); }, Qt::DirectConnection);
    // Direct, because onDeviceClosing still asks the camera for its native handle and its data
    // streams; a queued call could come after the camera is destroyed.
    connect(device, &ModuleQt::onClosing, this, [this, device] { onDeviceClosing(device); }, Qt::DirectConnection);
    connectAcquisitionSignals(device);
}

// The controls follow the table, not the state carried by the signal: closing one of two cameras
// leaves them enabled, and closing the last one disables them. Sync needs at least two.
void MarloMainWindow::onDeviceOpenStateChange(Marlo::IDevice* changed) {
    const bool open = !m_devices.empty();
    QWidget* const widgets[] = {m_ui->dwFeatureParameters, m_ui->dwFeatureParametersContents,
                                m_ui->featureTreeTabWidget, m_ui->dwGrabbingContents};
    for (QWidget* widget : widgets) widget->setEnabled(open);
    m_ui->menuCamera_Settings->setEnabled(open);
    m_ui->menuMaintainance_Mode->setEnabled(open);
    QAction* const actions[] = {m_ui->actionSnap,          m_ui->actionEnable_Maintenance_Mode,
                                m_ui->actionSet_Remote_Device_XML,
                                m_ui->actionSave_Remote_Device_XML, m_ui->actionRegister_Editor,
                                m_ui->actionUp_Download,   m_ui->actionStart_grabbing,
                                m_ui->actionRefresh_Feature_Tree,   m_ui->actionReset_Camera,
                                m_ui->actionDisconnect};
    for (QAction* action : actions) action->setEnabled(open);
    m_ui->actionSync->setEnabled(m_devices.size() >= 2);
    // A camera that closed has no register left to read: the selected one stands in.
    Marlo::IDevice* shown = changed != nullptr && changed->isOpen() ? changed : m_devices.getSelectedDevice();
    initEnableMaintenanceModeEntry(shown, open);
    // A reset keeps Disconnect off until it ends.
    if (m_resetRunning) m_ui->actionDisconnect->setEnabled(false);
}

// The actions depend on all cameras together. If one of two stops while the other still acquires,
// Stop stays visible and Start hidden. The filter driver box follows only the camera that sent the
// change.
void MarloMainWindow::onDeviceGrabStateChange(Marlo::IDevice* device, bool grabbing) {
    bool busy = false;
    for (const auto& [id, camera] : m_devices.devices()) busy = busy || camera->isAcquisitionRunning();
    m_ui->actionReset_Camera->setEnabled(!busy);
    m_ui->actionSaveImage->setEnabled(!busy);
    m_ui->actionStop_grabbing->setEnabled(busy);
    m_ui->actionStop_grabbing->setVisible(busy);
    m_ui->actionStart_grabbing->setEnabled(!busy);
    m_ui->actionStart_grabbing->setVisible(!busy);
    m_ui->actionSnap->setEnabled(!busy);
    // Only a shown box (a camera on the Zuzaro producer) is ever enabled.
    if (QCheckBox* box = getDeviceFilterDriverCB(device); box != nullptr && !box->isHidden())
        box->setEnabled(!grabbing);
}

void MarloMainWindow::updateDiscoveryToolTip() {
    m_ui->actionDiscovery->setToolTip(m_devices.empty() ? QStringLiteral("Run device discovery")
                                                        : QStringLiteral("Disconnect and run device discovery"));
}

// The library's flag is the inverse of the setting: caching enabled in the configuration passes
// false here.
void MarloMainWindow::applyFeatureCaching() {
    if (!m_config) return;
    VYX::vyx().setFeatureCachingDisabled(!m_config->getConfiguration().xmlCachingEnabled);
}

// ---- closing ----

void MarloMainWindow::onDeviceClosing(Marlo::IDevice* device) {
    // The tools, heartbeat and feature tabs go first, then the displays, and the stream rows last.
    // All three steps run inside the camera's closing signal, while it can still be queried.
    guarded("MarloMainWindow::onDeviceClosing", [&] {
        cameraClosing(device);
        closeCentralDisplaysOf(device);
        clearDeviceStreamList(device);
    });
}

// sender() is null unless a signal is calling this slot. cameraClosing then skips the heartbeat
// and feature tab steps and still does the general ones.
void MarloMainWindow::onCameraClosing() {
    guarded("MarloMainWindow::onCameraClosing", [this] { cameraClosing(qobject_cast<Marlo::IDevice*>(sender())); });
}

void MarloMainWindow::cameraClosing(Marlo::IDevice* camera) {
    emit sWriteLog(QStringLiteral("Camera closing..."), true);
    closeDeviceTools(camera);
    // Only this camera's heartbeat ends: the others' checks go on.
    if (camera != nullptr) {
        const vyxHandle handle = camera->VYX::Camera::nativeHandle();
        VYX::vyx().stopDeviceHeartbeat(handle);
        dropHeartbeat(handle);
    }
    // The status poll goes on while other cameras stay open (this one has left the table).
    if (m_devices.empty()) {
        m_deviceStatusTimer->stop();
        m_deviceStatusLabel->hide();
    }
    if (camera != nullptr) removeDeviceFeatureTreeTabs(camera);
    if (!m_ui->actionCamera_Configuration->isEnabled()) {
        m_ui->actionCamera_Configuration->setEnabled(true);
        if (m_optionsDialog) m_optionsDialog->setConfigurationWidgetEnabled(true);
    }
}

// Drops the rows of all cameras and the whole display registry, where clearDeviceStreamList drops
// one camera's share. The blocker covers only the loop, so the list can still signal during
// clear().
void MarloMainWindow::clearStreamList() {
    QListWidget* list = m_ui->streamsListWidget;
    {
        const QSignalBlocker block(list);
        for (int row = 0; row < list->count(); ++row) list->item(row)->setData(Qt::UserRole + 1, QVariant());
    }
    list->clear();
    m_displayRegistry->clear();
}

void MarloMainWindow::clearDeviceStreamList(Marlo::IDevice* device) {
    if (device == nullptr) return;
    QStringList names;
    for (DataStreamQt* stream : device->getDataStreams()) {
        if (stream != nullptr) names << stream->typeName();
    }
    QListWidget* list = m_ui->streamsListWidget;
    // Runs from the bottom up because takeItem shifts the rows below it: removing row 2 of 4 moves
    // row 3 to 2, which has already been checked. takeItem also hands over ownership, hence the
    // delete.
    for (int row = list->count() - 1; row >= 0; --row) {
        const auto info = list->item(row)->data(Qt::UserRole).value<vyxDataStreamInfo>();
        if (!names.contains(QString::fromUtf8(info.streamName))) continue;
        const QSignalBlocker block(list);
        delete list->takeItem(row);
    }
    m_displayRegistry->forgetStreams(names);
}

void MarloMainWindow::performDisconnect() {
    guarded("MarloMainWindow::performDisconnect", [this] {
        if (refuseWhileResetting("Disconnect")) return;
        // The cameras are closed before the library itself is reset further down, so no open
        // camera is left in the table at that point.
        disconnectAllDevices();
        // findChildren returns a separate list, so deleting the boxes does not disturb the
        // iteration although each one leaves its parent.
        for (QCheckBox* box : m_ui->filterDriversTab->findChildren<QCheckBox*>()) delete box;
        VYX::vyx().reset();
        m_ui->actionSync->setVisible(false);
        m_ui->actionSync->setChecked(false);
        m_ui->actionSaveImage->setEnabled(false);
        m_ui->actionDisconnect->setEnabled(false);
        updateDiscoveryToolTip();
    });
}

void MarloMainWindow::disconnectAllDevices() {
    guarded("MarloMainWindow::disconnectAllDevices", [this] {
        if (refuseWhileResetting("Disconnect")) return;
        // Feature tabs, last frames and plug-ins go while the cameras still exist; only then is
        // the table emptied, and the stream rows and registry follow.
        removeAllFeatureTreeTabs();
        m_displayRegistry->clearLastFrames();
        unloadAllPlugins();
        m_devices.clear();
        // The device commands go here (acquisition control).
        clearStreamList();
        updateDiscoveryToolTip();
    });
}

void MarloMainWindow::closeDevice(int deviceId) {
    guarded("MarloMainWindow::closeDevice", [&] {
        if (refuseWhileResetting("Closing a device")) return;
        // The camera leaves the table before the plug-in hosts are rebuilt for the rest.
        m_devices.removeDevice(static_cast<std::uint64_t>(deviceId));
        unloadAllPlugins();
        loadPluginsForAllDevices();
        // The device command goes here (acquisition control).
        updateDiscoveryToolTip();
    });
}

// No plug-ins are loaded again, as no camera is left to need them. Unlike disconnectAllDevices,
// this does not itself clear the feature tabs, last frames or stream list.
void MarloMainWindow::closeAllDevices() {
    guarded("MarloMainWindow::closeAllDevices", [this] {
        if (refuseWhileResetting("Closing the devices")) return;
        unloadAllPlugins();
        m_devices.clear();
        // The device commands go here (acquisition control).
        updateDiscoveryToolTip();
    });
}

// exitApplication is emitted only after the cameras are disconnected. During a reset neither
// happens, since the reset task still works on those cameras.
void MarloMainWindow::closeApplication() {
    if (refuseWhileResetting("Exit")) return;
    disconnectAllDevices();
    emit exitApplication();
}

// ---- reset ----

bool MarloMainWindow::refuseWhileResetting(const char* what) {
    // The reset task holds plain pointers to the cameras, so a method that would close them on
    // request asks here first and returns on true. The flag is set in resetCamera and cleared in
    // onResetFinished.
    if (!m_resetRunning) return false;
    emit sWriteLog(QStringLiteral("[WARNING]: %1 waits until the camera reset has ended.").arg(QString::fromUtf8(what)),
                   true);
    return true;
}

void MarloMainWindow::resetCamera() {
    if (refuseWhileResetting("Reset")) return;
    try {
        if (QMessageBox::question(this, QStringLiteral("Reset Camera"),
                                  QStringLiteral("Are you sure you want to reset the device?"),
                                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        unloadAllPlugins();
        // The signal is emitted on the pool thread. With the window as context, Qt queues the call
        // to the window's thread, where widgets may be touched. onResetFinished removes the
        // connection; otherwise each reset would add one more refresh.
        connect(this, &MarloMainWindow::onResetReconnectDevice, this, [this] {
            resetAllCentralViewerWidgets();
            refreshCurrentFeatureTree();
        });
        // The task gets the cameras themselves: the table may change while it runs, and
        // nothing closes a camera before the watcher reports.
        const std::vector<Marlo::IDevice*> cameras = m_devices.snapshot();
        m_resetPause = std::make_shared<ResetPause>();
        const std::shared_ptr<ResetPause> pause = m_resetPause;
        // Copied here so that the task does not read the shared times object from its own thread.
        const auto pauseTime = brindle::shell::deviceTimes().resetPause;
        m_resetRunning = true;
        m_ui->actionDiscovery->setEnabled(false);
        m_ui->actionDisconnect->setEnabled(false);
        m_ui->actionExit->setEnabled(false);
        m_ui->actionReset_Camera->setEnabled(false);

        m_resetWaitDialog = new WaitDialog(this);
        m_resetWaitDialog->message()->setText(QStringLiteral("Resetting camera in progress..."));
        m_resetWaitDialog->show();
        // Made before setFuture so that a quick task cannot finish unnoticed. This line runs on
        // every reset, and UniqueConnection keeps onResetFinished from being called twice the
        // second time.
        connect(&m_resetWatcher, &QFutureWatcher<int>::finished, this, &MarloMainWindow::onResetFinished,
                static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
        QFuture<int> task =
            QtConcurrent::run(QThreadPool::globalInstance(), [this, cameras, pause, pauseTime]() -> int {
                try {
                    // The cameras are reset one after another. The first VYX exception ends the
                    // loop: later cameras are not reset, the pause is skipped and no reconnect
                    // signal is sent. The watcher reports the end either way.
                    for (Marlo::IDevice* camera : cameras) camera->reset();
                } catch (const VYX::GenericException& e) {
                    qCritical().noquote()
                        << QStringLiteral("Failed to reset camera! Error: ") + QString::fromLocal8Bit(e.what());
                    return e.getErrorCode();
                }
                {
                    std::unique_lock<std::mutex> lock(pause->lock);
                    // The lock is released during the wait, so cutResetPause can set the flag. The
                    // predicate is tested before waiting too, so a cut made while the cameras were
                    // still resetting ends the pause at once.
                    pause->wake.wait_for(lock, pauseTime, [&] { return pause->cut; });
                }
                emit onResetReconnectDevice();
                return 0;
            });
        m_resetWatcher.setFuture(task);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Failed to reset Acquisition Device! Error: ") +
                                    QString::fromLocal8Bit(e.what());
        // Called by hand because the watcher may have no task to report here; without it the reset
        // flag would stay set and the actions disabled.
        onResetFinished();
    }
}

// Shortens only the pause, not a camera's reset call in progress, and does nothing when no reset
// runs. Setting the flag under the lock prevents a lost wake-up between the task's test and its
// wait.
void MarloMainWindow::cutResetPause() {
    if (!m_resetPause) return;
    {
        std::lock_guard<std::mutex> lock(m_resetPause->lock);
        m_resetPause->cut = true;
    }
    m_resetPause->wake.notify_all();
}

// Ends a reset after success, failure or an exception during its start. The plug-ins unloaded by
// resetCamera are loaded again while the reset flag is still set, so requests to close a camera
// stay refused until that is done.
void MarloMainWindow::onResetFinished() {
    disconnect(this, &MarloMainWindow::onResetReconnectDevice, nullptr, nullptr);
    guarded("MarloMainWindow::onResetFinished", [this] { loadPluginsForAllDevices(); });
    if (m_resetWaitDialog) {
        m_resetWaitDialog->close();
        m_resetWaitDialog->deleteLater();
    }
    m_resetRunning = false;
    m_resetPause.reset();
    m_ui->actionDiscovery->setEnabled(true);
    m_ui->actionExit->setEnabled(true);
    m_ui->actionDisconnect->setEnabled(!m_devices.empty());
    m_ui->actionReset_Camera->setEnabled(!m_devices.empty());
}

void MarloMainWindow::refreshCurrentFeatureTree() {
    // The cast is unchecked: currentFeatureTree must return either null or a FeatureTreeWidget.
    if (auto* tree = static_cast<FeatureTreeWidget*>(currentFeatureTree())) {
        tree->reset(static_cast<VYX::vyxFeatureVisibility>(m_config->getFeatureVisibilityLevel()));
        // The text has not changed, so the edit would send nothing by itself. Emitting the signal
        // by hand makes its listeners apply the current search to the tree that was just reset.
        emit m_searchLineEdit->textChanged(m_searchLineEdit->text());
    } else {
        emit sWriteLog(QStringLiteral("[WARNING]: Tree Widget is not present to refresh features."), true);
    }
}
