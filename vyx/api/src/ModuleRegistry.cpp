/*
 * Maps numeric handles to shared GenTL modules and keeps, for a handle, lists of related handles
 * by kind. The add methods fill m_modules and m_children, plus an index for buffers; lookups cast
 * the stored module to the requested type, and remove and clear take entries out. One recursive
 * mutex guards these tables, so methods can call each other while holding it. The free functions
 * at the end climb from a module to its parents and close devices and interfaces, removing a
 * handle only after the producer has accepted the close.
 */
#include "ModuleRegistry.h"

#include <algorithm>
#include <atomic>
#include <string_view>

#include <gentl/gentl.h>

#include "ApiFrame.h"
#include "Heartbeat.h"
#include "Logger.h"
#include "OpenClose.h"

namespace VYX {
namespace {

// The first handle is 1, which leaves 0 free to mean no handle. clear does not reset the counter,
// so a stale handle does not come to name a newer module.
std::atomic<vyxHandle> g_handleCounter{0};

// Modules dropped by remove/clear are destroyed here, after the registry lock
// is released: their destructors close them at the producer.
using Graveyard = std::vector<ModulePtr>;

}  // namespace

ModuleRegistry& ModuleRegistry::getInstance() {
    static ModuleRegistry* registry = new ModuleRegistry();  // lives until unload
    return *registry;
}

vyxHandle ModuleRegistry::newHandle() noexcept { return g_handleCounter.fetch_add(1) + 1; }

// The caller holds m_lock. The handle is listed under itself in its own kind; hasOwnHandle and
// listKind rely on this self-entry to find modules that have no registered parent.
void ModuleRegistry::registerLocked(vyxHandle handle, const ModulePtr& module, RegistryKind kind) {
    m_modules[handle] = module;
    m_children[handle][kind].push_back(handle);
    if (kind != BufferKind) return;
    if (auto buffer = std::dynamic_pointer_cast<GenTLCpp::Buffer>(module))
        m_buffersByProducerHandle[buffer->producerHandle()].push_back(handle);  // handles only grow
}

// The caller holds m_lock, and the iterator is invalid afterwards. The buffer index is cleaned
// first, while the module and its handle can still be read. Moving the pointer into dropped keeps
// the module alive past the erase, so its destructor does not run under the lock.
void ModuleRegistry::eraseModuleLocked(std::map<vyxHandle, ModulePtr>::iterator module,
                                       std::vector<ModulePtr>& dropped) {
    if (auto buffer = std::dynamic_pointer_cast<GenTLCpp::Buffer>(module->second)) {
        auto listed = m_buffersByProducerHandle.find(buffer->producerHandle());
        if (listed != m_buffersByProducerHandle.end()) {
            auto& handles = listed->second;
            handles.erase(std::remove(handles.begin(), handles.end(), module->first), handles.end());
            if (handles.empty()) m_buffersByProducerHandle.erase(listed);
        }
    }
    dropped.push_back(std::move(module->second));
    m_modules.erase(module);
}

// Compares object identity, not handles, and looks through the lists of all entries. A module
// listed as a companion counts too: an interface stored along with a device by addDevice is
// registered here, and addInterface then refuses it.
bool ModuleRegistry::isRegistered(const ModulePtr& module, RegistryKind kind) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& [handle, lists] : m_children) {
        auto list = lists.find(kind);
        if (list == lists.end()) continue;
        for (vyxHandle listed : list->second) {
            auto found = m_modules.find(listed);
            if (found != m_modules.end() && found->second == module) return true;
        }
    }
    return false;
}

// Stricter than isRegistered: the handle must appear in its own list, so a companion listed only
// under another handle does not count.
bool ModuleRegistry::hasOwnHandle(const ModulePtr& module, RegistryKind kind) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& [handle, lists] : m_children) {
        auto list = lists.find(kind);
        if (list == lists.end()) continue;
        if (std::find(list->second.begin(), list->second.end(), handle) == list->second.end()) {
            continue;
        }
        auto found = m_modules.find(handle);
        if (found != m_modules.end() && found->second == module) return true;
    }
    return false;
}

