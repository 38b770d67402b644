// The module registry: maps the handles that callers hold to the wrapper
// objects behind them and records which handles belong to which (a device
// owns handles for its transport layer, interface and data streams; a data
// stream owns its buffers and events).
//
// Every operation takes the registry's recursive lock for its duration.
// References handed out stay usable after the lock is released.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <vyx/gentl/BaseModule.h>
#include <vyx/gentl/DataStream.h>
#include <vyx/gentl/Modules.h>

#include "vyx/vyxTypes.h"

namespace VYX {

enum RegistryKind : std::int32_t {
    TransportLayerKind = 0,
    InterfaceKind = 1,
    DeviceKind = 2,
    DataStreamKind = 3,
    BufferKind = 4,
    EventKind = 5,
};

using ModulePtr = std::shared_ptr<GenTLCpp::BaseModule>;
using TransportLayerPtr = std::shared_ptr<GenTLCpp::TransportLayer>;
using InterfacePtr = std::shared_ptr<GenTLCpp::TLInterface>;
using DevicePtr = std::shared_ptr<GenTLCpp::Device>;
using DataStreamPtr = std::shared_ptr<GenTLCpp::DataStream>;
using BufferPtr = std::shared_ptr<GenTLCpp::Buffer>;
using EventPtr = std::shared_ptr<GenTLCpp::Event>;

class ModuleRegistry {
public:
    static ModuleRegistry& getInstance();

    // Next value of the process-wide counter: the first is 1, none repeats.
    static vyxHandle newHandle() noexcept;

    // Registers a module on its own. -105 for an empty module or one already
    // registered under that kind.
    vyxErr add(const ModulePtr& module, RegistryKind kind, vyxHandle* handle);
    // Interface handle h with a handle for its transport layer listed under it.
    vyxErr addInterface(const TransportLayerPtr& transportLayer, const InterfacePtr& interface, vyxHandle* handle);
    // Device handle d with handles for its transport layer and interface under it.
    vyxErr addDevice(const TransportLayerPtr& transportLayer, const InterfacePtr& interface, const DevicePtr& device,
                     vyxHandle* handle);
    // A data stream (3), buffer (4) or event (5) listed under `parent`.
    vyxErr addChild(vyxHandle parent, const ModulePtr& module, RegistryKind kind, vyxHandle* handle);

    bool isRegistered(const ModulePtr& module, RegistryKind kind);
    // Whether the module has a handle of its own (not only one listed under
    // another module's handle).
    bool hasOwnHandle(const ModulePtr& module, RegistryKind kind);

    // 0, or -104 for an unknown handle or one of another class.
    vyxErr getModule(vyxHandle handle, ModulePtr& out);
    vyxErr getTransportLayer(vyxHandle handle, TransportLayerPtr& out);
    vyxErr getInterface(vyxHandle handle, InterfacePtr& out);
    vyxErr getDevice(vyxHandle handle, DevicePtr& out);
    vyxErr getDataStream(vyxHandle handle, DataStreamPtr& out);
    vyxErr getBuffer(vyxHandle handle, BufferPtr& out);
    vyxErr getEvent(vyxHandle handle, EventPtr& out);

    // The handle of a stream's device, a device's interface, an interface's
    // transport layer. -104 (output untouched) when the registry holds none.
    vyxErr getParentDeviceHandle(vyxHandle stream, vyxHandle& device);
    vyxErr getParentInterfaceHandle(vyxHandle device, vyxHandle& interface);
    vyxErr getParentTLHandle(vyxHandle interface, vyxHandle& transportLayer);

    // Appends the handles listed under `handle` for `kind`; -104 when there is
    // no such list.
    vyxErr getChildHandles(vyxHandle handle, RegistryKind kind, std::vector<vyxHandle>& out);
    vyxErr getChildDataStreams(vyxHandle handle, std::vector<DataStreamPtr>& out);
    vyxErr getChildBuffers(vyxHandle handle, std::vector<BufferPtr>& out);
    vyxErr getChildTransportLayers(vyxHandle handle, std::vector<TransportLayerPtr>& out);

    // Every device / interface module listed in any entry, in handle order.
    vyxErr getOpenDevices(std::vector<DevicePtr>& out);
    vyxErr getOpenInterfaces(std::vector<InterfacePtr>& out);

    // The buffer module whose producer buffer handle is `gentlBuffer` (the
    // last one in handle order); -104 when none.
    vyxErr findBufferByGenTLHandle(void* gentlBuffer, BufferPtr& out);
    // The handle of a registered module (the last in handle order); -104 as an
    // unsigned value when none. -105 for an empty reference.
    vyxErr findHandle(const ModulePtr& module, vyxHandle* handle);

    // One level deep: handles listed under `handle` lose their modules, but
    // their own entries stay. Always 0.
    vyxErr remove(vyxHandle handle);
    void clear();

    std::recursive_mutex& mutex() { return m_lock; }

    ModuleRegistry(const ModuleRegistry&) = delete;
    ModuleRegistry& operator=(const ModuleRegistry&) = delete;

private:
    ModuleRegistry() = default;

    template <typename T>
    vyxErr getTyped(vyxHandle handle, std::shared_ptr<T>& out);
    template <typename T>
    vyxErr getChildrenTyped(vyxHandle handle, RegistryKind kind, std::vector<std::shared_ptr<T>>& out);
    template <typename T>
    void listKind(RegistryKind kind, std::vector<std::shared_ptr<T>>& out);
    void registerLocked(vyxHandle handle, const ModulePtr& module, RegistryKind kind);
    void eraseModuleLocked(std::map<vyxHandle, ModulePtr>::iterator module, std::vector<ModulePtr>& dropped);

    std::recursive_mutex m_lock;
    std::map<vyxHandle, std::map<RegistryKind, std::vector<vyxHandle>>> m_children;
    std::map<vyxHandle, ModulePtr> m_modules;
    // Handles of the buffers registered under each producer buffer handle, so that a
    // delivered buffer is found without a walk over every module.
    std::map<void*, std::vector<vyxHandle>> m_buffersByProducerHandle;
};

// The parent of a buffer, data stream, device or interface module; empty for
// any other module.
ModulePtr parentOf(const ModulePtr& module);

// Own module level of a module's class: transport layer 1, interface 2,
// device 3, data stream 5, buffer 6; 0 for an event.
vyxModuleLevel ownModuleLevel(const ModulePtr& module);

// The module that answers for `level` on a handle: the handle's own module
// when its level matches (a device also answers for level 4), else the first
// parent whose own level matches. -104 when none does.
vyxErr resolveModuleLevel(vyxHandle handle, vyxModuleLevel level, ModulePtr& out);

// Closes the device or interface behind a handle and removes the handle.
vyxErr closeDeviceInstance(vyxHandle handle);
vyxErr closeInterfaceInstance(vyxHandle handle);

}  // namespace VYX
