/*
 * Reaches cameras through the kit's VYX back end. KitBackend lists the adapters and makes a
 * KitAdapter for a set of names; that object opens the adapter, searches for cameras and turns the
 * kit's records into LXKitCameraInfo. Both share one KitState, which keeps the back-end object
 * alive until the last adapter is gone. Calls that go through Kit() report failures as LXKitError
 * with a GenTL code, the one exception type that LXGevInterface handles around its back-end calls
 * when opening, discovering and looking up cameras.
 */
#include "LXGevKitBackend.h"

#include <backend/AcquisitionDeviceKithara.h>
#include <backend/GEVBackend.h>
#include <backend/NetworkAdapterKithara.h>
#include <model/Exceptions.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "LXGevStreamSource.h"

using namespace GenTL;

namespace {

// Runs a back-end call and turns its failures into LXKitError with the GenTL code.
template <typename Call>
auto Kit(Call&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const VYX::GenericException& e) {
        // Only this exception type carries a kit error code that can be translated.
        throw LXKitError(vyxErrorToGenTLError(e.getErrorCode()), e.what());
    } catch (const LXKitError&) {
        throw;
    } catch (const std::exception& e) {
        throw LXKitError(GC_ERR_ERROR, e.what());
    }
}

// Reads at most `width` bytes, so a field filled to its last byte without a terminator is still
// read correctly: "ABCD" in four bytes gives four characters, "AB" followed by zeros gives two.
LXString FieldText(const char* field, size_t width) { return LXString(field, strnlen(field, width)); }

// The back-end object and the lock that serialises the calls made on it: the back end
// has no lock of its own, and the system's discovery thread and consumer threads both
// reach it.
struct KitState {
    explicit KitState(const LXString& directory) : backend(true, true, directory.c_str()) {}
    std::mutex lock;
    VYX::GEVBackendKithara backend;
};

// Uses its own lock and not the one in KitState, so a discovery run of several seconds does not
// keep callers of KitBackend waiting.
class KitAdapter : public LXKitNetworkAdapter {
public:
    KitAdapter(std::shared_ptr<KitState> state, std::shared_ptr<VYX::NetworkInterface> adapter)
        : m_state(std::move(state)), m_adapter(std::move(adapter)) {}
    ~KitAdapter() override {
        // The adapter object closes itself; it must go before the back end it uses.
        std::lock_guard<std::mutex> lock(m_lock);
        m_adapter.reset();
    }

    void Open() override {
        std::lock_guard<std::mutex> lock(m_lock);
        Kit([&] { m_adapter->open(); });
    }
    void Close() override {
        std::lock_guard<std::mutex> lock(m_lock);
        Kit([&] { m_adapter->close(); });
    }
    bool IsOpen() override {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_adapter->isOpen();
    }
    void UpdateCameraList(uint64_t timeoutMs) override {
        std::lock_guard<std::mutex> lock(m_lock);
        Kit([&] { m_adapter->discoverCameras(LXKitDiscoverySeconds(timeoutMs)); });
    }
    std::vector<LXKitCameraInfo> Cameras() override {
        std::vector<std::shared_ptr<VYX::AcquisitionDeviceKithara>> cameras;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Only the list of shared pointers is copied under the lock. The copy keeps the
            // cameras alive while their records are read below, even if the adapter replaces its
            // list.
            cameras = m_adapter->cameras();
        }
        std::vector<LXKitCameraInfo> result;
        for (const auto& camera : cameras) {
            if (!camera) continue;
            const vyxDeviceInfo info = camera->getDeviceInfo();
            const KSCameraInfo& kit = camera->cameraInfo();
            LXKitCameraInfo c;
            c.id = FieldText(info.deviceID, sizeof info.deviceID);
            c.vendor = FieldText(info.vendor, sizeof info.vendor);
            c.displayName = FieldText(info.displayName, sizeof info.displayName);
            c.userDefinedName = FieldText(kit.userName, sizeof kit.userName);
            c.serialNumber = FieldText(info.serialNumber, sizeof info.serialNumber);
            c.version = FieldText(kit.deviceVersion, sizeof kit.deviceVersion);
            // If the text does not parse, both words keep the values they had in the new record.
            LXParseKitMac(FieldText(kit.hardwareId, sizeof kit.hardwareId), &c.macHigh, &c.macLow);
            c.ip = kit.ipAddress;
            c.subnetMask = kit.subnetMask;
            c.gateway = kit.gateway;
            // The handle LXGevInterface::OpenDevice needs; without it a listed camera cannot be
            // opened.
            c.camera = camera;
            result.push_back(std::move(c));
        }
        return result;
    }

private:
    // Holds the back end in place for as long as this adapter exists, even after KitBackend is
    // gone.
    std::shared_ptr<KitState> m_state;
    std::mutex m_lock;
    std::shared_ptr<VYX::NetworkInterface> m_adapter;
};

class KitBackend : public LXKitBackend {
public:
    explicit KitBackend(const LXString& directory) : m_state(std::make_shared<KitState>(directory)) {}

