// The Qt face of every module wrapper and the threads that wait for its events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <QObject>
#include <QString>

#include "model/Module.h"
#include "vyx/vyxTypes.h"

class ConfigData;
class FeatureManagerQt;

// Waits in vyxWaitForEvent on its own thread and hands every result to a callback.
class EventWaitThread {
public:
    // Receives each wait result with the event's data (null on most failures);
    // returns whether to go on waiting.
    using Callback = std::function<bool(VYX::vyxErr, void* data)>;

    // Registers the event; starts the thread only when that succeeded. An empty
    // callback is refused with std::invalid_argument.
    EventWaitThread(vyxHandle registrationHandle, std::int32_t eventType, Callback callback,
                    std::uint64_t timeoutMs, vyxModuleLevel level, vyxHandle ownerHandle);
    // Kill, join, unregister.
    ~EventWaitThread();
    EventWaitThread(const EventWaitThread&) = delete;
    EventWaitThread& operator=(const EventWaitThread&) = delete;

    // The stop sequence; the event is unregistered afterwards. Safe to call twice.
    void stop();

    bool isRegistered() const { return m_eventHandle.load() != 0; }
    std::uint64_t eventCount() const { return m_eventCount.load(); }
    vyxHandle ownerHandle() const { return m_ownerHandle; }
    std::int32_t eventType() const { return m_eventType; }

private:
    void loop();

    std::atomic<vyxHandle> m_eventHandle{0};
    std::atomic<bool> m_running{false};
    std::thread m_thread;
    Callback m_callback;
    std::uint64_t m_timeoutMs;
    std::atomic<std::uint64_t> m_eventCount{0};
    vyxHandle m_ownerHandle;
    std::int32_t m_eventType;
    // Lets the stop sequence see the loop end without blocking in join.
    std::mutex m_finishMutex;
    std::condition_variable m_finishCondition;
    bool m_finished = false;
};

class ModuleQt : public QObject {
    Q_OBJECT

public:
    ModuleQt(std::uint32_t level, std::shared_ptr<ConfigData> settings, QObject* parent = nullptr);
    ~ModuleQt() override;

    virtual QString typeName() const = 0;
    virtual ModuleQt* parentModule() = 0;
    virtual VYX::ModuleInterface* module() = 0;

    // Starts a wait thread for the event type unless one exists.
    void registerEventCallback(std::int32_t eventType, EventWaitThread::Callback callback,
                               std::uint64_t timeoutMs);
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
