/*
 * Turns the window's start, stop, snap and abort actions into calls on every camera in the device
 * table, and passes on what the cameras report. A camera's grab state, errors and closing reach
 * this object only after watch() has been called for it. Commands from createCommand() are kept
 * per native handle in m_deviceCommands; start() runs the burst command found there before it
 * grabs, and a closing camera takes its entry along. stop() processes events while its dialog is
 * up, so a camera pointer has to be checked against the table again after such a point.
 */
#include "shell/AcquisitionControl.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>

#include <brindle/log/log.h>
#include <widgets/WaitDialog.h>

#include "model/Exceptions.h"
#include "model/VyxCalls.h"
#include "model/qt/IDevice.h"
#include "shell/DeviceTable.h"
#include "shell/FrameburstCommand.h"
#include "shell/MessageLog.h"

namespace brindle::shell {

namespace {

// An empty text is treated like a null one, so a log line built from this does not end in nothing.
QString exceptionText(const std::exception& e) {
    const char* text = e.what();
    return QString::fromUtf8(text != nullptr && *text != '\0' ? text : "(null)");
}

// The result is the key of m_deviceCommands: storing, finding and erasing all have to take the
// handle from here.
vyxHandle handleOf(Marlo::IDevice* device) { return static_cast<VYX::Camera*>(device)->nativeHandle(); }

// Runs `work` on every open camera in id order. A box shown for one camera runs an event
// loop in which others may close, so each camera is looked up again before its turn.
template <typename Work>
void forEachDevice(const DeviceTable& devices, Work work) {
    // The ids are copied because `work` may change the table, which would upset a walk over the
    // table itself. A camera added meanwhile is not visited.
    std::vector<std::uint64_t> ids;
    for (const auto& entry : devices.devices()) ids.push_back(entry.first);
    for (std::uint64_t id : ids) {
        if (Marlo::IDevice* device = devices.getDevice(id)) work(device);
    }
}

// Compares addresses and never follows `camera`, so it may be asked about a pointer whose object
// has already been deleted.
bool isInTable(const DeviceTable& devices, const Marlo::IDevice* camera) {
    for (const auto& entry : devices.devices()) {
        if (entry.second.get() == camera) return true;
    }
    return false;
}

}  // namespace

AcquisitionControl::AcquisitionControl(Widgets widgets, DeviceTable& devices, MessageLog& log, ShellServices services)
    : m_widgets(widgets), m_devices(devices), m_log(log), m_services(ShellServices::completed(std::move(services))) {
    connectActions();
}

AcquisitionControl::~AcquisitionControl() = default;

void AcquisitionControl::connectActions() {
    connect(m_widgets.start, &QAction::triggered, this, [this] { startAll(); });
    // The action only raises the signal; the connection below does the stopping. Whoever else
    // emits acquisitionStopped therefore stops all cameras too.
    connect(m_widgets.stop, &QAction::triggered, this, &AcquisitionControl::acquisitionStopped);
    // Queued: the cameras stop after the Stop action's own handlers have returned.
    connect(
        this, &AcquisitionControl::acquisitionStopped, this, [this] { stopAll(); }, Qt::QueuedConnection);
    connect(m_widgets.abort, &QAction::triggered, this, &AcquisitionControl::abortAll);
    connect(m_widgets.snap, &QAction::triggered, this, &AcquisitionControl::snapAll);
}

// To be called once per camera: the connections are not unique ones, so a second call would
// announce each error twice.
void AcquisitionControl::watch(Marlo::IDevice* device) {
    connect(device, &Marlo::IDevice::onGrabStateChange, this,
            [this, device](bool grabbing) { followAbortFeature(device, grabbing); });
    connect(device, &Marlo::IDevice::prepareForAcquisition, this, &AcquisitionControl::prepare);
    // Direct, so that the commands go while the signal is being emitted and the camera can still
    // give its handle.
    connect(
        device, &ModuleQt::onClosing, this, [this, device] { dropCommands(device); }, Qt::DirectConnection);
    connect(device, &Marlo::IDevice::grabError, this,
            [this, device](VYX::vyxErr error, const QString& text, bool stopGrabbing) {
                onGrabError(device, error, text, stopGrabbing);
            });
}

void AcquisitionControl::onGrabError(Marlo::IDevice* device, VYX::vyxErr error, const QString& text,
                                     bool stopGrabbing) {
    m_log.guarded("AcquisitionControl::onGrabError", [&] {
        // An error may arrive when its camera has left the table; `device` must not be followed
        // then.
        if (!isInTable(m_devices, device)) return;
        m_log.announce(text);
        // The message first: stopping a camera that no longer answers takes its time-outs.
        if (error == VYX::SystemNotAvailable) emit cameraLost(handleOf(device));
        // Handlers of cameraLost may have closed the camera during the emit, so the table is asked
        // again before `device` is used.
        if (stopGrabbing && isInTable(m_devices, device) && device->isAcquisitionRunning()) stop(device);
    });
}

void AcquisitionControl::start(Marlo::IDevice* camera, bool snap) {
    static constexpr const char* kTag = "MarloMainWindow::startCameraAcquisition";
    if (camera == nullptr) {
        BLOG_ERROR_TAG(kTag) << kTag << "Camera cannot be empty!";
        return;
    }
    // Comes before the camera is touched, so listeners are ready for the first frame; it is not
    // taken back when the start fails.
    emit acquisitionStateChanged(snap);
    try {
        // command() only looks up: without a stored burst command the camera grabs straight away.
        // If execute() throws, the grab below is skipped.
        if (Marlo::ICommand* burst = command(camera, Marlo::kFrameburstCommand)) burst->execute();
        if (snap) {
            camera->snapImage();
        } else {
            static_cast<VYX::Camera*>(camera)->startAcquisition(-1);
        }
    } catch (const VYX::GenericException& e) {
        BLOG_ERROR_TAG(kTag) << kTag << "Failed to start acquisition! Error: " << exceptionText(e).toStdString();
    }
    // Asked after success as well as failure, since a camera can hold an error without having
    // thrown.
    showDeviceError(camera);
}

void AcquisitionControl::stop(Marlo::IDevice* camera) {
    static constexpr const char* kTag = "MarloMainWindow::stopCameraAcquisition";
    if (camera == nullptr) {
        BLOG_ERROR_TAG(kTag) << kTag << "Cannot stop an empty device!";
        return;
    }
    // Owned here so that the dialog goes also when the camera throws.
    WaitDialog dialog(m_widgets.window);
    try {
        const vyxDeviceInfo info = static_cast<VYX::Camera*>(camera)->getDeviceInfo();
        // The id sits in an array of fixed size that may lack a terminator, so its length is
        // bounded by the array.
        dialog.message()->setText(
            QStringLiteral("Stopping acquisition in device -") +
            QString::fromUtf8(info.deviceID, static_cast<int>(qstrnlen(info.deviceID, sizeof(info.deviceID)))));
        QProgressBar* progress = dialog.findChild<QProgressBar*>();
        if (progress != nullptr) {
            progress->setRange(0, 100);
            progress->setValue(80);
        }
        dialog.show();
        // Lets the dialog be painted before stopAcquisition() holds up this thread.
        QApplication::processEvents();
        // Those events may have closed the camera (and deleted it).
        if (!isInTable(m_devices, camera)) return;
        static_cast<VYX::Camera*>(camera)->stopAcquisition();
        if (progress != nullptr) progress->setValue(100);
        dialog.close();
    } catch (const VYX::GenericException& e) {
        BLOG_WARNING_TAG(kTag)
            << (QStringLiteral("Failed to stop acquisition! Error: ") + exceptionText(e)).toStdString();
        dialog.close();
    }
    showDeviceError(camera);
}

void AcquisitionControl::showDeviceError(VYX::Camera* camera) {
    if (camera == nullptr) return;
    std::string code;
    std::string message;
    camera->takeDeviceError(code, message);
    // A box needs both parts: a code that comes without a message is dropped silently.
    if (code.empty() || message.empty()) return;
    m_services.warning(m_widgets.window, QString::fromStdString(code), QString::fromStdString(message));
}

void AcquisitionControl::startAll() {
    // The sync switch is locked from start until stopAll(); a hidden one is left alone in both
    // places.
    if (m_widgets.sync->isVisible()) m_widgets.sync->setEnabled(false);
    forEachDevice(m_devices, [this](Marlo::IDevice* device) {
        m_log.guarded("MarloMainWindow::startCameraAcquisition", [&] { start(device, false); });
    });
}

void AcquisitionControl::stopAll() {
    if (m_widgets.sync->isVisible()) m_widgets.sync->setEnabled(true);
    forEachDevice(m_devices, [this](Marlo::IDevice* device) {
        m_log.guarded("MarloMainWindow::stopCameraAcquisition", [&] { stop(device); });
    });
}

void AcquisitionControl::snapAll() {
    forEachDevice(m_devices, [this](Marlo::IDevice* device) {
        m_log.guarded("MarloMainWindow::startCameraAcquisition", [&] { start(device, true); });
    });
}

void AcquisitionControl::abortAll() {
    if (m_devices.empty() || !m_widgets.abort->isEnabled()) return;
    forEachDevice(m_devices, [](Marlo::IDevice* device) {
        // Caught per camera inside the loop, so one that fails does not keep the others from being
        // aborted.
        try {
            static_cast<VYX::Camera*>(device)->abortAcquisition();
        } catch (const std::exception& e) {
            BLOG_WARNING_TAG("AcquisitionControl::abortAll") << exceptionText(e).toStdString();
        }
    });
}

void AcquisitionControl::prepare() {
    m_log.guarded("AcquisitionControl::prepare", [this] {
        QListWidget* list = m_widgets.streams;
        // A single stream leaves nothing to choose, so it is ticked for the user; with two or more
        // the user's own ticks stand.
        if (list->count() == 1) list->item(0)->setCheckState(Qt::Checked);
    });
}

void AcquisitionControl::followAbortFeature(Marlo::IDevice* device, bool grabbing) {
    vyxFeatureParameter parameter{};
    // Only the return code counts, not the parameter: a camera without this feature leaves the
    // action as it is.
    if (VYX::vyx().getFeatureParameter(handleOf(device), "AcquisitionAbort", &parameter, VYX::VYX_DEVICE_MODULE) != 0) {
        return;
    }
    m_widgets.abort->setEnabled(grabbing);
}

// Has to be set before createCommand(), which hands it to the new command; commands already made
// are not revisited.
void AcquisitionControl::setStoredCopies(Marlo::FrameburstCommand::StoredCopies storedCopies) {
    m_storedCopies = std::move(storedCopies);
}

Marlo::ICommand* AcquisitionControl::createCommand(Marlo::IDevice* device, int kind) {
    static constexpr const char* kTag = "MarloMainWindow::createDeviceCommand";
    if (device == nullptr) {
        BLOG_ERROR_TAG(kTag) << kTag << "The device was not properly initialized!";
        return nullptr;
    }
    if (kind != Marlo::kFrameburstCommand) {
        BLOG_ERROR_TAG(kTag) << kTag << "Unknown command!";
        return nullptr;
    }
    auto made = std::make_shared<Marlo::FrameburstCommand>(device, m_storedCopies);
    // The map owns the command and callers get a bare pointer. Making the same kind again for a
    // camera replaces the entry, so the pointer handed out before must no longer be used.
    m_deviceCommands[handleOf(device)][kind] = made;
    return made.get();
}

Marlo::ICommand* AcquisitionControl::command(Marlo::IDevice* device, int kind) const {
    static constexpr const char* kTag = "MarloMainWindow::getDeviceCommand";
    if (device == nullptr) {
        BLOG_ERROR_TAG(kTag) << kTag << "The device was not properly initialized!";
        return nullptr;
    }
    const auto commands = m_deviceCommands.find(handleOf(device));
    if (commands == m_deviceCommands.end()) return nullptr;
    const auto found = commands->second.find(kind);
    return found == commands->second.end() ? nullptr : found->second.get();
}

void AcquisitionControl::dropCommands(Marlo::IDevice* device) {
    // A later camera may get the same handle; it must not find this camera's commands.
    if (device != nullptr) m_deviceCommands.erase(handleOf(device));
}

}  // namespace brindle::shell
