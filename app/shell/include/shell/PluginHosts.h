// The page plug-ins of the open cameras and the window's side of the plug-in interfaces.
// Each camera gets one PluginHost over a DeviceWindowMapper bound to its device id; the
// pages go into the configuration dock, whose width only the user changes (a page wider
// than the dock scrolls in its own area). At the start a child process checks the plug-in
// files, and a file that fails is left out of every host. The pages' requests (modules,
// stream ids, notices, log lines, file transfers) are answered here.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <Qt>

#include "plugin_api/NotificationMessage.h"
#include "shell/PluginScreening.h"
#include "shell/ShellServices.h"

class ApplicationInterface;
class ConfigData;
class DeviceTable;
class DeviceWindowInterface;
class PluginHost;
class QAction;
class QBoxLayout;
class QDockWidget;
class QMainWindow;
class QMenu;
class QTabWidget;
class QWidget;

namespace VYX {
class ModuleInterface;
}

namespace brindle::shell {

class MessageLog;

class PluginHosts : public QObject {
    Q_OBJECT

public:
    struct Widgets {
        QMainWindow* window;              // docks are added and resized here
        QDockWidget* configurationDock;   // the pages' dock
        QWidget* configurationContents;   // the page tab widgets' parent
        QBoxLayout* configurationLayout;  // where the page tab widgets go
        QMenu* extensionsMenu;
        QDockWidget* messageLogDock;   // shown when a plug-in file is skipped
        QAction* configurationAction;  // off for a camera that takes no pages
        QAction* reload;
    };

    // `face` is the window as the hosts' mappers see it.
    PluginHosts(Widgets widgets, DeviceWindowInterface* face, DeviceTable& devices, MessageLog& log,
                ShellServices services, std::shared_ptr<ConfigData> config);
    ~PluginHosts() override;

    // ---- DeviceWindowInterface's operations ----
    QTabWidget* pluginsTabWidget(const QString& title);
    QTabWidget* devicePluginsTabWidget(const QString& title, std::uint64_t deviceId);
    QMenu* extensionsMenu();
    void addDockWidget(QDockWidget* dock, Qt::DockWidgetArea area);
    QStringList dataStreamIds();
    VYX::ModuleInterface* module(int module, const QString& streamId, std::uint64_t deviceId);
    ApplicationInterface* application();
    // Type 0 critical, 1 warning, 2 information; other types show nothing.
    void sendNotification(const NotificationMessage& message);
    void logMessage(const QString& text);
    // A page's file transfer runs on a worker thread while the window waits serving
    // everything but user input, one at a time; the outcome is a notice.
    void uploadFile(const QString& filePath, const QString& fileType, std::uint64_t deviceId);
    void downloadFile(const QString& filePath, const QString& fileType, std::uint64_t deviceId);

    // ---- hosts ----
    // Builds the host of one camera (nothing when plug-ins are off or it has one).
    void loadPlugins(std::uint64_t deviceId);
    void loadPluginsForAllDevices();
    // Drops every host and every camera's page tab widget.
    void unloadAll();
    void reload();
    // Has `checker` (tallowmere-plugincheck) load the plug-in files off the GUI thread, and
    // reads the file the previous run was loading when it ended: each file named is left out
    // of every host, with a line in the message log. Hosts built meanwhile wait for it.
    void screen(const QString& checker);
    QStringList skippedPlugins();
    // Plug-ins on or off; a single camera whose product takes no pages keeps them off.
    void enableConfigurationWidget(bool enable);
    // After discovery: the pages' switch and dock as the options keep them.
    void applyStoredConfiguration();
    // A camera closed: a configuration widget a camera's product had switched off comes back.
    void unlockConfigurationWidget();
    // Shows every page once so each reads its camera again (after a reset).
    void updateInformation();
    // The widest the program makes the panel: the image beside it keeps the rest of the window.
    static int widestPanel(int windowWidth) { return windowWidth * 3 / 5; }

    const std::map<std::uint64_t, std::unique_ptr<PluginHost>>& hosts() const { return m_pluginHosts; }
    QTabWidget* devicePages(std::uint64_t deviceId) const;

    // The window's end: the check stops first, the hosts go while cameras and pages still exist.
    void stopScreening();
    void dropHosts();

signals:
    // The configuration widget was switched off for a camera that takes no pages, or back on
    // after it closed (the options dialog follows).
    void configurationWidgetAllowed(bool allowed);

private:
    void connectActions();
    void takeScreening();
    // Waits for the check while the window paints (user input waits); a shown busy dialog
    // keeps its text and names, on a line of its own, the file the check is at.
    void waitForScreening();

    Widgets m_widgets;
    DeviceWindowInterface* m_face;
    DeviceTable& m_devices;
    MessageLog& m_log;
    ShellServices m_services;
    std::shared_ptr<ConfigData> m_config;
    // Hosts by device id, and the page area in the configuration dock.
    std::map<std::uint64_t, std::unique_ptr<PluginHost>> m_pluginHosts;
    QFutureWatcher<std::vector<PluginVerdict>> m_screening;
    std::shared_ptr<std::atomic<bool>> m_screeningCancel = std::make_shared<std::atomic<bool>>(false);
    // The file the check is at, told from the check's thread.
    struct CheckedFile {
        std::mutex lock;
        QString name;
    };
    std::shared_ptr<CheckedFile> m_checkedFile = std::make_shared<CheckedFile>();
    QStringList m_skipped;
    std::map<std::uint64_t, QPointer<QTabWidget>> m_devicePluginWidgets;
    QPointer<QTabWidget> m_devicePluginsTabWidget;
    QPointer<QTabWidget> m_pluginsTabWidget;
};

}  // namespace brindle::shell