vyxErr ModuleRegistry::add(const ModulePtr& module, RegistryKind kind, vyxHandle* handle) {
    if (!module || handle == nullptr) return InvalidParameter;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Locks the same mutex again, which works because it is recursive. Check and insertion share
    // one lock, so two threads cannot both register the module. A duplicate leaves the caller's
    // handle unchanged.
    if (isRegistered(module, kind)) return InvalidParameter;
    vyxHandle h = newHandle();
    *handle = h;
    registerLocked(h, module, kind);
    return Success;
}

vyxErr ModuleRegistry::addInterface(const TransportLayerPtr& transportLayer, const InterfacePtr& interface,
                                    vyxHandle* handle) {
    if (!transportLayer || !interface || handle == nullptr) return InvalidParameter;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (isRegistered(interface, InterfaceKind)) return InvalidParameter;
    vyxHandle h = newHandle();
    *handle = h;
    registerLocked(h, interface, InterfaceKind);
    // The transport layer gets a fresh handle for each interface, listed only under that interface
    // and without an entry of its own in m_children. One transport layer object can therefore be
    // stored under several handles.
    vyxHandle t = newHandle();
    m_children[h][TransportLayerKind].push_back(t);
    m_modules[t] = transportLayer;
    return Success;
}

// Starting from a counter of 0, the device gets 1, its transport layer 2 and its interface 3.
// Entry 1 lists all three by kind, so remove(1) drops them together. Only the device is checked
// for duplicates, because its companions may already be stored for other devices.
vyxErr ModuleRegistry::addDevice(const TransportLayerPtr& transportLayer, const InterfacePtr& interface,
                                 const DevicePtr& device, vyxHandle* handle) {
    if (!transportLayer || !interface || !device || handle == nullptr) return InvalidParameter;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (isRegistered(device, DeviceKind)) return InvalidParameter;
    vyxHandle d = newHandle();
    *handle = d;
    registerLocked(d, device, DeviceKind);
    vyxHandle t = newHandle();
    m_children[d][TransportLayerKind].push_back(t);
    m_modules[t] = transportLayer;
    vyxHandle i = newHandle();
    m_children[d][InterfaceKind].push_back(i);
    m_modules[i] = interface;
    return Success;
}

// With the counter at 5, number 6 is skipped and the child gets 7. The parent handle is not
// checked; an unknown one simply gains an entry in m_children.
vyxErr ModuleRegistry::addChild(vyxHandle parent, const ModulePtr& module, RegistryKind kind, vyxHandle* handle) {
    if (!module || handle == nullptr) return InvalidParameter;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (isRegistered(module, kind)) return InvalidParameter;
    (void)newHandle();  // one number is drawn and left unused
    vyxHandle h = newHandle();
    *handle = h;
    registerLocked(h, module, kind);
    // The child is now listed twice, under itself and under its parent. The second listing is what
    // getChildHandles returns for the parent and what makes remove on the parent drop the child.
    m_children[parent][kind].push_back(h);
    return Success;
}

vyxErr ModuleRegistry::getModule(vyxHandle handle, ModulePtr& out) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto found = m_modules.find(handle);
    if (found == m_modules.end() || !found->second) return NotFound;
    // The caller gets a shared pointer, so the object outlives a removal of its handle by another
    // thread.
    out = found->second;
    return Success;
}

// A handle of another module type gives NotFound, just like an unknown handle, and out is left as
// it was.
template <typename T>
vyxErr ModuleRegistry::getTyped(vyxHandle handle, std::shared_ptr<T>& out) {
    ModulePtr module;
    if (getModule(handle, module) != Success) return NotFound;
    auto typed = std::dynamic_pointer_cast<T>(module);
    if (!typed) return NotFound;
    out = std::move(typed);
    return Success;
}

