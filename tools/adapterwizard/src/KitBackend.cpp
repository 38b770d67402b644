#include "KitBackend.h"

#include "backend/GEVBackend.h"

#include <corsivane/corsivane.h>

#include <cstring>

namespace ivelton {

namespace {

// The real-time back end as the wizard builds it: kernel module beside the
// program, one processor per adapter.
class RealtimeKitBackend final : public KitBackend {
public:
    RealtimeKitBackend() : m_backend(true, true, "") {}

    void open() override { m_backend.open(); }
    void enumerateAdapters() override { m_backend.enumerateAdapters(); }
    std::vector<AdapterRecord> adapters() const override {
        std::vector<AdapterRecord> out;
        for (const VYX::AdapterInfo& a : m_backend.adapters()) {
            // The kit names the adapters given to it; the others (loopback) are the system's.
            if (kitFriendlyName(a.deviceName).empty()) continue;
            out.push_back({a.deviceName, a.description, a.deviceText, a.pciSlot, a.pciPort, a.isVirtual, a.index});
        }
        return out;
    }
    std::string getAdapterDescription(const std::string& deviceName) override {
        return m_backend.getAdapterDescription(deviceName);
    }
    std::string getAdapterDeviceText(const std::string& deviceName) override {
        return m_backend.getAdapterDeviceText(deviceName);
    }

private:
    static bool deviceInfo(const std::string& deviceName, KSDeviceInfo& info) {
        std::memset(&info, 0, sizeof info);
        info.structSize = sizeof info;
        return KS_getDeviceInfo(deviceName.c_str(), &info, 0) == KS_OK;
    }
    static std::string kitFriendlyName(const std::string& deviceName) {
        KSDeviceInfo info;
        if (!deviceInfo(deviceName, info)) return {};
        return std::string(info.friendlyName, strnlen(info.friendlyName, sizeof info.friendlyName));
    }

    mutable VYX::GEVBackendKithara m_backend;
};

}  // namespace

std::unique_ptr<KitBackend> makeBuiltInKitBackend() { return std::make_unique<RealtimeKitBackend>(); }

bool kitDriverOpens() {
    if (KS_openDriver(nullptr) != KS_OK) return false;
    KS_closeDriver();
    return true;
}

}  // namespace ivelton
