/*
 * Presents the device window to its users as if it belonged to one camera, by passing each call on
 * to the window. Calls that name a device go out with the id given at construction instead of the
 * caller's, so a holder of this object stays tied to its own camera.
 */
#include "shell/DeviceWindowMapper.h"

DeviceWindowMapper::DeviceWindowMapper(DeviceWindowInterface* window, std::uint64_t deviceId)
    : m_window(window), m_deviceId(deviceId) {}

QTabWidget* DeviceWindowMapper::getPluginsTabWidget(const QString& title) {
    return window()->getPluginsTabWidget(title);
}

// The caller's id is deliberately unnamed and unused: asking with id 7 on a mapper made for 3
// still yields the tabs of 3.
QTabWidget* DeviceWindowMapper::getDevicePluginsTabWidget(const QString& title, std::uint64_t /*deviceId*/) {
    return window()->getDevicePluginsTabWidget(title, m_deviceId);
}

QMenu* DeviceWindowMapper::getExtensionsMenu() { return window()->getExtensionsMenu(); }

void DeviceWindowMapper::addDockWidget(QDockWidget* dock, Qt::DockWidgetArea area) {
    window()->addDockWidget(dock, area);
}

QStringList DeviceWindowMapper::getAllDataStreamIds() { return window()->getAllDataStreamIds(); }

// Module and stream are passed on as given; only the device id is replaced by the stored one.
VYX::ModuleInterface* DeviceWindowMapper::getModule(int module, const QString& streamId, std::uint64_t /*deviceId*/) {
    return window()->getModule(module, streamId, m_deviceId);
}

ApplicationInterface* DeviceWindowMapper::getApplication() { return window()->getApplication(); }

NotificationSenderInterface* DeviceWindowMapper::getNotificationSender() { return window()->getNotificationSender(); }

MessageLoggerInterface* DeviceWindowMapper::getMessageLogger() { return window()->getMessageLogger(); }

SignalSenderInterface* DeviceWindowMapper::getSignalSender() { return window()->getSignalSender(); }
