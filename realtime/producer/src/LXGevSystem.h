// The transport-layer (system) module: owner of the back end, the interface list built
// from the adapter list, and the interfaces it opened.
#pragma once

#include <gentl/gentl.h>

#include <memory>
#include <vector>

#include "LXGenTLController.h"
#include "LXGenTLThread.h"
#include "LXGevBackend.h"
#include "LXGevEntries.h"
#include "LXGevRegisterMaps.h"

class LXGevSystem;
class LXGevInterface;

class LXGevThreadInterfaceDiscovery : public LXGenTLThreadDiscovery {
public:
    explicit LXGevThreadInterfaceDiscovery(LXGevSystem& owner) : m_owner(owner) {}
    ~LXGevThreadInterfaceDiscovery() override;

protected:
    void Discover() override;

private:
    LXGevSystem& m_owner;
};

class LXGevSystem : public LXGenTLSystemModule, private LXGevTLRegisterSource {
public:
    // Without a factory the default back end of the library is used.
    explicit LXGevSystem(LXKitBackendFactory factory = nullptr);
    ~LXGevSystem() override;

    // The back end every system made without an explicit factory uses.
    static void SetDefaultBackendFactory(LXKitBackendFactory factory);

    GenTL::GC_ERROR Open() override;
    GenTL::GC_ERROR Close() override;

    GenTL::GC_ERROR GetInfo(GenTL::TL_INFO_CMD cmd, GenTL::INFO_DATATYPE* type, void* buffer, size_t* size);
    GenTL::GC_ERROR UpdateInterfaceList(GenTL::bool8_t* changed, uint64_t timeoutMs) override;
    GenTL::GC_ERROR GetNumInterfaces(uint32_t* count);
    GenTL::GC_ERROR GetInterfaceID(uint32_t index, char* buffer, size_t* size);
    GenTL::GC_ERROR GetInterfaceInfo(const char* id, GenTL::INTERFACE_INFO_CMD cmd, GenTL::INFO_DATATYPE* type,
                                     void* buffer, size_t* size);
    GenTL::GC_ERROR OpenInterface(const char* id, GenTL::IF_HANDLE* handle);
    GenTL::GC_ERROR CloseInterface(GenTL::IF_HANDLE handle);

    GenTL::GC_ERROR ReadPort(uint64_t address, void* buffer, size_t* size) override;
    GenTL::GC_ERROR WritePort(uint64_t address, const void* buffer, size_t* size) override;
    bool IsEventSupported(GenTL::EVENT_TYPE type) const override { return type == GenTL::EVENT_MODULE; }

    // One discovery run; called on the discovery thread.
    void _discoverInterfaces();

    // Which adapter records one adapter-list line names: every record whose name holds a
    // part of the line (case-insensitive), once per matching part.
    static std::vector<LXString> MatchAdapters(const LXString& line, const std::vector<LXString>& adapters);

private:
    // LXGevTLRegisterSource
    uint32_t InterfaceCount() override;
    bool InterfaceAt(uint32_t index, InterfaceEntry* entry) override;
    bool GetIncreasedInterruptInterval(bool* on) override;
    bool SetIncreasedInterruptInterval(bool on) override;

    std::vector<InterfaceEntry> readInterfaceList();
    bool mergeInterfaceList();
    bool findInterface(const LXString& id, InterfaceEntry* entry);
    GenTL::GC_ERROR getInterfaceInfo(const LXString& id, GenTL::INTERFACE_INFO_CMD cmd, GenTL::INFO_DATATYPE* type,
                                     void* buffer, size_t* size);
    LXGevInterface* findOpenInterface(const LXString& id);

    const LXKitBackendFactory m_factory;
    std::vector<InterfaceEntry> m_published;
    std::vector<InterfaceEntry> m_discovered;
    LXGenTLModuleList m_openInterfaces;
    bool m_opened = false;
    std::shared_ptr<LXKitBackend> m_backend;
    LXGevTLRegisterMap m_map{*this, *this};
    LXGevThreadInterfaceDiscovery m_discovery{*this};
};
