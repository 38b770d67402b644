// Private to the network part: its settings, the mapping of the layers below
// onto kit codes, adapters and discovery.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <genapi/GenApi.h>

#include "gev/gev.h"
#include "internal.h"

namespace corsivane {

// Largest image a stream makes room for; each stream holds several such slots.
constexpr uint64_t kDefaultMaxPayloadBytes = 64ull << 20;

struct NetSettings {
    std::mutex mutex;
    std::vector<uint32_t> targets;
    // Adapters given to the kit; unset: every adapter but loopback, as nothing
    // here takes an adapter away from the system.
    std::optional<std::set<std::string>> kitAdapters;
    uint64_t maxPayloadBytes = kDefaultMaxPayloadBytes;
};

// Read from the environment on first use.
NetSettings& settings();
// The pieces of s between any of seps, spaces dropped, empty pieces left out.
std::vector<std::string> split(const std::string& s, const char* seps);

// A text field of width bytes, cut to fit and zero-padded.
void putText(char* dst, size_t width, const std::string& s);
KSError errorOf(const gev::Error& e);

// Runs f and turns the exceptions of the layers below into kit codes.
template <class F>
KSError guarded(F&& f) {
    try {
        return f();
    } catch (const gev::Error& e) {
        return errorOf(e);
    } catch (const GenICam::AccessException&) {
        return KSERROR_ACCESS_DENIED;
    } catch (const GenICam::OutOfRangeException&) {
        return KSERROR_OUT_OF_RANGE;
    } catch (const GenICam::InvalidArgumentException&) {
        return KSERROR_INVALID_PARAMETER;
    } catch (const GenICam::TimeoutException&) {
        return KSERROR_TIMEOUT;
    } catch (const std::bad_alloc&) {
        return KSERROR_OUT_OF_MEMORY;
    } catch (const std::exception&) {
        return KSERROR_IO;
    }
}

struct Adapter : Object {
    std::mutex mutex;
    std::string name;
    bool isVirtual = false;
    std::vector<std::pair<KSHandle, std::string>> members;
    KSIpConfig ip{};
    int32_t cpu = -1;
    std::vector<gev::DeviceInfo> found;

    // The host interfaces it stands for: its own, or a virtual adapter's members'.
    std::vector<std::string> interfaces();
};

// A camera's kit name: its MAC, or its IP address where it reports no MAC.
std::string hardwareIdOf(const gev::DeviceInfo& d);
// The cameras answering on these interfaces (and at the unicast targets), each once.
std::vector<gev::DeviceInfo> discoverOn(const std::vector<std::string>& ifaces);

}  // namespace corsivane
