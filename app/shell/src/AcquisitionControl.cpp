// Start, stop, abort and snap over every open camera, the camera's error box, the Abort
// action's enabling and the per-camera device commands.
#include <exception>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>

#include <brindle/log/log.h>
#include <widgets/WaitDialog.h>

#include "model/Exceptions.h"
#include "model/VyxCalls.h"
#include "model/qt/IDevice.h"
#include "shell/FrameburstCommand.h"
#include "shell/MarloMainWindow.h"
#include "ui_MarloMainWindow.h"

namespace {

// Carries the window's Start, Stop, Abort and Snap actions to the open cameras and brings the
// cameras' own signals back to the window. The actions walk the device table camera by camera; a
// start or stop logs the camera's exception and then asks the camera for a device error to show in
// a box. Those boxes and the stop dialog let events run, so a camera can vanish in between, which
// is why the device table is consulted again after them. Device commands are kept by native handle
// and go when their camera closes.
QString exceptionText(const std::exception& e) {
    const char* text = e.what();
    return QString::fromUtf8(text != nullptr && *text != '\0' ? text : "(null)");
}

vyxHandle handleOf(Marlo::IDevice* device) { return static_cast<VYX::Camera*>(device)->nativeHandle(); }

// Runs `work` on every open camera in id order. A box shown for one camera runs an event
// loop in which others may close, so each camera is looked up again before its turn.
template <typename Work>
void forEachDevice(const DeviceTable& devices, Work work) {
    std::vector<std::uint64_t> ids;
    // The ids are copied because a camera closing during `work` changes the table being walked.
    // With cameras 3, 5 and 8, if 5 closes while 3 has its turn, getDevice(5) gives null, 5 is
    // skipped and 8 still gets its turn; a camera opened meanwhile waits for the next call.
    for (const auto& entry : devices.devices()) ids.push_back(entry.first);
    for (std::uint64_t id : ids) {
        if (Marlo::IDevice* device = devices.getDevice(id)) work(device);
    }
}

bool isInTable(const DeviceTable& devices, const Marlo::IDevice* camera) {
    // Compares addresses and does not read through `camera`, so it can be asked about a camera
    // that may already be deleted.
    for (const auto& entry : devices.devices()) {
        if (entry.second.get() == camera) return true;
    }
    return false;
}

}  // namespace

void MarloMainWindow::connectAcquisitionActions() {
    connect(m_ui->actionStart_grabbing, &QAction::triggered, this, [this] { startAllAcquisitions(); });
    // A signal connected to a signal: the click emits acquisitionStopped, and the queued
    // connection below does the stopping.
    connect(m_ui->actionStop_grabbing, &QAction::triggered, this, &MarloMainWindow::acquisitionStopped);
    // Queued: the cameras stop after the Stop action's own handlers have returned.
    connect(this, &MarloMainWindow::acquisitionStopped, this, [this] { stopAllAcquisitions(); },
            Qt::QueuedConnection);
    connect(m_ui->actionAbort_grabbing, &QAction::triggered, this, &MarloMainWindow::abortAcquisition);
    connect(m_ui->actionSnap, &QAction::triggered, this, &MarloMainWindow::snap_image);
}

void MarloMainWindow::connectAcquisitionSignals(Marlo::IDevice* device) {
    connect(device, &Marlo::IDevice::onGrabStateChange, this,
            [this, device](bool grabbing) { followAbortFeature(device, grabbing); });
    connect(device, &Marlo::IDevice::prepareForAcquisition, this, &MarloMainWindow::beforeCameraAcquisition);
    // Direct, so the commands go while the closing device still exists and handleOf can read its
    // handle.
    connect(device, &ModuleQt::onClosing, this, [this, device] { dropDeviceCommands(device); }, Qt::DirectConnection);
    connect(device, &Marlo::IDevice::grabError, this,
            [this, device](VYX::vyxErr error, const QString& text, bool stopGrabbing) {
                onCameraGrabError(device, error, text, stopGrabbing);
            });
}

