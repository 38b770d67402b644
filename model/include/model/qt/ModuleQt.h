// The Qt face of every module wrapper, with a thread per event type that waits for its events.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include <QObject>
#include <QString>

#include "model/Module.h"
#include "model/qt/EventWaitThread.h"
#include "vyx/vyxTypes.h"

class ConfigData;
class FeatureManagerQt;

class ModuleQt : public QObject {
    Q_OBJECT

public:
    ModuleQt(std::uint32_t level, std::shared_ptr<ConfigData> settings, QObject* parent = nullptr);
    ~ModuleQt() override;

    virtual QString typeName() const = 0;
    virtual ModuleQt* parentModule() = 0;
    virtual VYX::ModuleInterface* module() = 0;

    // Starts a wait thread for the event type unless one exists.
    void registerEventCallback(std::int32_t eventType, EventWaitThread::Callback callback, std::uint64_t timeoutMs);
    // Stops and removes the wait thread of the type; no thread, nothing happens.
    void unregisterEventCallback(std::int32_t eventType);
    bool hasEventThread(std::int32_t eventType);

    // The child manager if there is one, else a new parentless one the caller owns.
    FeatureManagerQt* featureManagerQt();

    std::uint32_t level() const { return m_level; }
    const std::shared_ptr<ConfigData>& settings() const { return m_settings; }

signals:
    void onErrorEvent(vyxEventData data);
    void onEvent(vyxEventData data);
    void onOpening();
    void onClosing();

protected:
    // Stops every wait thread. Wrappers whose callbacks reach into the derived part
    // call this first in their destructor, so no callback runs on a half-destroyed
    // object.
    void stopEventThreads();

    const std::uint32_t m_level;
    std::shared_ptr<ConfigData> m_settings;

private:
    std::mutex m_eventMutex;
    std::map<std::int32_t, std::unique_ptr<EventWaitThread>> m_eventThreads;
};
