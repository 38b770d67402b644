// Discovery: cameras answering a broadcast on every adapter and the unicast
// targets (GEVSetDiscoveryTargets, else DEVEVALIB_DISCOVERY_TARGETS).
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "internal.h"

namespace devevalib {

using namespace detail;

namespace {

// Guards g_targets and g_targetsSet together, so a discovery that runs while the list is being
// replaced copies either the old targets or the new ones.
std::mutex g_targetsMutex;
std::vector<uint32_t> g_targets;  // host order
// Once set it stays set, even for an empty list, so the environment variable is no longer
// consulted.
bool g_targetsSet = false;

std::vector<uint32_t> discoveryTargets() {
    std::lock_guard lk(g_targetsMutex);
    if (g_targetsSet) return g_targets;
    std::vector<uint32_t> out;
    if (const char* t = std::getenv("DEVEVALIB_DISCOVERY_TARGETS")) {
        std::string s(t);
        size_t pos = 0;
        while (pos <= s.size()) {
            const size_t end = std::min(s.find_first_of(",; ", pos), s.size());
            const std::string one = s.substr(pos, end - pos);
            in_addr a{};
            // Only dotted IPv4 addresses pass; host names and malformed pieces are dropped
            // silently.
            if (!one.empty() && ::inet_pton(AF_INET, one.c_str(), &a) == 1) out.push_back(ntohl(a.s_addr));
            pos = end + 1;
        }
    }
    return out;
}

}  // namespace

void GEVSetDiscoveryTargets(const uint32_t* ips, size_t count) {
    std::lock_guard lk(g_targetsMutex);
    g_targets.clear();
    // A null ips leaves the list empty whatever count says.
    for (size_t i = 0; ips && i < count; ++i) g_targets.push_back(ntohl(ips[i]));
    g_targetsSet = true;
}

uint16_t GEVDiscovery(GEVDiscoveryList* list, uint32_t flags, uint32_t timeoutMs, uint32_t reserved,
                      uint16_t reserved2) {
    if (!list || flags || reserved || reserved2 || timeoutMs == 0 || timeoutMs > 60000) return STATUS_INVALID_PARAMETER;
    // Clearing first leaves count at 0 if discovery throws, and adapterMask at 0 if no adapter
    // matches.
    std::memset(list, 0, sizeof *list);
    gev::DiscoveryOptions o;
    o.unicastTargets = discoveryTargets();
    o.timeoutMs = int(timeoutMs);
    std::vector<gev::DeviceInfo> found;
    std::vector<gev::Adapter> adapters;
    try {
        found = gev::discover(o);
        adapters = gev::listAdapters();
    } catch (const gev::Error& e) {
        return statusOf(e);
    }
    for (const auto& d : found) {
        // Cameras beyond kMaxCameras are left out and the call still returns STATUS_OK.
        if (list->count == kMaxCameras) break;
        GEVCameraEntry& e = list->cameras[list->count++];
        e.ip = htonl(d.ip);
        copyText(e.manufacturer, sizeof e.manufacturer, d.data.manufacturer);
        copyText(e.model, sizeof e.model, d.data.model);
        copyText(e.version, sizeof e.version, d.data.version);
        copyText(e.serial, sizeof e.serial, d.data.serial);
        std::memcpy(e.mac, d.data.mac.data(), std::min(sizeof e.mac, d.data.mac.size()));
        e.adapterIp = htonl(d.localIp);
        copyText(e.adapterName, sizeof e.adapterName, d.adapterName);
        // Both name and address must match, because one adapter can carry several addresses with
        // different masks.
        for (const auto& a : adapters)
            if (a.name == d.adapterName && a.ip == d.localIp) e.adapterMask = htonl(a.mask);
    }
    return STATUS_OK;
}

}  // namespace devevalib
