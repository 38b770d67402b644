// Start, Stop, Abort and Snap over every open camera, the camera's own error as a box, the
// Abort action's enabling and the per-camera device commands (the frame burst). Every
// camera is looked up again before its turn: a box shown for one may let another close.
#pragma once

#include <map>
#include <memory>

#include <QObject>

#include "shell/FrameburstCommand.h"
#include "shell/ShellServices.h"
#include "vyx/vyxTypes.h"

class DeviceTable;
class QAction;
class QListWidget;
class QWidget;

namespace Marlo {
class ICommand;
class IDevice;
}  // namespace Marlo
namespace VYX {
class Camera;
}

namespace brindle::shell {

class MessageLog;

class AcquisitionControl : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QWidget* window;  // parent of the boxes and the stop dialog
        QAction* start;
        QAction* stop;
        QAction* abort;
        QAction* snap;
        QAction* sync;         // off while grabbing
        QListWidget* streams;  // a single stream is shown when grabbing starts
    };

    AcquisitionControl(Widgets widgets, DeviceTable& devices, MessageLog& log, ShellServices services);
    ~AcquisitionControl() override;

    // Follows a newly made camera: its grab state, grab errors, closing and preparation.
    void watch(Marlo::IDevice* device);

    // Start, stop and snap over one camera; a null camera is logged and ignored.
    void start(Marlo::IDevice* camera, bool snap);
    void stop(Marlo::IDevice* camera);
    // The same over every open camera in id order; an exception ends only its camera's turn.
    void startAll();
    void stopAll();
    void snapAll();
    void abortAll();
    // A camera about to grab: a single stream in the list is checked, so it is shown.
    void prepare();
    // The camera's own last error as a warning box (nothing when it has none).
    void showDeviceError(VYX::Camera* camera);

    // Where the frame bursts made from now on find the copies the display delivery stored.
    void setStoredCopies(Marlo::FrameburstCommand::StoredCopies storedCopies);
    // The device's command of `kind` (Marlo::kFrameburstCommand), made anew or looked up;
    // null for a null device or an unknown kind.
    Marlo::ICommand* createCommand(Marlo::IDevice* device, int kind);
    Marlo::ICommand* command(Marlo::IDevice* device, int kind) const;

signals:
    void acquisitionStateChanged(bool snap);
    // The Stop action; the cameras stop once its other handlers have returned.
    void acquisitionStopped();
    // A grab ended because its camera is gone.
    void cameraLost(vyxHandle handle);

private:
    void connectActions();
    void followAbortFeature(Marlo::IDevice* device, bool grabbing);
    // A grab that ended on an error: a lost camera shows as disconnected, and its grab stops.
    void onGrabError(Marlo::IDevice* device, VYX::vyxErr error, const QString& text, bool stopGrabbing);
    void dropCommands(Marlo::IDevice* device);

    Widgets m_widgets;
    DeviceTable& m_devices;
    MessageLog& m_log;
    ShellServices m_services;
    std::map<vyxHandle, std::map<int, std::shared_ptr<Marlo::ICommand>>> m_deviceCommands;
    Marlo::FrameburstCommand::StoredCopies m_storedCopies;
};

}  // namespace brindle::shell
