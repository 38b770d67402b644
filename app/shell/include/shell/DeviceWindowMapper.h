// The main window as one camera's plug-in host sees it: every device-dependent call
// addresses the bound camera, every other call goes to the window as it is.
#pragma once

#include <cstdint>

#include "shell/DeviceWindowInterface.h"

class DeviceWindowMapper : public DeviceWindowInterface {
public:
    DeviceWindowMapper(DeviceWindowInterface* window, std::uint64_t deviceId);
    DeviceWindowMapper(const DeviceWindowMapper&) = delete;
    DeviceWindowMapper& operator=(const DeviceWindowMapper&) = delete;

    QTabWidget* getPluginsTabWidget(const QString& title) override;
    QTabWidget* getDevicePluginsTabWidget(const QString& title, std::uint64_t deviceId) override;
    QMenu* getExtensionsMenu() override;
    void addDockWidget(QDockWidget* dock, Qt::DockWidgetArea area) override;
    QStringList getAllDataStreamIds() override;
    VYX::ModuleInterface* getModule(int module, const QString& streamId, std::uint64_t deviceId) override;
    ApplicationInterface* getApplication() override;
    NotificationSenderInterface* getNotificationSender() override;
    MessageLoggerInterface* getMessageLogger() override;
    SignalSenderInterface* getSignalSender() override;
    std::uint64_t getDeviceId() override { return m_deviceId; }

private:
    DeviceWindowInterface* window() const { return m_window; }

    DeviceWindowInterface* m_window;
    std::uint64_t m_deviceId;
};
