/*
 * Keeps the list of interfaces the producer offers and opens them on top of a back end. Open makes
 * the back end and then starts the discovery thread, whose runs match the lines of the adapter
 * list file against the back end's adapter names and leave the result in m_discovered.
 * UpdateInterfaceList triggers a run and merges that result into m_published, the list that the
 * queries and OpenInterface read. Both lists, m_backend and m_opened are shared between threads
 * under Lock(). Close ends the thread before it closes the interfaces and lets the back end go.
 */
#include "LXGevSystem.h"

#include <adapterlist/adapterlist.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <new>

#include "LXGenTLChildModules.h"
#include "LXGevInterface.h"
#include "LXInfo.h"
#include "LXLogger.h"
#include "LXResources.h"

using namespace GenTL;

namespace {

// Constant-initialized, so a factory stored by a library load function is not overwritten by a
// later static initializer. Atomic because one thread may store it while another is in Open.
std::atomic<LXKitBackendFactory> g_defaultBackend{nullptr};

const char* const kDisplayName = "NRV Vision GEV TL";

// Keeps the trailing slash: "/opt/x/a.cti" has its last slash at 6, so the first 7 characters,
// "/opt/x/", are returned. A path without a slash gives "./".
LXString ModuleDirectory() {
    LXString path = GetModuleFilePath();
    const size_t slash = path.find_last_of('/');
    return slash == LXString::npos ? LXString("./") : path.substr(0, slash + 1);
}

void LogError(const char* function, const char* what) { LXLOG(LX_LOG_ERROR, function, "%s %s", function, what); }

}  // namespace

// The thread has to end here, while Discover still resolves to this class; once the base
// destructor runs, the override and m_owner are gone.
LXGevThreadInterfaceDiscovery::~LXGevThreadInterfaceDiscovery() {
    Stop();
    Join();
}

void LXGevThreadInterfaceDiscovery::Discover() { m_owner._discoverInterfaces(); }

// Open reads the default, not the constructor, so a system made before this call still picks the
// factory up. A system that is already open keeps its back end.
void LXGevSystem::SetDefaultBackendFactory(LXKitBackendFactory factory) { g_defaultBackend = factory; }

LXGevSystem::LXGevSystem(LXKitBackendFactory factory)
    : LXGenTLSystemModule("NRVGenTLGevKithara", nullptr), m_factory(factory) {
    SetUpProducerModule(LXGevModuleKind::System);
}

// Stop and Join run again after Close because a system that is not open skips Close, and the
// thread must not call into a system that is being destroyed.
LXGevSystem::~LXGevSystem() {
    if (LXIsOpen(Lock(), m_opened)) Close();
    m_discovery.Stop();
    m_discovery.Join();
    m_openInterfaces.Clear(true);
}

GC_ERROR LXGevSystem::Open() {
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        if (m_opened) {
            LogError("LXGevSystem::Open", "GC_ERR_RESOURCE_IN_USE");
            return GC_ERR_RESOURCE_IN_USE;
        }
    }
    // A factory given to the constructor wins over the library default. With neither, Open fails
    // before anything has been started.
    LXKitBackendFactory factory = m_factory != nullptr ? m_factory : g_defaultBackend.load();
    if (factory == nullptr) {
        LogError("LXGevSystem::Open", "no back end: GC_ERR_NOT_INITIALIZED");
        return GC_ERR_NOT_INITIALIZED;
    }
    try {
        std::shared_ptr<LXKitBackend> backend = factory(ModuleDirectory());
        if (!backend) return GC_ERR_NOT_INITIALIZED;
        {
            // Lock() is held just to store the pointer; the factory call and the back end's own
            // Open run without it, so other threads can use the lists meanwhile.
            std::lock_guard<std::recursive_mutex> lock(Lock());
            m_backend = backend;
        }
        backend->Open();
    } catch (const std::exception& e) {
        LXLOG(LX_LOG_ERROR, "LXGevSystem::Open", "%s back end failed: %s", "LXGevSystem::Open", e.what());
        return GC_ERR_NOT_INITIALIZED;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        m_opened = true;
    }
    // Started after m_backend is set, since a discovery run without a back end yields an empty
    // list.
    m_discovery.Start();
    LXGevController::Instance().AddModule(this);
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGevSystem::Close() {
    // Closing a system that is not open ends here with GC_ERR_ERROR, so the teardown below is not
    // run twice.
    if (!LXEndOpen(Lock(), m_opened, "LXGevSystem::Close")) return GC_ERR_ERROR;
    // The thread goes first, so that no discovery run is using the back end or writing
    // m_discovered while the interfaces are closed.
    m_discovery.Stop();
    m_discovery.Join();
    LXCloseChildren(m_openInterfaces);
    LXGevController::Instance().RemoveModule(this);
    std::shared_ptr<LXKitBackend> backend;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        // Swapped out under the lock but released after it, so that a back end destructor
        // triggered by this last reference does not run with Lock() held.
        backend.swap(m_backend);
    }
    backend.reset();
    return GC_ERR_SUCCESS;
}