vyxErr ModuleRegistry::getTransportLayer(vyxHandle handle, TransportLayerPtr& out) { return getTyped(handle, out); }
vyxErr ModuleRegistry::getInterface(vyxHandle handle, InterfacePtr& out) { return getTyped(handle, out); }
vyxErr ModuleRegistry::getDevice(vyxHandle handle, DevicePtr& out) { return getTyped(handle, out); }
vyxErr ModuleRegistry::getDataStream(vyxHandle handle, DataStreamPtr& out) { return getTyped(handle, out); }
vyxErr ModuleRegistry::getBuffer(vyxHandle handle, BufferPtr& out) { return getTyped(handle, out); }
vyxErr ModuleRegistry::getEvent(vyxHandle handle, EventPtr& out) { return getTyped(handle, out); }

// Appends to out without clearing it. Asking for the handle's own kind includes the handle itself,
// because of the self-entry made at registration.
vyxErr ModuleRegistry::getChildHandles(vyxHandle handle, RegistryKind kind, std::vector<vyxHandle>& out) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto entry = m_children.find(handle);
    if (entry == m_children.end() || entry->second.empty()) return NotFound;
    auto list = entry->second.find(kind);
    if (list == entry->second.end()) return NotFound;
    out.insert(out.end(), list->second.begin(), list->second.end());
    return Success;
}

template <typename T>
vyxErr ModuleRegistry::getChildrenTyped(vyxHandle handle, RegistryKind kind, std::vector<std::shared_ptr<T>>& out) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<vyxHandle> handles;
    if (getChildHandles(handle, kind, handles) != Success) return NotFound;
    for (vyxHandle child : handles) {
        auto module = m_modules.find(child);
        if (module == m_modules.end()) continue;  // left behind by a one-level removal
        // A module of another type is appended as a null pointer, whereas listKind leaves such
        // modules out.
        out.push_back(std::dynamic_pointer_cast<T>(module->second));
    }
    return Success;
}

vyxErr ModuleRegistry::getChildDataStreams(vyxHandle handle, std::vector<DataStreamPtr>& out) {
    return getChildrenTyped(handle, DataStreamKind, out);
}
vyxErr ModuleRegistry::getChildBuffers(vyxHandle handle, std::vector<BufferPtr>& out) {
    return getChildrenTyped(handle, BufferKind, out);
}
vyxErr ModuleRegistry::getChildTransportLayers(vyxHandle handle, std::vector<TransportLayerPtr>& out) {
    return getChildrenTyped(handle, TransportLayerKind, out);
}

// Appends a module once for each list that names it, so out can hold repeats: one added with
// addChild is found under itself and under its parent. Companion interfaces of devices are found
// as well, even if they were not added on their own.
template <typename T>
void ModuleRegistry::listKind(RegistryKind kind, std::vector<std::shared_ptr<T>>& out) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const auto& [handle, lists] : m_children) {
        auto list = lists.find(kind);
        if (list == lists.end()) continue;
        for (vyxHandle listed : list->second) {
            auto module = m_modules.find(listed);
            if (module == m_modules.end()) continue;
            if (auto typed = std::dynamic_pointer_cast<T>(module->second)) out.push_back(typed);
        }
    }
}

vyxErr ModuleRegistry::getOpenDevices(std::vector<DevicePtr>& out) {
    listKind(DeviceKind, out);
    return Success;
}

vyxErr ModuleRegistry::getOpenInterfaces(std::vector<InterfacePtr>& out) {
    listKind(InterfaceKind, out);
    return Success;
}

vyxErr ModuleRegistry::findBufferByGenTLHandle(void* gentlBuffer, BufferPtr& out) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The index only narrows the search. A producer may use a handle value again for a later
    // buffer, so several registrations can share one key.
    auto listed = m_buffersByProducerHandle.find(gentlBuffer);
    if (listed == m_buffersByProducerHandle.end()) return NotFound;
    // The newest registration first.
    for (auto h = listed->second.rbegin(); h != listed->second.rend(); ++h) {
        auto module = m_modules.find(*h);
        if (module == m_modules.end()) continue;
        auto buffer = std::dynamic_pointer_cast<GenTLCpp::Buffer>(module->second);
        if (!buffer) continue;
        try {
            // The current handle is asked for again, since the key was recorded at registration.
            if (buffer->getHandle() != gentlBuffer) continue;
        } catch (const GenTLCpp::GenTLException&) {
            continue;  // a buffer of a closed stream matches nothing
        }
        out = std::move(buffer);
        return Success;
    }
    return NotFound;
}

