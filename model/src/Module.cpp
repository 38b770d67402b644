/*
 * Holds the handle, listeners and latest event data of one module, together with its feature
 * manager. storeEventData fills the record of an event type, and fireEvent calls the listeners of
 * a type with m_mutex released. Running calls are noted in m_calls, which lets unregisterEvent
 * wait on m_callEnded until a listener is no longer in use. m_mutex guards the listeners, the
 * record map and m_calls; each record has its own mutex for its contents.
 */
#include "model/Module.h"

#include <cstdio>
#include <vector>

#include "model/FeatureManager.h"
#include "model/FeatureManagerInterface.h"

namespace VYX {
namespace {

std::mutex g_factoryMutex;
FeatureManagerFactory g_factory;

std::shared_ptr<FeatureManagerInterface> makeFeatureManager() {
    {
        std::lock_guard lock(g_factoryMutex);
        // The factory runs with this non-recursive mutex held, so it must not construct a Module
        // or set another factory.
        if (g_factory) return g_factory();
    }
    return std::make_shared<FeatureManager>();
}

}  // namespace

// Affects only modules constructed afterwards. An empty function brings back the default
// FeatureManager.
void setFeatureManagerFactory(FeatureManagerFactory factory) {
    std::lock_guard lock(g_factoryMutex);
    g_factory = std::move(factory);
}

Module::Module(vyxModuleLevel level, std::string name)
    : m_level(level), m_name(std::move(name)), m_featureManager(makeFeatureManager()) {}

Module::~Module() {
    std::lock_guard lock(m_mutex);
    if (!m_listeners.empty()) {
        std::printf("Module: There are registered listeners remaining on destruction (module type: %u)\n", m_level);
        std::fflush(stdout);
    }
    // Taking and releasing each record's mutex waits for a thread still working with its contents
    // before the record is freed.
    for (auto& [type, record] : m_eventData) {
        { std::lock_guard recordLock(record->mutex); }
        record.reset();
    }
}

void Module::registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener, CallbackUserData* userData) {
    std::lock_guard lock(m_mutex);
    if (type == VYX_EVT_NEWIMAGEDATA && m_level != VYX_STREAM_MODULE) {
        throw InvalidParameterException("VYX_EVT_NEWIMAGEDATA event can only be registered on Data Stream module!");
    }
    // The record is created at registration, so getEventData finds one, still without payload,
    // before the first event is stored.
    auto& record = m_eventData[type];
    if (!record) {
        record = std::make_unique<EventRecord>();
        record->eventType = type;
    }
    auto found = m_listeners.find(type);
    // The same listener may register for several types, but only once for each type.
    if (found != m_listeners.end() && found->second.count(listener) != 0) {
        throw InvalidParameterException("Event type already registered!");
    }
    m_listeners[type].emplace(listener, Entry{listener, userData});
}

void Module::unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) {
    std::unique_lock lock(m_mutex);
    auto found = m_listeners.find(type);
    if (found == m_listeners.end()) return;
    found->second.erase(listener);
    if (found->second.empty()) m_listeners.erase(found);
    // Its owner may go as soon as this returns: a call already running elsewhere ends
    // first. A listener that unregisters itself from its own call does not wait for it.
    const auto self = std::this_thread::get_id();
    // The wait gives up m_mutex while it sleeps, which lets fireEvent remove its finished call.
    // The caller must not hold a lock that the listener needs, or neither side can go on.
    m_callEnded.wait(lock, [&] {
        for (const Call& call : m_calls)
            if (call.type == type && call.listener == listener.get() && call.thread != self) return false;
        return true;
    });
}

// Takes no lock itself; fireEvent calls it with m_mutex held.
bool Module::isRegistered(std::int32_t type, const std::shared_ptr<IEventListener>& listener) const {
    const auto found = m_listeners.find(type);
    return found != m_listeners.end() && found->second.count(listener) != 0;
}