    void Open() override {
        std::lock_guard<std::mutex> lock(m_state->lock);
        Kit([&] { m_state->backend.open(); });
    }
    void DiscoverAdapters() override {
        std::lock_guard<std::mutex> lock(m_state->lock);
        Kit([&] { m_state->backend.discoverAdapters(); });
    }
    std::vector<LXString> AdapterNames() override {
        std::lock_guard<std::mutex> lock(m_state->lock);
        return AdapterNamesOf(m_state->backend.adapters());
    }
    // One adapter object is made for all the names together, with the records in the order of the
    // names. The first record with a matching name is taken. One unknown name makes the whole call
    // fail before the back end creates anything.
    std::shared_ptr<LXKitNetworkAdapter> CreateNetworkInterfaces(const std::vector<LXString>& names) override {
        std::lock_guard<std::mutex> lock(m_state->lock);
        const std::vector<VYX::AdapterInfo> known = m_state->backend.adapters();
        std::vector<VYX::AdapterInfo> records;
        for (const LXString& name : names) {
            bool found = false;
            for (const VYX::AdapterInfo& a : known) {
                if (a.deviceName == name) {
                    records.push_back(a);
                    found = true;
                    break;
                }
            }
            if (!found) throw LXKitError(GC_ERR_INVALID_ID, "the back end has no adapter " + name);
        }
        std::shared_ptr<VYX::NetworkInterface> adapter;
        Kit([&] { m_state->backend.createNetworkInterfaces(adapter, records); });
        // The back end can return without an exception and still leave the pointer empty;
        // KitAdapter uses it unchecked, so this is caught here.
        if (!adapter) throw LXKitError(GC_ERR_ERROR, "the back end made no adapter object");
        return std::make_shared<KitAdapter>(m_state, std::move(adapter));
    }
    bool IncreasedInterruptInterval() override {
        std::lock_guard<std::mutex> lock(m_state->lock);
        return m_state->backend.increasedInterruptInterval();
    }
    void SetIncreasedInterruptInterval(bool on) override {
        std::lock_guard<std::mutex> lock(m_state->lock);
        m_state->backend.setIncreasedInterruptInterval(on);
    }

private:
    std::shared_ptr<KitState> m_state;
};

}  // namespace

std::vector<LXString> AdapterNamesOf(const std::vector<VYX::AdapterInfo>& adapters) {
    // All names are collected first, because an alias may come before the name it belongs to.
    std::vector<LXString> all;
    for (const VYX::AdapterInfo& a : adapters) all.push_back(a.deviceName);
    std::vector<LXString> names;
    for (const LXString& name : all) {
        const size_t colon = name.find(':');
        // A name is an alias only if the part before the colon is listed too: "eth0", "eth0:1",
        // "eth0" give just "eth0", while "eth1:2" without an "eth1" is kept.
        const bool alias =
            colon != LXString::npos && std::find(all.begin(), all.end(), name.substr(0, colon)) != all.end();
        if (!alias && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

uint32_t LXKitDiscoverySeconds(uint64_t timeoutMs) {
    constexpr uint64_t kLimit = VYX::NetworkAdapterKithara::kUpdateTimeoutSeconds;
    if (timeoutMs == ~uint64_t{0}) return static_cast<uint32_t>(kLimit);
    const uint64_t seconds = timeoutMs / 1000;
    // 5000 ms give 4 s; 1500 ms give 1 - 1 = 0, raised to 1 s. The test for zero matters because
    // the type is unsigned: for 500 ms, 0 - 1 would wrap round and end up as the upper limit.
    return static_cast<uint32_t>(std::clamp<uint64_t>(seconds > 0 ? seconds - 1 : 0, 1, kLimit));
}

// The outputs are written on success only. "00:11:22:33:44:55" gives high 0x0011 and low
// 0x22334455.
bool LXParseKitMac(const LXString& text, uint32_t* high, uint32_t* low) {
    unsigned b[6] = {};
    char sep[5] = {};
    char end = 0;
    const int n = std::sscanf(text.c_str(), "%2x%c%2x%c%2x%c%2x%c%2x%c%2x%c", &b[0], &sep[0], &b[1], &sep[1], &b[2],
                              &sep[2], &b[3], &sep[3], &b[4], &sep[4], &b[5], &end);
    // Six bytes and five separators make 11 fields. Fewer means the text is too short; 12 means a
    // character follows the last byte, which is what `end` is there to catch.
    if (n != 11) return false;
    for (char c : sep) {
        if (c != ':' && c != '-') return false;
    }
    *high = (b[0] << 8) | b[1];
    *low = (b[2] << 24) | (b[3] << 16) | (b[4] << 8) | b[5];
    return true;
}

std::unique_ptr<LXKitBackend> LXMakeKitBackend(const LXString& moduleDirectory) {
    LXString directory = moduleDirectory;
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    // The back-end object is built inside Kit() so that a failing constructor is reported like
    // other kit errors. The back end is not opened yet.
    return Kit([&] { return std::make_unique<KitBackend>(directory); });
}
