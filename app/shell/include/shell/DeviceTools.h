// Tools of the main window that work on the open cameras: maintenance mode (the camera's
// register 0xA3E4, enabled with a hexadecimal password), the filter-driver switch per camera,
// the cameras' own error lines after a discovery error, the register editor (one at a
// time), the device description loaded from disk or saved from the camera, and the options
// dialog with one page per open camera.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>

#include "shell/ShellServices.h"
#include "vyx/vyxTypes.h"

class ConfigData;
class DeviceTable;
class Options;
class PasswordDialog;
class QAction;
class QCheckBox;
class QDockWidget;
class QTabWidget;
class QWidget;
class RegisterGigE;

namespace Marlo {
class IDevice;
}

namespace brindle::shell {

class MessageLog;

class DeviceTools : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QWidget* window;  // parent of the dialogs and boxes
        QAction* maintenance;
        QAction* registerEditor;
        QAction* loadDescription;
        QAction* saveDescription;
        QAction* options;
        QWidget* filterDrivers;          // holds one check box per camera
        QDockWidget* configurationDock;  // the pages' dock the options show or hide
    };
    // What the tools ask of the feature panel and the plug-in hosts.
    struct Links {
        std::function<QTabWidget*(Marlo::IDevice*)> cameraTab;
        std::function<void(bool)> enableConfigurationWidget;
        std::function<void()> loadPages;
        std::function<void()> unloadPages;
    };

    DeviceTools(Widgets widgets, DeviceTable& devices, MessageLog& log, ShellServices services,
                std::shared_ptr<ConfigData> config, Links links);
    ~DeviceTools() override;

    // ---- maintenance mode ----
    // The entry's text follows the camera's register (Enable with no camera open).
    void initMaintenanceEntry(Marlo::IDevice* device, bool deviceOpened);
    void toggleMaintenanceMode(Marlo::IDevice* camera);
    PasswordDialog* passwordDialog() const { return m_passwordDialog.get(); }

    // ---- filter driver ----
    // The camera's box "filterCheckBox-<serial>", shown only on the Zuzaro producer.
    void addFilterDriverBox(Marlo::IDevice* camera, std::uint32_t numStreams, const vyxDataStreamInfo& info);
    void setupFilterDriver(Marlo::IDevice* camera, std::uint32_t numStreams, vyxDataStreamInfo info, QCheckBox* box);
    QCheckBox* filterDriverBox(Marlo::IDevice* device);
    Marlo::IDevice* filterDriverCamera(QCheckBox* box);
    // A grabbing camera's box is greyed.
    void followGrabState(Marlo::IDevice* device, bool grabbing);
    void removeFilterDriverBoxes();

    // The discovery dialog's error report: the cameras' own error texts, then one line.
    void showDeviceError(VYX::vyxErr error, const QString& title);

    // ---- register editor ----
    void openRegisterEditor();
    void registerEditorClosed();
    RegisterGigE* registerEditor() const;

    // ---- device description ----
    void loadDescription();
    void saveDescription();
    // Cuts whatever precedes the first ZIP header off the file; empty on success, else
    // the reason. The file is replaced whole, so a failure leaves it as it was.
    static std::string extractZipPayload(const std::string& path);

    // ---- options ----
    void openOptions();
    void showConfigurationWidget(bool enable);
    void setOptionsConfigurationEnabled(bool enable);
    Options* optionsDialog() const;

    // A closing camera's checked filter box, its options page and the register editor go.
    void cameraClosing(Marlo::IDevice* camera);
    // The window's end: dialogs that refer to cameras go before the cameras.
    void dropForExit();

private:
    void connectActions();
    void switchFilterDriver(QCheckBox* box, int checked);
    void onOptionChanged(int type, bool enable);

    Widgets m_widgets;
    DeviceTable& m_devices;
    MessageLog& m_log;
    ShellServices m_services;
    std::shared_ptr<ConfigData> m_config;
    Links m_links;
    std::shared_ptr<PasswordDialog> m_passwordDialog;
    QPointer<RegisterGigE> m_registerEditor;
    int m_registerEditorOpen = 0;
    QPointer<Options> m_optionsDialog;
};

}  // namespace brindle::shell
