// The module base of the object model: its event listeners, called outside its lock, and the
// data attached to its event types.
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

#include "model/EventRecord.h"
#include "model/Exceptions.h"
#include "model/IEventListener.h"
#include "model/ModuleInterface.h"
#include "vyx/vyxTypes.h"

namespace VYX {

class FeatureManagerInterface;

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

}  // namespace VYX
