// The interface module: one adapter-list line, its network adapter and the cameras found
// behind it.
#pragma once

#include <gentl/gentl.h>

#include <memory>
#include <vector>

#include "LXGenTLModuleBase.h"
#include "LXGenTLThread.h"
#include "LXGevBackend.h"
#include "LXGevEntries.h"
#include "LXGevRegisterMaps.h"

class LXGevInterface;

// Ties the generic discovery thread to one interface: each run calls back into the owner's
// _discoverDevices().
class LXGevThreadDeviceDiscovery : public LXGenTLThreadDiscovery {
public:
    explicit LXGevThreadDeviceDiscovery(LXGevInterface& owner) : m_owner(owner) {}
    ~LXGevThreadDeviceDiscovery() override;

protected:
    void Discover() override;

private:
    // The thread object is a member of this owner, so the reference stays valid as long as the
    // thread is joined before the owner's members go.
    LXGevInterface& m_owner;
};

// The register source is a private base: the register map reads the entry and device list through
// it, while other code cannot.
class LXGevInterface : public LXGenTLModuleBase, private LXGevIFRegisterSource {
public:
    LXGevInterface(InterfaceEntry entry, std::shared_ptr<LXKitNetworkAdapter> adapter, LXGenTLModuleBase* system);
    ~LXGevInterface() override;

    GenTL::GC_ERROR Open();
    GenTL::GC_ERROR Close();

    GenTL::GC_ERROR GetInfo(GenTL::INTERFACE_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);
    // The one call that changes m_published; the list stays the same between two updates, however
    // many discovery runs there are.
    GenTL::GC_ERROR UpdateDeviceList(GenTL::bool8_t* changed, uint64_t timeoutMs) override;
    GenTL::GC_ERROR GetNumDevices(uint32_t* count);
    GenTL::GC_ERROR GetDeviceID(uint32_t index, char* buffer, size_t* size);
    GenTL::GC_ERROR GetDeviceInfo(const char* id, GenTL::DEVICE_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer,
                                  size_t* size);
    GenTL::GC_ERROR OpenDevice(const char* id, GenTL::DEVICE_ACCESS_FLAGS flags, GenTL::DEV_HANDLE* handle);
    GenTL::GC_ERROR CloseDevice(GenTL::DEV_HANDLE handle);

    GenTL::GC_ERROR ReadPort(uint64_t address, void* buffer, size_t* size) override;
    GenTL::GC_ERROR WritePort(uint64_t address, const void* buffer, size_t* size) override;
    bool IsEventSupported(GenTL::EVENT_TYPE type) const override {
        return type == GenTL::EVENT_ERROR || type == GenTL::EVENT_MODULE;
    }

    // One discovery run; called on the discovery thread.
    void _discoverDevices();

    // Static because it needs nothing but the camera record, so it takes no lock.
    static DeviceEntry EntryFor(const LXKitCameraInfo& camera);

private:
    // LXGevIFRegisterSource
    InterfaceEntry Entry() override;
    uint32_t DeviceCount() override;
    bool DeviceAt(uint32_t index, DeviceEntry* entry) override;

    bool mergeDeviceList();
    bool findDevice(const LXString& id, DeviceEntry* entry);
    LXGenTLModuleBase* findOpenDevice(const LXString& id);

    const InterfaceEntry m_entry;
    std::shared_ptr<LXKitNetworkAdapter> m_adapter;
    // What consumers see; guarded by the module lock, like m_discovered.
    std::vector<DeviceEntry> m_published;
    // Result of the latest run, waiting for the next merge.
    std::vector<DeviceEntry> m_discovered;
    LXGenTLModuleList m_openDevices;
    bool m_opened = false;
    // Gets the object twice, once as the module and once as the register source.
    LXGevIFRegisterMap m_map{*this, *this};
    // Declared last, so it is built after the members a run uses and destroyed before them.
    LXGevThreadDeviceDiscovery m_discovery{*this};
};
