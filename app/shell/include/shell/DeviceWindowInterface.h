// What the main window offers to the plug-in hosts. A host never talks to the window
// directly: it holds a DeviceWindowMapper bound to its camera, which fills in that
// camera's device id. The order of the operations is fixed; the window is also the
// notice sender, message logger and signal sender it hands out.
#pragma once

#include <cstdint>

#include <QString>
#include <QStringList>
#include <Qt>

class ApplicationInterface;
class MessageLoggerInterface;
class NotificationSenderInterface;
class SignalSenderInterface;
class QDockWidget;
class QMenu;
class QTabWidget;

namespace VYX {
class ModuleInterface;
}

class DeviceWindowInterface {
public:
    virtual ~DeviceWindowInterface() = default;
    // The global page tab widget; a title: its tab of that title, added when missing.
    virtual QTabWidget* getPluginsTabWidget(const QString& title) = 0;
    // The camera's page tab widget; a title: its group tab of that title, added when missing.
    virtual QTabWidget* getDevicePluginsTabWidget(const QString& title, std::uint64_t deviceId) = 0;
    // std::runtime_error when the window has no Extensions menu.
    virtual QMenu* getExtensionsMenu() = 0;
    // Nothing for a null dock or area 0.
    virtual void addDockWidget(QDockWidget* dock, Qt::DockWidgetArea area) = 0;
    // The data-stream identifiers of every open camera, cameras in device id order.
    virtual QStringList getAllDataStreamIds() = 0;
    // 0 system, 1 interface, 2 local device, 3 the camera, 4 a data stream (needs streamId).
    virtual VYX::ModuleInterface* getModule(int module, const QString& streamId, std::uint64_t deviceId) = 0;
    virtual ApplicationInterface* getApplication() = 0;
    virtual NotificationSenderInterface* getNotificationSender() = 0;
    virtual MessageLoggerInterface* getMessageLogger() = 0;
    virtual SignalSenderInterface* getSignalSender() = 0;
    virtual std::uint64_t getDeviceId() = 0;
};