void MarloMainWindow::onCameraGrabError(Marlo::IDevice* device, VYX::vyxErr error, const QString& text,
                                        bool stopGrabbing) {
    guarded("MarloMainWindow::onCameraGrabError", [&] {
        // A report may concern a camera that has left the table; its pointer is then not used.
        if (!isInTable(m_devices, device)) return;
        WriteLog(text);
        // The message first: stopping a camera that no longer answers takes its time-outs.
        if (error == VYX::SystemNotAvailable) reportCameraSilent(handleOf(device));
        // The table is asked a second time because the report about a silent camera comes in
        // between.
        if (stopGrabbing && isInTable(m_devices, device) && device->isAcquisitionRunning())
            stopCameraAcquisition(device);
    });
}

void MarloMainWindow::startCameraAcquisition(Marlo::IDevice* camera) { startCameraAcquisition(camera, false); }

void MarloMainWindow::startCameraAcquisition(Marlo::IDevice* camera, bool snap) {
    static constexpr const char* kTag = "MarloMainWindow::startCameraAcquisition";
    if (camera == nullptr) {
        BLOG_ERROR_TAG(kTag) << kTag << "Camera cannot be empty!";
        return;
    }
    // Sent before the camera is asked to start: each display is connected directly and passes it
    // on as its own acquisitionStarted, so the displays know about the start first.
    emit acquisitionStateChanged(snap);
    try {
        // The command exists once a display has been created for the camera; without one the start
        // goes on. It runs inside the try, so a VYX exception from it is logged and the camera is
        // not started.
        if (Marlo::ICommand* command = getDeviceCommand(camera, Marlo::kFrameburstCommand)) command->execute();
        if (snap) {
            camera->snapImage();
        } else {
            static_cast<VYX::Camera*>(camera)->startAcquisition(-1);
        }
    } catch (const VYX::GenericException& e) {
        BLOG_ERROR_TAG(kTag) << kTag << "Failed to start acquisition! Error: " << exceptionText(e).toStdString();
    }
    // Reached after a failed start too, so a device error is shown as well as the exception
    // logged.
    showAcquisitionDeviceError(camera);
}

void MarloMainWindow::stopCameraAcquisition(Marlo::IDevice* camera) {
    static constexpr const char* kTag = "MarloMainWindow::stopCameraAcquisition";
    if (camera == nullptr) {
        BLOG_ERROR_TAG(kTag) << kTag << "Cannot stop an empty device!";
        return;
    }
    // Owned here so that the dialog goes also when the camera throws.
    WaitDialog dialog(this);
    try {
        const vyxDeviceInfo info = static_cast<VYX::Camera*>(camera)->getDeviceInfo();
        // The id may fill its whole array without a terminator, hence the length bounded by the
        // array's size.
        dialog.message()->setText(QStringLiteral("Stopping acquisition in device -") +
                                  QString::fromUtf8(info.deviceID, static_cast<int>(qstrnlen(info.deviceID, sizeof(info.deviceID)))));
        QProgressBar* progress = dialog.findChild<QProgressBar*>();
        if (progress != nullptr) {
            progress->setRange(0, 100);
            progress->setValue(80);
        }
        dialog.show();
        // Lets the dialog paint before stopAcquisition occupies this thread.
        QApplication::processEvents();
        // Those events may have closed the camera (and deleted it).
        if (!isInTable(m_devices, camera)) return;
        static_cast<VYX::Camera*>(camera)->stopAcquisition();
        if (progress != nullptr) progress->setValue(100);
        dialog.close();
    } catch (const VYX::GenericException& e) {
        qWarning().noquote() << QStringLiteral("Failed to stop acquisition! Error: ") + exceptionText(e);
        dialog.close();
    }
    // The early return above skips this, as it reads from the camera; after a caught exception the
    // camera still gets to report its error.
    showAcquisitionDeviceError(camera);
}

void MarloMainWindow::showAcquisitionDeviceError(VYX::Camera* camera) {
    if (camera == nullptr) return;
    std::string code;
    std::string message;
    camera->takeDeviceError(code, message);
    // A box needs both a code, which becomes its title, and a message; with either one empty
    // nothing is shown.
    if (code.empty() || message.empty()) return;
    QMessageBox::warning(this, QString::fromStdString(code), QString::fromStdString(message), QMessageBox::Ok);
}

