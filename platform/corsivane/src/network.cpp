// The network part's settings (discovery targets, the kit's adapters, the
// largest image buffer: from the environment, or set by tests) and how the
// errors of the layers below read as kit codes. Adapters, cameras, features and
// streams are in adapters.cpp, cameras.cpp, features.cpp, streams.cpp, slots.cpp.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "network.h"

namespace corsivane {

std::vector<std::string> split(const std::string& s, const char* seps) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (std::strchr(seps, c)) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else if (c != ' ') {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

namespace {
NetSettings* g_settings = nullptr;
}  // namespace

NetSettings& settings() {
    static NetSettings* s = g_settings = [] {
        auto* n = new NetSettings;
        if (const char* t = std::getenv("CORSIVANE_DISCOVERY_TARGETS")) {
            for (const auto& a : split(t, ",;")) {
                in_addr addr{};
                if (inet_pton(AF_INET, a.c_str(), &addr) == 1) n->targets.push_back(ntohl(addr.s_addr));
            }
        }
        if (const char* a = std::getenv("CORSIVANE_ADAPTERS")) {
            n->kitAdapters.emplace();
            for (const auto& name : split(a, ":;,")) n->kitAdapters->insert(name);
        }
        if (const char* m = std::getenv("CORSIVANE_MAX_PAYLOAD_BYTES")) {
            char* end = nullptr;
            const unsigned long long v = std::strtoull(m, &end, 10);
            if (end != m && *end == '\0' && v > 0) n->maxPayloadBytes = v;
        }
        return n;
    }();
    return *s;
}

namespace {
// Freed with the library (unload or the end of the process), not by a static destructor.
__attribute__((destructor)) void freeSettings() { delete g_settings; }
}  // namespace

void putText(char* dst, size_t width, const std::string& s) {
    std::memset(dst, 0, width);
    std::memcpy(dst, s.data(), std::min(s.size(), width - 1));
}

KSError errorOf(const gev::Error& e) {
    switch (e.kind()) {
        case gev::ErrorKind::Timeout: return KSERROR_TIMEOUT;
        case gev::ErrorKind::Lost: return KSERROR_CAMERA_LOST;
        case gev::ErrorKind::InvalidArgument: return KSERROR_INVALID_PARAMETER;
        case gev::ErrorKind::NotOpen: return KSERROR_NOT_OPEN;
        case gev::ErrorKind::Status:
            if (e.status() == gev::status::AccessDenied || e.status() == gev::status::Busy) return KSERROR_DEVICE_BUSY;
            if (e.status() == gev::status::WriteProtect) return KSERROR_ACCESS_DENIED;
            if (e.status() == gev::status::InvalidAddress) return KSERROR_OUT_OF_RANGE;
            return KSERROR_IO;
        default: return KSERROR_IO;
    }
}

}  // namespace corsivane

using namespace corsivane;

extern "C" {

KS_API void KSX_setDiscoveryTargets(const uint32_t* addresses, uint32_t count) {
    auto& s = settings();
    std::lock_guard lk(s.mutex);
    s.targets.assign(addresses, addresses + (addresses ? count : 0));
}

KS_API void KSX_setKitAdapters(const char* names) {
    auto& s = settings();
    std::lock_guard lk(s.mutex);
    s.kitAdapters.reset();
    if (names) {
        s.kitAdapters.emplace();
        for (const auto& n : split(names, ":;,")) s.kitAdapters->insert(n);
    }
}

KS_API void KSX_setMaxPayloadBytes(uint64_t bytes) {
    auto& s = settings();
    std::lock_guard lk(s.mutex);
    s.maxPayloadBytes = bytes ? bytes : kDefaultMaxPayloadBytes;
}

}  // extern "C"
