// Network adapters (host interfaces and virtual adapters over them; the IP
// configuration is only recorded) and the cameras discovered on them.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "network.h"

namespace corsivane {

// A host adapter yields just its own name; a virtual one yields the names recorded for its
// members, in the order they were added. A virtual adapter without members gives an empty list,
// which KS_enumCameras answers with the end of the list. The names are copied under the lock, so
// the caller can use them without holding it.
std::vector<std::string> Adapter::interfaces() {
    std::lock_guard lk(mutex);
    if (!isVirtual) return {name};
    std::vector<std::string> out;
    for (auto& m : members) out.push_back(m.second);
    return out;
}

// The MAC address serves as identity, and the IP address stands in when the MAC is all zeros.
// KS_enumCameras hands this text out and KS_openCamera compares against it, so a change of format
// changes which ids can be opened.
std::string hardwareIdOf(const gev::DeviceInfo& d) {
    const auto& m = d.data.mac;
    if (std::all_of(m.begin(), m.end(), [](uint8_t b) { return b == 0; })) return gev::ipToString(d.ip);
    return gev::macToString(m);
}

std::vector<gev::DeviceInfo> discoverOn(const std::vector<std::string>& ifaces) {
    gev::DiscoveryOptions o;
    o.adapters = ifaces;
    {
        // The targets are copied in a scope of their own, so the settings lock is released before
        // discovery starts to wait for replies.
        auto& s = settings();
        std::lock_guard lk(s.mutex);
        o.unicastTargets = s.targets;
    }
    o.timeoutMs = 200;
    std::vector<gev::DeviceInfo> out;
    // A camera that answers more than once, for instance through two interfaces, is kept once,
    // with its first reply.
    std::set<std::string> seen;
    for (auto& d : gev::discover(o))
        if (seen.insert(hardwareIdOf(d)).second) out.push_back(d);
    return out;
}

}  // namespace corsivane

using namespace corsivane;