// Handlers of the actions: an exception other than the camera's own ends only its camera's turn.
void MarloMainWindow::startAllAcquisitions() {
    // Start turns the Sync action off and stopAllAcquisitions turns it on again, so the mode is
    // not switched between the two; a hidden action is left as it is.
    if (m_ui->actionSync->isVisible()) m_ui->actionSync->setEnabled(false);
    forEachDevice(m_devices, [this](Marlo::IDevice* device) {
        guarded("MarloMainWindow::startCameraAcquisition", [&] { startCameraAcquisition(device, false); });
    });
}

void MarloMainWindow::stopAllAcquisitions() {
    if (m_ui->actionSync->isVisible()) m_ui->actionSync->setEnabled(true);
    forEachDevice(m_devices, [this](Marlo::IDevice* device) {
        guarded("MarloMainWindow::stopCameraAcquisition", [&] { stopCameraAcquisition(device); });
    });
}

void MarloMainWindow::snap_image() {
    forEachDevice(m_devices, [this](Marlo::IDevice* device) {
        guarded("MarloMainWindow::startCameraAcquisition", [&] { startCameraAcquisition(device, true); });
    });
}

void MarloMainWindow::abortAcquisition() {
    // A direct call, unlike a click, would get past a disabled action, so its state is checked
    // here as well.
    if (m_devices.empty() || !m_ui->actionAbort_grabbing->isEnabled()) return;
    forEachDevice(m_devices, [](Marlo::IDevice* device) {
        // Caught per camera, so a failed abort does not keep the cameras after it from being
        // aborted.
        try {
            static_cast<VYX::Camera*>(device)->abortAcquisition();
        } catch (const std::exception& e) {
            qWarning().noquote() << exceptionText(e);
        }
    });
}

void MarloMainWindow::beforeCameraAcquisition() {
    guarded("MarloMainWindow::beforeCameraAcquisition", [this] {
        QListWidget* list = m_ui->streamsListWidget;
        // Checking the item emits itemChanged, and updateCentralDisplayTabView then creates a
        // display if the stream has none. With two or more streams the choice stays with the
        // operator.
        if (list->count() == 1) list->item(0)->setCheckState(Qt::Checked);
    });
}

void MarloMainWindow::followAbortFeature(Marlo::IDevice* device, bool grabbing) {
    vyxFeatureParameter parameter{};
    // A non-zero result leaves the Abort action as it was.
    if (VYX::vyx().getFeatureParameter(handleOf(device), "AcquisitionAbort", &parameter, VYX::VYX_DEVICE_MODULE) != 0) {
        return;
    }
    m_ui->actionAbort_grabbing->setEnabled(grabbing);
}

Marlo::ICommand* MarloMainWindow::createDeviceCommand(Marlo::IDevice* device, int kind) {
    static constexpr const char* kTag = "MarloMainWindow::createDeviceCommand";
    if (device == nullptr) {
        BLOG_ERROR_TAG(kTag) << kTag << "The device was not properly initialized!";
        return nullptr;
    }
    if (kind != Marlo::kFrameburstCommand) {
        BLOG_ERROR_TAG(kTag) << kTag << "Unknown command!";
        return nullptr;
    }
    // The map shares ownership of the command and the caller gets a plain pointer, good until
    // dropDeviceCommands runs or a new command of the same kind takes this place.
    auto command = std::make_shared<Marlo::FrameburstCommand>(device);
    m_deviceCommands[handleOf(device)][kind] = command;
    return command.get();
}

Marlo::ICommand* MarloMainWindow::getDeviceCommand(Marlo::IDevice* device, int kind) {
    static constexpr const char* kTag = "MarloMainWindow::getDeviceCommand";
    if (device == nullptr) {
        BLOG_ERROR_TAG(kTag) << kTag << "The device was not properly initialized!";
        return nullptr;
    }
    // Uses find rather than operator[], so that asking does not leave an empty entry for the
    // handle.
    const auto commands = m_deviceCommands.find(handleOf(device));
    if (commands == m_deviceCommands.end()) return nullptr;
    const auto command = commands->second.find(kind);
    return command == commands->second.end() ? nullptr : command->second.get();
}

void MarloMainWindow::dropDeviceCommands(Marlo::IDevice* device) {
    // A later camera may get the same handle; it must not find this camera's commands.
    if (device != nullptr) m_deviceCommands.erase(handleOf(device));
}
