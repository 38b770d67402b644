// One camera's plug-in host: the only object of the application a page plug-in sees.
// It forwards every request to a DeviceWindowInterface bound to its camera, keeps the
// extensions it loaded and the image receivers the plug-ins registered.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QStringList>

#include "shell/PlugInHostPriv.h"

class CallbackMapper;
class DeviceWindowInterface;
class ViewerExtensionInterface;

class PluginHost : public PlugInHostPriv {
public:
    // The kinds of receiver in the receiver table: raw frames and display pictures.
    static constexpr int kRawImageEvent = 0;
    static constexpr int kDisplayImageEvent = 24657;

    // Throws VYX::InvalidParameterException for a null window.
    explicit PluginHost(std::shared_ptr<DeviceWindowInterface> window);
    // Unloads every extension in load order; receivers are never called again.
    ~PluginHost() override;
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    int version() override;
    void Log(PlugInHostLogLevel level, const QString& text) override;
    void sendNotification(const NotificationMessage& message) override;
    void logMessage(PlugInHostLogLevel level, const QString& text) override;
    void generateReference(int type) override;
    void uploadFile(QString filePath, QString fileType) override;
    void downloadFile(QString filePath, QString fileType) override;
    QList<std::shared_ptr<VYX::Feature>> getModuleFeatures(int module) override;
    QStringList getDataStreamNames() override;
    QTabWidget* getWidget(const QString& title) override;
    bool addDockWidget(QDockWidget* dock) override;
    QMap<QString, QVariant> getSettings() override;
    void registerRawImageReceiver(StreamingInterface* receiver, bool noLock) override;
    void unregisterRawImageReceiver(StreamingInterface* receiver) override;
    void registerDisplayImageReceiver(StreamingInterface* receiver, bool noLock) override;
    void unregisterDisplayImageReceiver(StreamingInterface* receiver) override;
    QMenu* getExtensionsMenu() override;
    void LoadAllPlugins(const QStringList& blackList) override;

    void RegisterReceivedCallbackForType(StreamingInterface* receiver, bool noLock, int eventType);
    void UnregisterReceivedCallbackForType(StreamingInterface* receiver, int eventType);

    const std::vector<ViewerExtensionInterface*>& extensions() const { return m_extensions; }
    // The mapper of a registered receiver, or null.
    std::shared_ptr<CallbackMapper> mapperOf(StreamingInterface* receiver, int eventType) const;

private:
    void unloadAllPlugins();
    // Every mapper leaves the streams and stops calling its receiver.
    void detachAllReceivers();

    std::shared_ptr<DeviceWindowInterface> m_window;
    std::vector<ViewerExtensionInterface*> m_extensions;
    mutable std::mutex m_mutex;
    std::map<int, std::map<StreamingInterface*, std::shared_ptr<CallbackMapper>>> m_receivers;
};