// The loop runs to the end on purpose of the result: the map is ordered, so the highest handle
// wins. A module stored as 3 and 8 gives 8. Success is returned even without a match; the caller
// must then compare the handle with the converted NotFound value.
vyxErr ModuleRegistry::findHandle(const ModulePtr& module, vyxHandle* handle) {
    if (!module) return InvalidParameter;
    if (handle == nullptr) return InvalidParameter;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    vyxHandle result = 0;
    bool matched = false;
    for (const auto& [h, registered] : m_modules) {
        if (registered == module) {
            result = h;
            matched = true;
        }
    }
    *handle = matched ? result : static_cast<vyxHandle>(static_cast<std::int64_t>(NotFound));
    return Success;
}

// Removes the handle, its companions and its direct children, but goes no deeper. If device 1 has
// stream 7 and stream 7 has buffers, remove(1) drops the modules of 1 and 7, while the buffers and
// the entry of 7 stay. This is why lookups skip listed handles that have no module. An unknown
// handle also returns Success.
vyxErr ModuleRegistry::remove(vyxHandle handle) {
    Graveyard dropped;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto entry = m_children.find(handle);
        if (entry != m_children.end()) {
            for (const auto& [kind, list] : entry->second) {
                for (vyxHandle listed : list) {
                    auto module = m_modules.find(listed);
                    if (module != m_modules.end()) eraseModuleLocked(module, dropped);
                }
            }
            m_children.erase(entry);
        }
        // Usually gone already through the self-entry. This lookup serves companion handles, which
        // have a module but no entry in m_children.
        auto own = m_modules.find(handle);
        if (own != m_modules.end()) eraseModuleLocked(own, dropped);
        // Takes the handle out of its parent's list too, so the parent no longer reports it as a
        // child.
        for (auto& [h, lists] : m_children) {
            for (auto& [kind, list] : lists) {
                list.erase(std::remove(list.begin(), list.end(), handle), list.end());
            }
        }
    }
    return Success;  // `dropped` goes here, outside the lock
}

void ModuleRegistry::clear() {
    std::map<vyxHandle, ModulePtr> dropped;
    {
        // The tables are emptied in one step, so other threads find nothing while the modules are
        // being released.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_children.clear();
        m_buffersByProducerHandle.clear();
        dropped.swap(m_modules);
    }
    // Newest first, outside the lock: a camera and its port hold each other until
    // released, and would keep their producer loaded for good.
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
        try {
            // An exception from one module is swallowed so that the remaining ones are still
            // released.
            if (it->second) it->second->release();
        } catch (...) {}
    }
}

// One step up the chain from buffer to stream, device, interface and transport layer. A transport
// layer or a null module gives an empty pointer, which ends the loop in resolveModuleLevel.
ModulePtr parentOf(const ModulePtr& module) {
    if (auto buffer = std::dynamic_pointer_cast<GenTLCpp::Buffer>(module)) return buffer->getParent();
    if (auto stream = std::dynamic_pointer_cast<GenTLCpp::DataStream>(module)) {
        return stream->getParent();
    }
    if (auto device = std::dynamic_pointer_cast<GenTLCpp::Device>(module)) return device->getParent();
    if (auto interface = std::dynamic_pointer_cast<GenTLCpp::TLInterface>(module)) {
        return interface->getParent();
    }
    return {};
}

vyxModuleLevel ownModuleLevel(const ModulePtr& module) {
    if (!module) return 0;
    switch (module->getModuleKind()) {
        case GenTLCpp::kTransportLayerModule: return VYX_TL_MODULE;
        case GenTLCpp::kInterfaceModule: return VYX_INTERFACE_MODULE;
        case GenTLCpp::kDeviceModule: return VYX_DEVICE_MODULE;
        case GenTLCpp::kDataStreamModule: return VYX_STREAM_MODULE;
        case GenTLCpp::kBufferModule: return 6;
        default: return 0;
    }
}