// Hands out a pointer to a record the module owns; it lasts until the module is destroyed.
// storeEventData rewrites the contents under the record's mutex, so a reader must hold that mutex
// too.
void Module::getEventData(vyxEventType type, EventRecord** dataOut) {
    if (dataOut == nullptr || (m_level != VYX_STREAM_MODULE && type == VYX_EVT_NEWIMAGEDATA)) {
        throw InvalidParameterException(
            "Invalid parameter: !dataOut || (m_level != VYX_STREAM_MODULE && type == "
            "VYX_EVT_NEWIMAGEDATA)");
    }
    std::lock_guard lock(m_mutex);
    auto found = m_eventData.find(type);
    if (found == m_eventData.end()) {
        throw NotFoundException("No event data for requested type available!");
    }
    *dataOut = found->second.get();
}

void Module::setHandle(vyxHandle handle) {
    // Stored before the manager is told, so the new handle is already visible while the features
    // are read.
    m_handle.store(handle);
    m_featureManager->onModuleHandle(handle, m_level);
}

void Module::fireEvent(vyxEventType type, ModuleInterface* source) {
    // Listeners are called from a copy, so a callback can register or unregister without
    // invalidating this loop. The copied shared pointers also keep each listener alive during its
    // call.
    std::vector<Entry> copy;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_listeners.find(type);
        if (found == m_listeners.end()) return;
        copy.reserve(found->second.size());
        for (const auto& [key, entry] : found->second) copy.push_back(entry);
    }
    const auto self = std::this_thread::get_id();
    for (const Entry& entry : copy) {
        {
            std::lock_guard lock(m_mutex);
            // The test and the entry in m_calls share one lock. An unregistration therefore either
            // comes first and prevents the call, or comes later and sees the call it has to wait
            // for.
            if (!isRegistered(type, entry.listener)) continue;
            m_calls.push_back(Call{type, entry.listener.get(), self});
        }
        // The destructor removes the note even when the listener throws; a leftover one would
        // block unregisterEvent forever.
        struct Ended {
            Module& module;
            const Call call;
            ~Ended() {
                {
                    std::lock_guard lock(module.m_mutex);
                    for (auto it = module.m_calls.begin(); it != module.m_calls.end(); ++it) {
                        if (it->type == call.type && it->listener == call.listener && it->thread == call.thread) {
                            // Removes one match only: a listener that fires the same event again
                            // from its own call has several equal entries, one for each level.
                            module.m_calls.erase(it);
                            break;
                        }
                    }
                }
                module.m_callEnded.notify_all();
            }
        } ended{*this, Call{type, entry.listener.get(), self}};
        try {
            entry.listener->onEvent(type, source, entry.userData);
        } catch (const std::exception&) {
            // A failing listener must not starve the ones after it.
        }
    }
}

void Module::storeEventData(vyxEventType type, std::uint64_t tag, const void* data, std::size_t size) {
    // A null pointer with size 0 is accepted and stores an empty payload.
    if (data == nullptr && size != 0) throw InvalidParameterException("Event data without a payload!");
    // payloadSize has 32 bits: 4294967295 bytes still fit, one more would wrap to 0.
    if (size > UINT32_MAX) throw InvalidParameterException("Event data larger than 4 GiB!");
    std::lock_guard lock(m_mutex);
    auto& record = m_eventData[type];
    if (!record) {
        record = std::make_unique<EventRecord>();
        record->eventType = type;
    }
    // The lock order is m_mutex first, then the record. Code holding a record's mutex must not
    // call a method here that takes m_mutex, or the two threads can deadlock.
    std::lock_guard recordLock(record->mutex);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    record->storage.assign(bytes, bytes + size);
    record->tag = tag;
    // Set again on every store, because assign may have moved the storage to a new address.
    record->payload = record->storage.data();
    record->payloadSize = static_cast<std::uint32_t>(size);
}

bool Module::hasListeners(vyxEventType type) {
    std::lock_guard lock(m_mutex);
    // Counting the type is enough because unregisterEvent removes a type along with its last
    // listener.
    return m_listeners.count(type) != 0;
}

}  // namespace VYX
