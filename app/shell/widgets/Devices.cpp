/*
 * Opens, closes and resets the cameras of the main window and keeps its actions in step with them.
 * Discovery closes what is open and shows a dialog, whose signal leads to open(); that runs the
 * slow call on a pool thread, waits for it, and then starts the heartbeat and status poll. A reset
 * also runs on the pool and holds raw camera pointers, so requests to close cameras are refused
 * until resetFinished. At the end stopForExit has to come before closeForExit, as it waits for the
 * tasks that still use the cameras.
 */
#include "shell/Devices.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QSpinBox>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <brindle/log/log.h>
#include <widgets/WaitDialog.h>

#include "display/central/CentralDisplay.h"
#include "model/Exceptions.h"
#include "model/VyxCalls.h"
#include "model/qt/ConfigData.h"
#include "model/qt/IDevice.h"
#include "panels/DiscoveryDlg.h"
#include "shell/DeviceFactory.h"
#include "shell/DeviceTimes.h"
#include "shell/MessageLog.h"
#include "shell/ObjectNames.h"
#include "shell/WindowState.h"

namespace brindle::shell {

// Lets the window end the wait inside a running reset task. The task holds its own shared pointer,
// so the object outlives the window's reference to it.
struct Devices::ResetPause {
    std::mutex lock;
    std::condition_variable wake;
    bool cut = false;
};

namespace {

// The last byte is overwritten with a terminator whatever the library wrote. The size must be at
// least 1, since back() on an empty vector is undefined.
QString errorDescription(std::int32_t code, std::size_t size) {
    std::vector<char> text(size, '\0');
    VYX::vyx().getErrorDescription(code, text.data(), text.size());
    text.back() = '\0';
    return QString::fromUtf8(text.data());
}

}  // namespace

// The table and the watch are built from the members, because the widgets parameter has been moved
// from by then. The giveUp link closes the loop: a camera that stays silent ends in discover(),
// which disconnects everything and offers a new search.
Devices::Devices(Widgets widgets, MessageLog& log, ShellServices services, std::shared_ptr<ConfigData> config,
                 const WindowState& state, Links links)
    : m_widgets(std::move(widgets)),
      m_log(log),
      m_services(ShellServices::completed(std::move(services))),
      m_config(std::move(config)),
      m_state(state),
      m_links(std::move(links)),
      m_table(m_widgets.window),
      m_watch(m_widgets.window, m_widgets.statusLabel, m_table, log,
              DeviceWatch::Links{.updateDialogShown = [this] { return m_links.updateDialogShown(); },
                                 .giveUp = [this] { discover(); }}) {
    connectActions();
}

Devices::~Devices() = default;

void Devices::connectActions() {
    connect(m_config.get(), &ConfigData::onConfigChange, this, &Devices::applyFeatureCaching);
    connect(m_widgets.exit, &QAction::triggered, this, &Devices::closeApplication);
    connect(m_widgets.discovery, &QAction::triggered, this, &Devices::requestDiscovery);
    connect(
        m_widgets.disconnect, &QAction::triggered, this, [this] { performDisconnect(); }, Qt::DirectConnection);
    connect(m_widgets.reset, &QAction::triggered, this, &Devices::reset);
}

// ---- discovery and opening ----

void Devices::requestDiscovery() {
    m_log.guarded("Devices::requestDiscovery", [this] {
        // Discovery closes every camera and every view; a view without a camera is a loaded image.
        const bool somethingToLose = !m_table.empty() || !m_widgets.window->findChildren<CentralDisplay*>().isEmpty();
        // The question is asked here and not in discover(), so a heartbeat that gives up gets to
        // discovery without one.
        if (somethingToLose &&
            m_services.question(m_widgets.window, QString::fromUtf8(kDiscoveryQuestionTitle),
                                QString::fromUtf8(kDiscoveryQuestionText), QMessageBox::Ok | QMessageBox::Cancel,
                                QMessageBox::Cancel) != QMessageBox::Ok)
            return;
        discover();
    });
}

void Devices::discover() {
    m_log.guarded("Devices::discover", [this] {
        // Checked here although performDisconnect checks as well: its refusal just returns, and
        // this code would go on to open the dialog with the cameras still in use.
        if (refuseWhileResetting("Discovery")) return;
        performDisconnect();
        // The previous dialog may be the one whose signal runs this: it goes later.
        if (m_discoveryDialog) {
            m_discoveryDialog->hide();
            m_discoveryDialog.release()->deleteLater();
        }
        m_discoveryDialog = std::make_unique<DiscoveryDlg>(m_widgets.window);
        DiscoveryDlg* dialog = m_discoveryDialog.get();
        rememberTimeout(dialog);
        connect(
            dialog, &DiscoveryDlg::setError, dialog,
            [this](VYX::vyxErr error, QString title) { m_links.showDeviceError(error, title); }, Qt::DirectConnection);
        connect(
            dialog, &DiscoveryDlg::WriteLogD, dialog, [this](QString message) { m_log.write(message, true); },
            Qt::DirectConnection);
        connect(
            dialog, &DiscoveryDlg::runIvelton, dialog, [this] { m_links.runAdapterWizard(); }, Qt::DirectConnection);
        // The dialog is the context object, so the connection ends with it. It is hidden before
        // opening starts, but its fields are still read for the access mode and timeout.
        connect(
            dialog, &DiscoveryDlg::deviceOpened, dialog,
            [this, dialog](int deviceId) {
                m_log.guarded("Devices::discover", [&] {
                    dialog->hide();
                    open(deviceId, dialog->m_deviceInfo, static_cast<std::uint32_t>(dialog->m_accessMode),
                         static_cast<std::uint64_t>(dialog->m_timeout), dialog);
                });
            },
            Qt::DirectConnection);
        connect(dialog, &QDialog::accepted, this, [this] { m_links.discoveryAccepted(); });
        dialog->open();
    });
}

// Restores the last timeout and records later changes. A dialog without that spin box is left as
// it is.
void Devices::rememberTimeout(DiscoveryDlg* dialog) {
    auto* timeout = dialog->findChild<QSpinBox*>(QStringLiteral("timeoutEdit"));
    if (timeout == nullptr) return;
    bool ok = false;
    // The default is an invalid QVariant, for which toInt reports failure, so a missing key leaves
    // the dialog's own value in place.
    const int stored = m_state.value(kDiscoveryTimeoutKey, QVariant()).toInt(&ok);
    // A value the spin box cannot hold is not a remembered one.
    if (ok && stored >= timeout->minimum() && stored <= timeout->maximum()) timeout->setValue(stored);
    // Connected after the stored value has been set, so restoring it is not written back as a
    // change.
    connect(timeout, &QSpinBox::valueChanged, this,
            [this](int value) { m_state.remember(kDiscoveryTimeoutKey, value); });
}

// Blocks until the camera is open or has failed, although the work itself is done on a pool
// thread. Returns null if the factory makes no device for this info.
Marlo::IDevice* Devices::open(int deviceId, const vyxDeviceInfo& info, std::uint32_t accessMode,
                              std::uint64_t timeoutMs, QWidget* waitParent) {
    std::unique_ptr<Marlo::IDevice> made(Marlo::DeviceFactory::makeDevice(0, info, m_config, m_widgets.window));
    if (!made) return nullptr;
    // Kept for comparison only and never dereferenced: it tells whether the table took the new
    // camera or returned one it already had under this id.
    const Marlo::IDevice* fresh = made.get();
    Marlo::IDevice* camera = m_table.insertDevice(static_cast<std::uint64_t>(deviceId), std::move(made));
    // A camera already open under this id keeps its wiring and is not opened twice.
    if (camera != fresh && camera->isOpen()) {
        m_log.announce(QStringLiteral("[WARNING]: Device ID #%1 is already open.").arg(deviceId));
        return camera;
    }
    m_widgets.sync->setVisible(m_table.size() >= 2);
    connectDeviceSignals(camera);
    m_links.closeAdjustment();

    QFuture<OpenResult> task =
        QtConcurrent::run(QThreadPool::globalInstance(), [camera, accessMode, timeoutMs]() -> OpenResult {
            OpenResult result;
            result.device = camera;
            // The library's exception is turned into an error code here, so that
            // onCameraOpenTaskFinished can deal with the failure on the calling thread.
            try {
                camera->open(accessMode, timeoutMs);
            } catch (const VYX::GenericException& e) {
                BLOG_ERROR_TAG("Devices::open") << "Failed to open camera! Error: " << e.what();
                result.error = e.getErrorCode();
            }
            return result;
        });

    auto* wait = new WaitDialog(waitParent != nullptr ? waitParent : m_widgets.window);
    wait->message()->setText(
        QStringLiteral("Opening [%1] in progress...").arg(QString::fromUtf8(camera->getDeviceInfo().deviceID)));
    wait->show();
    // Lets the busy dialog paint now, because this thread is about to block in waitForFinished.
    QCoreApplication::processEvents();
    // Replaces the futures held before, which is why the first one in the list is this task. It
    // also lets stopForExit wait for an open still running.
    m_openTasks.setFuture(task);
    // Closes and frees the busy dialog on every way out, exceptions included.
    const std::unique_ptr<WaitDialog> waitOwner(wait);
    onCameraOpenTaskFinished(deviceId);
    updateDiscoveryToolTip();
    wait->close();
    // Asks the table again instead of returning the local pointer, since a failed open has already
    // removed the camera.
    return m_table.getDevice(static_cast<std::uint64_t>(deviceId));
}

// Called directly by open(), not by a signal, so the task may still be running on entry. Failure
// removes the camera and rebuilds the pages; success shows the camera and starts watching it.
void Devices::onCameraOpenTaskFinished(int deviceId) {
    m_log.guarded("MarloMainWindow::onCameraOpenTaskFinished", [&] {
        const QList<QFuture<OpenResult>> futures = m_openTasks.futures();
        if (futures.isEmpty()) {
            BLOG_ERROR_TAG("MarloMainWindow::onCameraOpenTaskFinished") << "The future list is empty!";
            return;
        }
        QFuture<OpenResult> task = futures.first();
        task.waitForFinished();
        const OpenResult result = task.resultAt(0);

        // Runs after failed opens too. The library's flag is the inverse of the configuration's,
        // so true here and false there both mean that caching is off.
        VYX::vyx().setFeatureCachingDisabled(true);
        m_config->setXmlCachingEnabled(false);

        if (result.error != 0) {
            // The failed camera leaves the table first (its device commands with it), so
            // nothing reloaded below still sees it.
            m_table.removeDevice(static_cast<std::uint64_t>(deviceId));
            m_links.unloadPages();
            m_links.loadPages();
            m_log.announce(QStringLiteral("Error in vyxDiscoverDevices(). Err: ") +
                           errorDescription(result.error, 512));
            return;
        }
        Marlo::IDevice* camera = result.device;
        if (camera == nullptr) {
            m_log.announce(QStringLiteral("Error in onCameraOpenTaskFinished(). Err: Camera cannot be empty!"));
            return;
        }

        m_links.showCamera(camera, deviceId);
        const vyxDeviceInfo info = camera->getDeviceInfo();
        // Models with this exact spelling in their name get no heartbeat watch, but the status
        // poll still lists them.
        if (!QString::fromUtf8(info.model).contains(QStringLiteral("Quon"), Qt::CaseSensitive))
            m_watch.setupDeviceHeartbeat(camera);
        m_watch.startStatusPoll();
    });
}

// Must run before the camera is opened, or its first state change would go unnoticed.
void Devices::connectDeviceSignals(Marlo::IDevice* device) {
    if (device == nullptr) {
        BLOG_ERROR_TAG("MarloMainWindow::connectDeviceSignals")
            << "Signals cannot be connected to an empty device. Create it first.";
        return;
    }
    // The entry's text follows the camera whose state changed, which need not be the selected one.
    connect(
        device, &Marlo::IDevice::onOpenStateChange, this,
        [this, changed = QPointer<Marlo::IDevice>(device)](bool) { openStateChanged(changed); }, Qt::QueuedConnection);
    connect(
        device, &Marlo::IDevice::onGrabStateChange, device,
        [this, device](bool grabbing) { grabStateChanged(device, grabbing); }, Qt::DirectConnection);
    // Direct, so that the handler runs while the camera still exists and its native handle can be
    // read.
    connect(
        device, &ModuleQt::onClosing, this, [this, device] { onCameraClosing(device); }, Qt::DirectConnection);
    m_links.cameraMade(device);
}

void Devices::openStateChanged(Marlo::IDevice* changed) {
    // Judged by the table and not by the camera that changed: when one of two closes, the controls
    // stay enabled for the other.
    const bool open = !m_table.empty();
    for (QWidget* widget : m_widgets.cameraWidgets) widget->setEnabled(open);
    for (QAction* action : m_widgets.cameraActions) action->setEnabled(open);
    m_widgets.sync->setEnabled(m_table.size() >= 2);
    // A camera that closed has no register left to read: the selected one stands in.
    Marlo::IDevice* shown = changed != nullptr && changed->isOpen() ? changed : m_table.getSelectedDevice();
    m_links.openStateChanged(shown, open);
    // A reset keeps Disconnect off until it ends.
    if (m_resetRunning) m_widgets.disconnect->setEnabled(false);
}

// One running camera is enough to count as busy. If two are grabbing and one stops, Stop stays
// visible and Start hidden until the second stops as well.
void Devices::grabStateChanged(Marlo::IDevice* device, bool grabbing) {
    bool busy = false;
    for (const auto& [id, camera] : m_table.devices()) busy = busy || camera->isAcquisitionRunning();
    m_widgets.reset->setEnabled(!busy);
    m_widgets.saveImage->setEnabled(!busy);
    m_widgets.stop->setEnabled(busy);
    m_widgets.stop->setVisible(busy);
    m_widgets.start->setEnabled(!busy);
    m_widgets.start->setVisible(!busy);
    m_widgets.snap->setEnabled(!busy);
    m_links.grabStateChanged(device, grabbing);
}

void Devices::updateDiscoveryToolTip() {
    m_widgets.discovery->setToolTip(m_table.empty() ? QStringLiteral("Run device discovery")
                                                    : QStringLiteral("Disconnect and run device discovery"));
}

// The configuration says whether caching is enabled and the library wants to know whether it is
// disabled, hence the negation.
void Devices::applyFeatureCaching() {
    VYX::vyx().setFeatureCachingDisabled(!m_config->getConfiguration().m_xmlCachingEnabled);
}

// ---- closing ----

void Devices::onCameraClosing(Marlo::IDevice* device) {
    m_log.guarded("Devices::onCameraClosing", [&] {
        m_log.announce(QStringLiteral("Camera closing..."));
        // Only this camera's heartbeat ends: the others' checks go on.
        if (device != nullptr) {
            const vyxHandle handle = device->VYX::Camera::nativeHandle();
            // The library's heartbeat stops before the watch is forgotten, because a report
            // arriving afterwards would put the erased entry back into the records.
            VYX::vyx().stopDeviceHeartbeat(handle);
            m_watch.forget(handle);
        }
        // The status poll goes on while other cameras stay open (this one has left the table).
        if (m_table.empty()) m_watch.stopStatusPoll();
        m_links.cameraClosing(device);
    });
}

void Devices::performDisconnect() {
    m_log.guarded("Devices::performDisconnect", [this] {
        if (refuseWhileResetting("Disconnect")) return;
        disconnectAllDevices();
        m_links.disconnected();
        // The library is reset only after the table has been cleared, so no open camera is left in
        // it at that point.
        VYX::vyx().reset();
        m_widgets.sync->setVisible(false);
        m_widgets.sync->setChecked(false);
        m_widgets.saveImage->setEnabled(false);
        m_widgets.disconnect->setEnabled(false);
        updateDiscoveryToolTip();
    });
}

void Devices::disconnectAllDevices() {
    m_log.guarded("Devices::disconnectAllDevices", [this] {
        if (refuseWhileResetting("Disconnect")) return;
        m_links.allClosing();
        // Pages are unloaded while the cameras still exist, and only then is the table cleared.
        // The two links around this tell the window before and after.
        m_links.unloadPages();
        m_table.clear();
        m_links.allClosed();
        updateDiscoveryToolTip();
    });
}

void Devices::close(int deviceId) {
    m_log.guarded("Devices::close", [&] {
        if (refuseWhileResetting("Closing a device")) return;
        // The camera leaves the table before the plug-in hosts are rebuilt for the rest.
        m_table.removeDevice(static_cast<std::uint64_t>(deviceId));
        m_links.unloadPages();
        m_links.loadPages();
        updateDiscoveryToolTip();
    });
}

// Shorter than performDisconnect: the table is emptied, but the library is not reset and the
// allClosing and allClosed links stay silent.
void Devices::closeAll() {
    m_log.guarded("Devices::closeAll", [this] {
        if (refuseWhileResetting("Closing the devices")) return;
        m_links.unloadPages();
        m_table.clear();
        updateDiscoveryToolTip();
    });
}

void Devices::closeApplication() {
    // Needed in addition to the check in disconnectAllDevices, which would merely return and let
    // exitRequested go out during a reset.
    if (refuseWhileResetting("Exit")) return;
    disconnectAllDevices();
    emit exitRequested();
}

// ---- reset ----

bool Devices::refuseWhileResetting(const char* what) {
    // True means the caller has to stop, and the user has already been told. The flag is raised
    // before the reset task starts and cleared in resetFinished.
    if (!m_resetRunning) return false;
    m_log.announce(
        QStringLiteral("[WARNING]: %1 waits until the camera reset has ended.").arg(QString::fromUtf8(what)));
    return true;
}

// Asks first, then unloads the pages and locks the actions that could close a camera before the
// task starts. The rest happens in resetFinished, whether the task succeeds or not.
void Devices::reset() {
    if (refuseWhileResetting("Reset")) return;
    try {
        if (m_services.question(m_widgets.window, QStringLiteral("Reset Camera"),
                                QStringLiteral("Are you sure you want to reset the device?"),
                                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        m_links.unloadPages();
        // The signal is emitted on the pool thread, so this connection delivers it to the object's
        // own thread. The handle is kept for resetFinished to disconnect; otherwise a second reset
        // would call camerasBack twice.
        m_camerasBack = connect(this, &Devices::camerasReconnected, this, [this] { m_links.camerasBack(); });
        // The task gets the cameras themselves: the table may change while it runs, and
        // nothing closes a camera before the watcher reports.
        const std::vector<Marlo::IDevice*> cameras = m_table.snapshot();
        m_resetPause = std::make_shared<ResetPause>();
        const std::shared_ptr<ResetPause> pause = m_resetPause;
        const auto pauseTime = deviceTimes().resetPause;
        m_resetRunning = true;
        m_widgets.discovery->setEnabled(false);
        m_widgets.disconnect->setEnabled(false);
        m_widgets.exit->setEnabled(false);
        m_widgets.reset->setEnabled(false);

        m_resetWaitDialog = new WaitDialog(m_widgets.window);
        m_resetWaitDialog->message()->setText(QStringLiteral("Resetting camera in progress..."));
        m_resetWaitDialog->show();
        // Connected before setFuture, so even a task that ends at once is noticed.
        // UniqueConnection keeps repeated resets from running resetFinished several times.
        connect(&m_resetWatcher, &QFutureWatcher<int>::finished, this, &Devices::resetFinished,
                static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
        QFuture<int> task =
            QtConcurrent::run(QThreadPool::globalInstance(), [this, cameras, pause, pauseTime]() -> int {
                try {
                    // The first camera that throws ends the loop: those after it are not reset,
                    // and the pause and the reconnected signal are skipped.
                    for (Marlo::IDevice* camera : cameras) camera->reset();
                } catch (const VYX::GenericException& e) {
                    BLOG_ERROR_TAG("Devices::reset") << "Failed to reset camera! Error: " << e.what();
                    return e.getErrorCode();
                }
                {
                    std::unique_lock<std::mutex> lock(pause->lock);
                    // Gives the cameras time to come back. The predicate ignores spurious wake-ups
                    // and also returns at once if the cut came before the wait began.
                    pause->wake.wait_for(lock, pauseTime, [&] { return pause->cut; });
                }
                emit camerasReconnected();
                return 0;
            });
        m_resetWatcher.setFuture(task);
    } catch (const std::exception& e) {
        BLOG_WARNING_TAG("Devices::reset") << "Failed to reset Acquisition Device! Error: " << e.what();
        // Takes the normal way out, so that the flag and the disabled actions do not stay as they
        // are when something throws halfway through.
        resetFinished();
    }
}

void Devices::cutResetPause() {
    // No pause object means that no reset is running.
    if (!m_resetPause) return;
    {
        // The flag changes under the lock so that the task cannot miss the wake-up between testing
        // it and going to sleep.
        std::lock_guard<std::mutex> lock(m_resetPause->lock);
        m_resetPause->cut = true;
    }
    m_resetPause->wake.notify_all();
}

// Undoes what reset() set up and also copes with a reset that failed early, when there may be no
// dialog yet. Disconnect and Reset come back only if the table still holds a camera.
void Devices::resetFinished() {
    disconnect(m_camerasBack);
    m_log.guarded("Devices::resetFinished", [this] { m_links.loadPages(); });
    if (m_resetWaitDialog) {
        m_resetWaitDialog->close();
        m_resetWaitDialog->deleteLater();
    }
    m_resetRunning = false;
    m_resetPause.reset();
    m_widgets.discovery->setEnabled(true);
    m_widgets.exit->setEnabled(true);
    m_widgets.disconnect->setEnabled(!m_table.empty());
    m_widgets.reset->setEnabled(!m_table.empty());
}

// ---- the window's end ----

void Devices::stopForExit() {
    // A running reset is cut short and waited for; so is an open task.
    cutResetPause();
    m_resetWatcher.waitForFinished();
    // The finished signal arrives through the event loop, so it can still be pending after the
    // wait. Disconnecting keeps resetFinished from loading pages into a window that is closing.
    disconnect(&m_resetWatcher, nullptr, this, nullptr);
    m_openTasks.waitForFinished();
}

// Does not ask refuseWhileResetting as closeAll does: after a reset cut short by stopForExit the
// flag is still set, and the cameras would never be closed. The dialog is deleted at once, so this
// must not be called from one of its signals.
void Devices::closeForExit() {
    m_table.clear();
    m_discoveryDialog.reset();
}

}  // namespace brindle::shell