// Searches the module itself and then upwards, never down. A stream handle asked for
// VYX_INTERFACE_MODULE passes its device and returns the interface; a device handle asked for
// VYX_STREAM_MODULE gives NotFound. The local device level is answered with the device module
// itself. Parents need no handle of their own, as they come from the modules and not from the
// registry.
vyxErr resolveModuleLevel(vyxHandle handle, vyxModuleLevel level, ModulePtr& out) {
    ModulePtr module;
    if (ModuleRegistry::getInstance().getModule(handle, module) != Success) return NotFound;
    vyxModuleLevel own = ownModuleLevel(module);
    if (own == level || (own == VYX_DEVICE_MODULE && level == VYX_LOCAL_DEVICE_MODULE)) {
        out = module;
        return Success;
    }
    for (ModulePtr parent = parentOf(module); parent; parent = parentOf(parent)) {
        vyxModuleLevel parentLevel = ownModuleLevel(parent);
        if (parentLevel == level || (parentLevel == VYX_DEVICE_MODULE && level == VYX_LOCAL_DEVICE_MODULE)) {
            out = parent;
            return Success;
        }
    }
    return NotFound;
}

namespace {

constexpr std::string_view kCloseTag = "VYX::vyxCloseGCInstance";

// Serves devices and interfaces with one sequence: look up, close, check, release, remove.
// classWord only shapes the log text.
template <typename T>
vyxErr closeGCInstance(vyxHandle handle, const char* classWord) {
    if (!isInitialized()) return NotInitialized;
    return guardExport(kCloseTag, "", [&]() -> vyxErr {
        VYX_LOG_DEBUG(kCloseTag) << "Closing " << classWord << ". Handle-Nr: " << handle;
        std::shared_ptr<T> module;
        vyxErr lookup;
        // Chosen at compile time because each getter takes a reference to its own pointer type;
        // with a plain if, the other branch would not compile.
        if constexpr (std::is_same_v<T, GenTLCpp::Device>) {
            lookup = ModuleRegistry::getInstance().getDevice(handle, module);
        } else {
            lookup = ModuleRegistry::getInstance().getInterface(handle, module);
        }
        if (lookup != Success) {
            VYX_LOG_ERROR(kCloseTag) << classWord << " not found!";
            return NotFound;
        }
        try {
            InterfacePtr interface;
            // The parent is fetched before the device is closed and released, and holding it keeps
            // the interface alive for the last step. When an interface is being closed, this
            // pointer stays empty.
            if constexpr (std::is_same_v<T, GenTLCpp::Device>) interface = module->getParent();
            // The producer's close status decides; a refused close keeps the handle.
            GenTL::GC_ERROR status = module->close();
            // Throws on a failing status, which skips the release and the removal below. The
            // handle then still resolves, and the caller can try again.
            GenTLCpp::checkGenTLError(status);
            module->release();
            ModuleRegistry::getInstance().remove(handle);
            // An interface whose features were read holds itself through its
            // port; left to its destructor it would stay open at the producer
            // and the camera could not be opened on it again.
            closeInterfaceIfUnused(interface);
        } catch (const GenTLCpp::GenTLException& e) {
            VYX_LOG_ERROR(kCloseTag) << "Failed to close " << classWord << "! Error: " << e.what();
            return mapGenTLError(e.getErrorCode());
        }
        return Success;
    });
}

}  // namespace

vyxErr closeDeviceInstance(vyxHandle handle) {
    // Comes before the handle is looked up, so the heartbeat call is made even if the close then
    // fails.
    endHeartbeats(&handle);
    return closeGCInstance<GenTLCpp::Device>(handle, "Device");
}

vyxErr closeInterfaceInstance(vyxHandle handle) { return closeGCInstance<GenTLCpp::TLInterface>(handle, "Interface"); }

}  // namespace VYX
