// Scripted discovery through the model's call table: each run of vyxDiscoverDevices
// sends that run's reports through the callback; vyxGetDeviceInfo answers from the last
// report of the latest run, as the library answers from its last device list.
#pragma once

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "model/ScopedVyxCalls.h"
#include "model/VyxCalls.h"

namespace script {

// Replaces the library's discovery and producer calls, so that a dialog can be driven by reports a
// test wrote beforehand. A test creates a Scope, fills state() with runs built from device() and
// report(), then lets the code under test reach discover(). That call picks its run by the number
// of earlier calls, stores the run's last report and sends the reports to the callback;
// deviceInfo() and unsupportedInfo() answer from what it stored. The static State outlives a
// Scope, so each new Scope clears it.
inline vyxDeviceInfo device(const std::string& serial, std::uint32_t status, const std::string& tl = "TL1",
                            const std::string& tlId = "mock.tl") {
    vyxDeviceInfo d{};
    // The address ends in the serial's last two characters: "A1" gives 00:11:22:33:44:A1, which
    // parses as a MAC address only if both are hex digits. A one-character serial gets 00.
    std::snprintf(d.deviceID, sizeof(d.deviceID), "dev-%s@00:11:22:33:44:%s", serial.c_str(),
                  serial.size() >= 2 ? serial.substr(serial.size() - 2).c_str() : "00");
    std::snprintf(d.displayName, sizeof(d.displayName), "Cam %s@192.168.3.%d", serial.c_str(),
                  static_cast<int>(serial.back()));
    std::snprintf(d.model, sizeof(d.model), "LS-4K");
    std::snprintf(d.vendor, sizeof(d.vendor), "Brindlemar");
    std::snprintf(d.serialNumber, sizeof(d.serialNumber), "%s", serial.c_str());
    std::snprintf(d.interfaceID, sizeof(d.interfaceID), "if0");
    std::snprintf(d.version, sizeof(d.version), "1.0");
    std::snprintf(d.tlDisplayName, sizeof(d.tlDisplayName), "%s", tl.c_str());
    std::snprintf(d.tlPathName, sizeof(d.tlPathName), "/opt/%s.cti", tl.c_str());
    std::snprintf(d.tlID, sizeof(d.tlID), "%s", tlId.c_str());
    d.accessStatus = status;
    return d;
}

inline vyxDiscoveryInfo report(const std::vector<vyxDeviceInfo>& devices, bool inProgress = false,
                               double progress = 100.0) {
    vyxDiscoveryInfo r{};
    r.numDevices = static_cast<std::uint32_t>(devices.size());
    r.progress = progress;
    r.inProgress = inProgress ? 1 : 0;
    for (std::size_t i = 0; i < devices.size() && i < VYX_MAX_DISCOVERED; ++i) r.devices[i] = devices[i];
    return r;
}

struct State {
    std::mutex mutex;
    std::vector<std::vector<vyxDiscoveryInfo>> runs;  // the last run repeats
    std::atomic<int> discoverCalls{0};
    vyxDiscoveryInfo library{};
    std::map<std::string, vyxErr> producerCodes;  // file name -> result of the info call
    std::vector<std::string> producers;           // the library's producer list
    std::string lastPaths;
    bool throwInDiscovery = false;
    std::atomic<bool> gateOpen{true};  // a run waits here until the test opens it
    std::atomic<bool> returned{false};
    // Cameras found but not supported, with the reason, per run (the last run repeats).
    std::vector<std::vector<std::pair<vyxDeviceInfo, std::string>>> unsupportedRuns;
    std::vector<std::pair<vyxDeviceInfo, std::string>> unsupported;
};

inline State& state() {
    static State s;
    return s;
}

// Picks the run and updates the stored lists under the lock, but calls back and waits at the gate
// without it: a callback may ask deviceInfo(), and the mutex is not recursive. With no runs
// scripted it sends nothing, leaves info untouched and still returns 0.
inline vyxErr discover(vyxDiscoveryInfo* info, std::uint64_t, vyxDiscoveryCallback callback, const char* paths,
                       std::uint8_t) {
    State& s = state();
    std::vector<vyxDiscoveryInfo> run;
    {
        std::lock_guard lock(s.mutex);
        s.lastPaths = paths ? paths : "";
        const int call = s.discoverCalls.load();
        if (s.throwInDiscovery) {
            // Counted before the throw, so a test that waits on discoverCalls also sees the failed
            // run.
            ++s.discoverCalls;
            throw std::runtime_error("scripted failure");
        }
        // The call number is capped at the last entry: with two runs, calls 0, 1 and 5 get entries
        // 0, 1 and 1.
        if (!s.runs.empty()) run = s.runs[std::min<std::size_t>(call, s.runs.size() - 1)];
        // Stored ahead of the callbacks, so deviceInfo() already answers from the final report
        // while earlier ones are still being delivered.
        if (!run.empty()) s.library = run.back();
        if (!s.unsupportedRuns.empty())
            s.unsupported = s.unsupportedRuns[std::min<std::size_t>(call, s.unsupportedRuns.size() - 1)];
    }
    for (auto& r : run) {
        if (callback) callback(&r);
    }
    while (!s.gateOpen.load()) std::this_thread::yield();
    if (!run.empty()) *info = run.back();
    // Raised only after the reports are out and info is filled, so a waiting test knows that the
    // run's data was delivered.
    ++s.discoverCalls;
    s.returned = true;
    return 0;
}

inline vyxErr deviceInfo(std::uint32_t index, vyxDeviceInfo* out) {
    std::lock_guard lock(state().mutex);
    if (index >= state().library.numDevices) return -104;
    *out = state().library.devices[index];
    return 0;
}

inline vyxErr unsupportedInfo(std::uint32_t index, vyxDeviceInfo* out, char* reason, std::uint64_t size) {
    std::lock_guard lock(state().mutex);
    if (index >= state().unsupported.size()) return -104;
    *out = state().unsupported[index].first;
    std::snprintf(reason, size, "%s", state().unsupported[index].second.c_str());
    return 0;
}

inline vyxErr producerCount(std::uint32_t* count) {
    *count = static_cast<std::uint32_t>(state().producers.size());
    return 0;
}

inline vyxErr producerPath(char* path, std::uint64_t size, std::uint32_t index) {
    if (index >= state().producers.size()) return -105;
    std::snprintf(path, size, "%s", state().producers[index].c_str());
    return 0;
}

inline vyxErr producerInfo(vyxTLProducerInfos* info, const char* path) {
    const std::string p = path;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so a bare file name is
    // kept whole. "/opt/TL1.cti" becomes "TL1.cti", the form of key producerCodes uses.
    const std::string name = p.substr(p.find_last_of('/') + 1);
    auto it = state().producerCodes.find(name);
    if (it != state().producerCodes.end() && it->second != 0) return it->second;
    std::snprintf(info->id, sizeof(info->id), "%s", name.c_str());
    return 0;
}

inline vyxErr ignoreSubnet(bool) { return 0; }

// Installs the script for its lifetime; the state starts empty.
class Scope {
public:
    // The calls go in before the state is cleared, so a test fills state() after creating the
    // Scope and starts no discovery until then. Table entries that makeCalls() does not replace
    // stay the library's own.
    Scope() : m_scope(makeCalls()) {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.runs.clear();
        s.discoverCalls = 0;
        s.library = {};
        s.producerCodes.clear();
        s.producers.clear();
        s.lastPaths.clear();
        s.throwInDiscovery = false;
        s.gateOpen = true;
        s.returned = false;
        s.unsupportedRuns.clear();
        s.unsupported.clear();
    }

private:
    static VYX::VyxCalls makeCalls() {
        VYX::VyxCalls c = VYX::libraryVyxCalls();
        c.discoverDevices = &discover;
        c.getDeviceInfo = &deviceInfo;
        c.getUnsupportedDeviceInfo = &unsupportedInfo;
        c.getNumberOfTLProducers = &producerCount;
        c.getTLProducerPathByIndex = &producerPath;
        c.getTLProducerInfobyFilePath = &producerInfo;
        c.setIgnoreSubnetEnabled = &ignoreSubnet;
        return c;
    }
    VYX::ScopedVyxCalls m_scope;
};

}  // namespace script
