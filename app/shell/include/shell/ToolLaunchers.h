// The tools the window starts: the calibration wizards (flat-field references, colour
// calibration) and the optical adjustment dialog, opened for the selected camera, and the
// adapter wizard program. A wizard is refused while its camera grabs and runs modally with
// the displays' feed paused; the adjustment dialog takes the live frames while it exists,
// and only the newest dialog's end gives Start and Snap back.
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "model/BaseImageContainer.h"
#include "shell/ShellServices.h"

class AdjustmentFeed;
class CameraQt;
class ConfigData;
class DeviceTable;
class FlatFieldDialog;
class JustageDlg;
class QAction;
class QMenu;
class QWidget;

namespace Marlo {
class IDevice;
}

namespace brindle::shell {

class MessageLog;

class ToolLaunchers : public QObject {
    Q_OBJECT

public:
    struct Actions {
        QAction* darkSignal;     // DSNU reference, type 1
        QAction* photoResponse;  // PRNU reference, type 2
        QAction* colourCalibration;
        QAction* adjustment;
        QAction* start;  // Start and Snap are off while an adjustment dialog is open
        QAction* snap;
        QMenu* tools;          // the adapter wizard's entry goes here,
        QAction* beforeTools;  // before this one
    };
    // What the launchers ask of the displays and the acquisition.
    struct Links {
        // The displays' stream listeners go off while a wizard runs and back on at its end.
        std::function<void()> pauseDisplays;
        std::function<void()> resumeDisplays;
        std::function<QStringList(Marlo::IDevice*)> streamNames;
        // While a receiver is set the live frames go to it and not to the displays.
        std::function<void(std::function<void(const BaseImageContainerPtr&)>)> setFrameReceiver;
        std::function<void()> abortAcquisition;
        // The program folder, where the adapter wizard is.
        std::function<QString()> programFolder;
    };

    // The wizards and the dialog have `window` as parent (the adjustment window finds the
    // stream names there by name).
    ToolLaunchers(QWidget* window, Actions actions, DeviceTable& devices, MessageLog& log, ShellServices services,
                  std::shared_ptr<ConfigData> config, Links links);
    ~ToolLaunchers() override;

    // 1 DSNU, 2 PRNU; any other type opens nothing. A request while a wizard runs brings it
    // to the front instead.
    void createFlatFieldReference(int type);
    void openColourCalibration();
    // Closes an earlier adjustment dialog quietly and opens a new one.
    void openAdjustment();
    // The end of the current adjustment dialog's work (its closing runs the same).
    void endAdjustment();
    // Closes the adjustment dialog, whose end then runs once it is deleted.
    void closeAdjustment();
    // The displays changed: a display was created (the dialog is made anew) or a display tab
    // closed (the dialog leaves its live view).
    void displayCreated();
    void displayTabClosed();
    // The window's end: the dialog goes now and quietly.
    void dropForExit();

    // Whether the registry store says the real-time kit is installed.
    static bool isRealTimeKitInstalled();
    // The Tools entry of the adapter wizard, when the real-time kit is installed.
    void addAdapterWizardEntry();
    // Runs the adapter wizard and waits for its end (the adapter list must be complete before
    // discovery goes on); a missing or unstartable program is a line in the log.
    void runAdapterWizard();

    JustageDlg* adjustmentDialog() const;
    FlatFieldDialog* flatFieldDialog() const;

private:
    void connectActions();
    // The camera a tool works on; `chosen` is false when the operator cancelled the choice.
    CameraQt* selectedCamera(bool& chosen);
    // Shows the refusal and returns true while `camera` acquires.
    bool refuseWhileStreaming(CameraQt* camera);
    // The end of adjustment for `dialog` (closing or destruction); a newer dialog is left alone.
    void endAdjustment(JustageDlg* dialog);

    QWidget* m_window;
    Actions m_actions;
    DeviceTable& m_devices;
    MessageLog& m_log;
    ShellServices m_services;
    std::shared_ptr<ConfigData> m_config;
    Links m_links;
    QPointer<FlatFieldDialog> m_flatFieldDialog;
    QPointer<JustageDlg> m_justageWindow;
    std::shared_ptr<AdjustmentFeed> m_feed;
    QAction* m_iveltonAction = nullptr;
};

}  // namespace brindle::shell