extern "C" {

KS_API KSError KS_enumDevicesEx(const char* className, const char*, KSHandle, uint32_t index, char* pDeviceName,
                                uint32_t) {
    KS_GUARD_DRIVER();
    if (!className || !pDeviceName) return KSERROR_MISSING_PARAMETER;
    if (strcasecmp(className, "NET") != 0) return KSERROR_NOT_SUPPORTED;
    // The adapters are listed anew on each call, so an index can mean another adapter if the
    // host's interfaces change during an enumeration.
    const auto list = gev::listAdapters();
    if (index >= list.size()) return KSERROR_END_OF_LIST;
    // The size is fixed here and not passed in: the caller's buffer must have room for 256 bytes.
    putText(pDeviceName, 256, list[index].name);
    return KS_OK;
}

KS_API KSError KS_getDeviceInfo(const char* deviceName, KSDeviceInfo* info, uint32_t) {
    KS_GUARD_DRIVER();
    if (!deviceName || !info) return KSERROR_MISSING_PARAMETER;
    if (info->structSize != sizeof(KSDeviceInfo)) return KSERROR_INVALID_PARAMETER;
    for (const auto& a : gev::listAdapters()) {
        if (a.name != deviceName) continue;
        // Clearing starts at byte 4 and so leaves the size the caller filled in. Fields not set
        // below, such as friendlyName for an adapter that doesn't count as a kit adapter, stay
        // zero.
        std::memset(reinterpret_cast<uint8_t*>(info) + 4, 0, sizeof(KSDeviceInfo) - 4);
        putText(info->deviceName, sizeof info->deviceName, a.name);
        putText(info->deviceText, sizeof info->deviceText,
                "Network adapter " + a.name + " (" + gev::ipToString(a.ip) + ")");
        bool kit;
        {
            auto& s = settings();
            std::lock_guard lk(s.mutex);
            // A configured set decides alone, even for a loopback adapter; without one, every
            // adapter except loopback counts.
            kit = s.kitAdapters ? s.kitAdapters->count(a.name) > 0 : !a.loopback;
        }
        if (kit) putText(info->friendlyName, sizeof info->friendlyName, "Kithara Network Adapter " + a.name);
        putText(info->pciLocation, sizeof info->pciLocation, a.pciLocation);
        std::memcpy(info->mac, a.mac.data(), 6);
        return KS_OK;
    }
    return KSERROR_NOT_FOUND;
}

KS_API KSError KS_openNetworkAdapter(KSHandle* phAdapter, const char* deviceName, KSNetworkAdapterConfig* config,
                                     uint32_t) {
    KS_GUARD_DRIVER();
    if (!phAdapter || !deviceName || !config) return KSERROR_MISSING_PARAMETER;
    *phAdapter = KS_INVALID_HANDLE;
    // Only the size of config is checked; nothing else in it is read here.
    if (config->structSize != sizeof(KSNetworkAdapterConfig)) return KSERROR_INVALID_PARAMETER;
    const auto list = gev::listAdapters();
    if (std::none_of(list.begin(), list.end(), [&](const gev::Adapter& a) { return a.name == deviceName; }))
        return KSERROR_NOT_FOUND;
    auto a = std::make_shared<Adapter>();
    a->name = deviceName;
    a->cpu = targetProcessor();
    *phAdapter = addHandle(Kind::Adapter, a);
    return *phAdapter ? KS_OK : KSERROR_OUT_OF_MEMORY;
}

KS_API KSError KS_openNetworkAdapterEx(KSHandle* phAdapter, KSHandle, KSNetworkAdapterConfig* config, uint32_t) {
    KS_GUARD_DRIVER();
    if (!phAdapter || !config) return KSERROR_MISSING_PARAMETER;
    *phAdapter = KS_INVALID_HANDLE;
    if (config->structSize != sizeof(KSNetworkAdapterConfig)) return KSERROR_INVALID_PARAMETER;
    // A virtual adapter is tied to no host interface and starts without members;
    // KS_aggregateNetworkAdapter adds them.
    auto a = std::make_shared<Adapter>();
    a->name = "Kithara Virtual Adapter";
    a->isVirtual = true;
    a->cpu = targetProcessor();
    *phAdapter = addHandle(Kind::Adapter, a);
    return *phAdapter ? KS_OK : KSERROR_OUT_OF_MEMORY;
}

KS_API KSError KS_aggregateNetworkAdapter(KSHandle hVirtual, KSHandle hMember, uint32_t) {
    KS_GUARD_DRIVER();
    auto v = get<Adapter>(hVirtual, Kind::Adapter);
    auto m = get<Adapter>(hMember, Kind::Adapter);
    if (!v || !m) return KSERROR_INVALID_HANDLE;
    // Members must be host adapters, which keeps interfaces() one level deep: it reads the stored
    // names and never has to follow a member.
    if (!v->isVirtual || m->isVirtual || v == m) return KSERROR_INVALID_PARAMETER;
    std::lock_guard lk(v->mutex);
    for (auto& e : v->members)
        if (e.first == hMember) return KSERROR_RESOURCE_IN_USE;
    // The name is stored beside the handle, so interfaces() needs no lookup of the member later.
    // Duplicates are judged by handle alone.
    v->members.emplace_back(hMember, m->name);
    return KS_OK;
}

KS_API KSError KS_closeNetworkAdapter(KSHandle hAdapter, uint32_t) {
    KS_GUARD_DRIVER();
    return removeHandle(hAdapter, Kind::Adapter) ? KS_OK : KSERROR_INVALID_HANDLE;
}

KS_API KSError KS_execNetworkCommand(KSHandle hAdapter, uint32_t command, void* pParam, uint32_t) {
    KS_GUARD_DRIVER();
    auto a = get<Adapter>(hAdapter, Kind::Adapter);
    if (!a) return KSERROR_INVALID_HANDLE;
    if (!pParam) return KSERROR_MISSING_PARAMETER;
    std::lock_guard lk(a->mutex);
    switch (command) {
        // pParam must point to a whole configuration structure in both directions, as no length is
        // passed to check it against.
        case KS_NETWORK_SET_IP_CONFIG: std::memcpy(&a->ip, pParam, sizeof a->ip); return KS_OK;
        case KS_NETWORK_GET_IP_CONFIG: std::memcpy(pParam, &a->ip, sizeof a->ip); return KS_OK;
        default: return KSERROR_NOT_SUPPORTED;
    }
}

KS_API KSError KS_enumCameras(KSHandle hAdapter, uint32_t index, KSCameraInfo* info, uint32_t) {
    KS_GUARD_DRIVER();
    if (!info) return KSERROR_MISSING_PARAMETER;
    if (info->structSize != sizeof(KSCameraInfo)) return KSERROR_INVALID_PARAMETER;
    auto a = get<Adapter>(hAdapter, Kind::Adapter);
    if (!a) return KSERROR_INVALID_HANDLE;
    const auto ifaces = a->interfaces();
    if (ifaces.empty()) return KSERROR_END_OF_LIST;
    bool refresh;
    {
        std::lock_guard lk(a->mutex);
        // Index 0 starts a new discovery, and so does an index past the cached list. With two
        // cameras, index 0 discovers, index 1 reads the cache, and index 2 discovers again before
        // it reports the end of the list.
        refresh = index == 0 || index >= a->found.size();
    }
    if (refresh) {
        std::vector<gev::DeviceInfo> found;
        // Discovery runs without the adapter's lock and fills a local list. If it fails, the
        // function returns here and the earlier list stays in place.
        const KSError r = guarded([&] {
            found = discoverOn(ifaces);
            return KS_OK;
        });
        if (r != KS_OK) return r;
        std::lock_guard lk(a->mutex);
        a->found = std::move(found);
    }
    std::lock_guard lk(a->mutex);
    // The bound is tested again because the list may have been replaced since the first test, by
    // this call or by another thread.
    if (index >= a->found.size()) return KSERROR_END_OF_LIST;
    // This is a reference into the cached list, so the lock has to stay held until the last field
    // is copied.
    const auto& d = a->found[index];
    std::memset(reinterpret_cast<uint8_t*>(info) + 4, 0, sizeof(KSCameraInfo) - 4);
    putText(info->hardwareId, sizeof info->hardwareId, hardwareIdOf(d));
    putText(info->vendor, sizeof info->vendor, d.data.manufacturer);
    putText(info->model, sizeof info->model, d.data.model);
    putText(info->serialNumber, sizeof info->serialNumber, d.data.serial);
    info->ipAddress = d.ip;
    info->subnetMask = d.data.mask;
    info->gateway = d.data.gateway;
    info->localAddress = d.localIp;
    putText(info->deviceVersion, sizeof info->deviceVersion, d.data.version);
    putText(info->userName, sizeof info->userName, d.data.userName);
    return KS_OK;
}

}  // extern "C"
