// Modules of the object model and their event listeners.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/Exceptions.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class FeatureManagerInterface;
class ModuleInterface;

// Opaque to the model: handed back to the listener unchanged.
struct CallbackUserData;

// Data a module class attaches to an event type. Created empty at the first
// registration of the type, freed with the module.
struct EventRecord {
    std::int32_t eventType = 0;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    void* payload = nullptr;
    std::uint32_t payloadSize = 0;
    std::int32_t value3 = 0;
    std::mutex mutex;
    // Filled by Module::storeEventData: a tag naming the payload, and the payload's
    // own copy (payload and payloadSize point at it).
    std::uint64_t tag = 0;
    std::vector<std::uint8_t> storage;
};

class IEventListener {
public:
    virtual ~IEventListener() = default;
    virtual void onEvent(vyxEventType type, ModuleInterface* module, CallbackUserData* userData) = 0;
};

class ModuleInterface {
public:
    virtual ~ModuleInterface() = default;
    virtual void registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                               CallbackUserData* userData) = 0;
    virtual void unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) = 0;
    virtual void getEventData(vyxEventType type, EventRecord** dataOut) = 0;
    virtual vyxModuleLevel getLevel() = 0;
    virtual std::string getName() = 0;
    virtual std::shared_ptr<FeatureManagerInterface> getFeatureManager() = 0;
    virtual vyxHandle nativeHandle() = 0;
};

// Makes the feature manager of every new module. The default makes a
// VYX::FeatureManager that reads the module's features through the library; a
// build with its own manager (the real-time back end) installs its factory once at
// start-up, before any module exists.
using FeatureManagerFactory = std::function<std::shared_ptr<FeatureManagerInterface>()>;
void setFeatureManagerFactory(FeatureManagerFactory factory);

class Module : public ModuleInterface {
public:
    Module(vyxModuleLevel level, std::string name);
    ~Module() override;
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                       CallbackUserData* userData) override;
    void unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) override;
    void getEventData(vyxEventType type, EventRecord** dataOut) override;
    vyxModuleLevel getLevel() override { return m_level; }
    std::string getName() override { return m_name; }
    std::shared_ptr<FeatureManagerInterface> getFeatureManager() override { return m_featureManager; }
    vyxHandle nativeHandle() override { return m_handle.load(); }

    // Stores the handle and lets the feature manager follow it (a rebuild of the
    // feature list and tree for the library's manager).
    void setHandle(vyxHandle handle);
    // Calls the listeners of `type` outside the lock; `source` is what they receive.
    // A listener unregistered meanwhile is not called any more, and its unregistering
    // waits for a call of it still running on another thread.
    void fireEvent(vyxEventType type, ModuleInterface* source);
    bool hasListeners(vyxEventType type);
    // Replaces the data attached to `type` by a copy of `size` bytes (creating the
    // record on first use). For module classes that have data to go with an event.
    void storeEventData(vyxEventType type, std::uint64_t tag, const void* data, std::size_t size);

private:
    struct Entry {
        std::shared_ptr<IEventListener> listener;
        CallbackUserData* userData;
    };
    using ListenerMap = std::map<std::shared_ptr<IEventListener>, Entry>;
    struct Call {
        std::int32_t type;
        IEventListener* listener;
        std::thread::id thread;
    };
    bool isRegistered(std::int32_t type, const std::shared_ptr<IEventListener>& listener) const;

    const vyxModuleLevel m_level;
    std::mutex m_mutex;
    std::map<std::int32_t, ListenerMap> m_listeners;
    std::vector<Call> m_calls;  // listener calls running now
    std::condition_variable m_callEnded;
    std::map<std::int32_t, std::unique_ptr<EventRecord>> m_eventData;
    const std::string m_name;
    std::atomic<vyxHandle> m_handle{0};
    std::shared_ptr<FeatureManagerInterface> m_featureManager;
};

class EventListenerWrapper : public IEventListener,
                             public std::enable_shared_from_this<IEventListener> {
public:
    using Callback = std::function<void(vyxEventType, ModuleInterface*, CallbackUserData*)>;

    EventListenerWrapper(ModuleInterface* module, vyxEventType type, Callback callback);

    void onEvent(vyxEventType type, ModuleInterface* module, CallbackUserData* userData) override;
    void registerListener();
    void unregisterListener();
    bool isRegistered() const { return m_registered; }

private:
    Callback m_callback;
    ModuleInterface* m_module;
    vyxEventType m_eventType;
    bool m_registered = false;
};

}  // namespace VYX