GC_ERROR LXGevSystem::GetInfo(TL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size) {
    if (type == nullptr || size == nullptr) {
        LogError("LXGevSystem::GetInfo", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    // Commands above the last one handled return before ClearBuffer, which leaves the caller's
    // buffer and size as they were.
    if (cmd > TL_INFO_GENTL_VER_MINOR) return GC_ERR_NOT_IMPLEMENTED;
    LXInfo::ClearBuffer(buffer, size);
    return LXGevAnswerTLInfo(cmd, type, buffer, size, "LXGevSystem::GetInfo");
}

// ---- discovery ----------------------------------------------------------------------

std::vector<LXString> LXGevSystem::MatchAdapters(const LXString& line, const std::vector<LXString>& adapters) {
    const std::vector<std::string> parts = brindle::adapterlist::producerPieces(line);
    auto lower = [](LXString s) {
        // The unsigned char parameter matters: std::tolower is undefined for negative values,
        // which plain char can give for non-ASCII bytes.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    std::vector<LXString> matched;
    for (const LXString& adapter : adapters) {
        const LXString name = lower(adapter);
        for (const std::string& part : parts) {
            // No break after a hit, so the result counts pairs of adapter and part. With parts
            // "eth0" and "eth1" and adapters "Eth0" and "eth1" it has two entries; with "Eth0"
            // alone it has one. readInterfaceList compares this count with the number of parts.
            if (name.find(lower(part)) != LXString::npos) matched.push_back(adapter);
        }
    }
    return matched;
}

std::vector<InterfaceEntry> LXGevSystem::readInterfaceList() {
    std::vector<InterfaceEntry> result;
    if (!LXGevController::Instance().IsInitialized()) return result;
    brindle::adapterlist::ReadResult file;
    try {
        file = brindle::adapterlist::readFile();
    } catch (const std::exception& e) {
        LXLOG(LX_LOG_ERROR, "LXGevSystem::_readInterfaceList", "%s %s", "LXGevSystem::_readInterfaceList", e.what());
        return result;
    }
    // A read error is logged but does not end the run; lines that were still delivered are used.
    if (!file.error.empty())
        LXLOG(LX_LOG_ERROR, "LXGevSystem::_readInterfaceList", "%s %s", "LXGevSystem::_readInterfaceList",
              file.error.c_str());
    std::shared_ptr<LXKitBackend> backend;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        // The local shared_ptr keeps the back end alive through the adapter scan, which runs
        // without the lock.
        backend = m_backend;
    }
    if (file.lines.empty() || !backend) return result;
    std::vector<LXString> adapters;
    try {
        // The scan comes before AdapterNames, so the names matched below are those of this run. A
        // failure here gives an empty list.
        backend->DiscoverAdapters();
        adapters = backend->AdapterNames();
    } catch (const std::exception&) {
        return result;
    }
    for (const LXString& line : file.lines) {
        // The list ends with an empty line, and an empty part would match every adapter.
        if (line.empty()) continue;
        const std::vector<LXString> matched = MatchAdapters(line, adapters);
        // A line is offered when it has as many matches as parts. Two parts with one match, 1
        // against 2, drop the line, so an interface whose second adapter is absent does not
        // appear.
        if (matched.empty() || matched.size() != brindle::adapterlist::producerPieces(line).size()) continue;
        // The whole line becomes the interface id; OpenInterface later splits it again to find the
        // adapters.
        result.push_back(InterfaceEntry{line, kDisplayName, "GEV", "", "", "", ""});
    }
    return result;
}

void LXGevSystem::_discoverInterfaces() {
    // Built before the lock is taken, so that queries on the published list do not wait for the
    // file and the adapter scan. A failed run stores an empty list in place of the previous
    // result.
    std::vector<InterfaceEntry> list = readInterfaceList();
    std::lock_guard<std::recursive_mutex> lock(Lock());
    m_discovered = std::move(list);
}

bool LXGevSystem::mergeInterfaceList() { return LXMergeEntries(m_published, m_discovered); }

// Clients see a changed list after this call and not when a discovery run ends, so indexes from
// GetNumInterfaces stay valid between updates. On time-out neither m_published nor *changed is
// touched.
GC_ERROR LXGevSystem::UpdateInterfaceList(bool8_t* changed, uint64_t timeoutMs) {
    if (!m_discovery.Trigger(timeoutMs)) {
        LXLOG(LX_LOG_INFO, "LXGevSystem::UpdateInterfaceList", "%s GC_ERR_TIMEOUT", "LXGevSystem::UpdateInterfaceList");
        return GC_ERR_TIMEOUT;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    // Merging reads m_discovered and changes m_published, so the caller must hold Lock(), as here.
    const bool result = mergeInterfaceList();
    if (changed != nullptr) *changed = result;
    return GC_ERR_SUCCESS;
}

// ---- interface list -----------------------------------------------------------------

GC_ERROR LXGevSystem::GetNumInterfaces(uint32_t* count) {
    return LXAnswerCount("LXGevSystem::GetNumInterfaces", count, [this] { return InterfaceCount(); });
}

uint32_t LXGevSystem::InterfaceCount() {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return static_cast<uint32_t>(m_published.size());
}

// Hands out a copy, which the caller can use after the lock is released even if an update changes
// the list. An index past the end returns false and leaves *entry alone.
bool LXGevSystem::InterfaceAt(uint32_t index, InterfaceEntry* entry) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (index >= m_published.size()) return false;
    *entry = m_published[index];
    return true;
}

GC_ERROR LXGevSystem::GetInterfaceID(uint32_t index, char* buffer, size_t* size) {
    return LXAnswerEntryId<InterfaceEntry>("LXGevSystem::GetInterfaceID", index, buffer, size, LX_LOG_ERROR,
                                           [this](uint32_t i, InterfaceEntry* entry) { return InterfaceAt(i, entry); });
}

bool LXGevSystem::findInterface(const LXString& id, InterfaceEntry* entry) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return LXFindEntry(m_published, id, entry);
}

// Compares names without regard to case, so an interface opened under one spelling is also found
// under another.
LXGevInterface* LXGevSystem::findOpenInterface(const LXString& id) {
    return static_cast<LXGevInterface*>(
        m_openInterfaces.FirstWhere([&](LXGenTLModuleBase* m) { return LXEqualsNoCase(m->GetName(), id); }));
}

GC_ERROR LXGevSystem::GetInterfaceInfo(const char* id, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                       size_t* size) {
    if (size == nullptr || id == nullptr) {
        LogError("LXGevSystem::GetInterfaceInfo", "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    // An open interface answers for itself; the list entry serves those that are not open.
    if (LXGevInterface* open = findOpenInterface(id)) return open->GetInfo(cmd, type, buffer, size);
    return getInterfaceInfo(id, cmd, type, buffer, size);
}

GC_ERROR LXGevSystem::getInterfaceInfo(const LXString& id, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                       size_t* size) {
    const char* const name = "LXGevSystem::_getInterfaceInfo";
    InterfaceEntry entry;
    // The id is looked up before the type is checked, so an unknown id with a null type gives
    // GC_ERR_INVALID_ID.
    if (!findInterface(id, &entry)) {
        LogError(name, "GC_ERR_INVALID_ID");
        return GC_ERR_INVALID_ID;
    }
    if (type == nullptr || size == nullptr) {
        LogError(name, "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    LXInfo::ClearBuffer(buffer, size);
    // The cast to an integer lets the switch take the ids 0xA000 to 0xA003 next to the named
    // enumerators.
    switch (static_cast<uint32_t>(cmd)) {
        case INTERFACE_INFO_ID: return LXInfo::Text(entry.id, type, buffer, size);
        case INTERFACE_INFO_DISPLAYNAME: return LXInfo::Text(entry.displayName, type, buffer, size);
        case INTERFACE_INFO_TLTYPE: return LXInfo::Text(entry.tlType, type, buffer, size);
        case 0xA000: return LXInfo::Text(entry.macAddress, type, buffer, size);
        case 0xA001: return LXInfo::Text(entry.ipAddress, type, buffer, size);
        case 0xA002: return LXInfo::Text(entry.subnetMask, type, buffer, size);
        case 0xA003: return LXInfo::Text(entry.gateway, type, buffer, size);
        default:
            LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_NOT_AVAILABLE :%d", name, static_cast<int>(cmd));
            return GC_ERR_NOT_AVAILABLE;
    }
}

GC_ERROR LXGevSystem::OpenInterface(const char* id, IF_HANDLE* handle) {
    const char* const name = "LXGevSystem::OpenInterface";
    if (id == nullptr || handle == nullptr) {
        LogError(name, "GC_ERR_INVALID_PARAMETER");
        return GC_ERR_INVALID_PARAMETER;
    }
    // Checked before the list lookup: an open interface is reported as in use even when an update
    // has since dropped it from m_published.
    if (findOpenInterface(id) != nullptr) {
        LogError(name, "GC_ERR_RESOURCE_IN_USE");
        return GC_ERR_RESOURCE_IN_USE;
    }
    InterfaceEntry entry;
    if (!findInterface(id, &entry)) {
        LogError(name, "GC_ERR_INVALID_ID");
        return GC_ERR_INVALID_ID;
    }
    std::shared_ptr<LXKitBackend> backend;
    {
        std::lock_guard<std::recursive_mutex> lock(Lock());
        backend = m_backend;
    }
    if (!backend) return GC_ERR_NOT_INITIALIZED;
    std::shared_ptr<LXKitNetworkAdapter> adapter;
    try {
        // Matched anew against the current adapter names, since an adapter may have gone after the
        // entry was published; no match at all gives GC_ERR_INVALID_ID. The stored id is used, not
        // the caller's spelling.
        const std::vector<LXString> matched = MatchAdapters(entry.id, backend->AdapterNames());
        if (matched.empty()) return GC_ERR_INVALID_ID;
        adapter = backend->CreateNetworkInterfaces(matched);
    } catch (const LXKitError& e) {
        LXLOG(LX_LOG_ERROR, name, "%s %s", name, e.what());
        return e.Code();
    }
    return LXOpenChild(m_openInterfaces,
                       std::unique_ptr<LXGevInterface>(new (std::nothrow) LXGevInterface(entry, adapter, this)), handle,
                       name, GC_ERR_OUT_OF_MEMORY, "GC_ERR_OUT_OF_MEMORY", [](LXGevInterface& i) { return i.Open(); });
}

GC_ERROR LXGevSystem::CloseInterface(IF_HANDLE handle) {
    return LXCloseChild<LXGevInterface>(m_openInterfaces, handle, "LXGevSystem::CloseInterface");
}

// ---- register map -------------------------------------------------------------------

GC_ERROR LXGevSystem::ReadPort(uint64_t address, void* buffer, size_t* size) {
    // m_map was built with this system as its register source, so it can reach the interface list
    // and the interrupt setting through the private overrides.
    return m_map.Read(address, buffer, size);
}

GC_ERROR LXGevSystem::WritePort(uint64_t address, const void* buffer, size_t* size) {
    return m_map.Write(address, buffer, size);
}

bool LXGevSystem::GetIncreasedInterruptInterval(bool* on) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (!m_backend) return false;
    *on = m_backend->IncreasedInterruptInterval();
    return true;
}

bool LXGevSystem::SetIncreasedInterruptInterval(bool on) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (!m_backend) return false;
    m_backend->SetIncreasedInterruptInterval(on);
    return true;
}
