// Network ports driven by the real-time kit, single or aggregated into one
// virtual adapter, and the cameras behind them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <corsivane/corsivane.h>

#include "model/Module.h"

namespace VYX {

// Declared by name alone, which is enough for the shared pointers below; code that looks into a
// camera has to include its full class.
class AcquisitionDeviceKithara;

struct AdapterInfo {
    std::string deviceName;
    std::string description;
    std::string deviceText;
    // Slot and port start at -1, so a description nobody filled in differs from one that names
    // slot 0 or port 0.
    std::int32_t pciSlot = -1;
    std::int32_t pciPort = -1;
    std::uint8_t isVirtual = 0;
    std::uint8_t index = 0;
};

inline constexpr const char* kVirtualAdapterName = "Kithara Virtual Adapter";

class NetworkInterface : public ModuleInterface {
public:
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() = 0;
    virtual std::string deviceName() = 0;
    virtual void setIpConfig(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3, std::uint32_t m0,
                             std::uint32_t m1, std::uint32_t m2, std::uint32_t m3, std::uint32_t g0, std::uint32_t g1,
                             std::uint32_t g2, std::uint32_t g3) = 0;
    virtual void updateCameraList() = 0;
    virtual std::vector<std::shared_ptr<AcquisitionDeviceKithara>> cameras() = 0;
    virtual AdapterInfo adapterInfo() = 0;
    // Every camera that answers on the adapter, waiting up to the time-out for the first.
    virtual void discoverCameras(std::uint32_t timeoutSeconds) = 0;
};

class NetworkInterfaceBase : public NetworkInterface {
public:
    explicit NetworkInterfaceBase(const AdapterInfo& info);

    void registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                       CallbackUserData* userData) override;
    void unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) override;
    void getEventData(vyxEventType type, EventRecord** dataOut) override;
    vyxModuleLevel getLevel() override;
    std::shared_ptr<FeatureManagerInterface> getFeatureManager() override;
    void updateCameraList() override;
    // Returns a copy of the list: a caller can go on iterating while the original changes, and the
    // shared pointers keep its cameras alive after they have left the list. No lock is taken here,
    // so making the copy must not overlap with a change of the list on another thread.
    std::vector<std::shared_ptr<AcquisitionDeviceKithara>> cameras() override { return m_cameras; }

protected:
    std::vector<std::shared_ptr<AcquisitionDeviceKithara>> m_cameras;
    Module m_module;
};

class NetworkAdapterKithara : public NetworkInterfaceBase {
public:
    // Discovery time-out of updateCameraList, seconds.
    static constexpr std::uint32_t kUpdateTimeoutSeconds = 25;

    NetworkAdapterKithara(const AdapterInfo& info, std::int32_t targetCPU, KSHandle backendBlock, bool openCameraFlag,
                          bool increasedInterruptInterval);
    ~NetworkAdapterKithara() override;

    std::string getName() override { return m_module.getName(); }
    vyxHandle nativeHandle() override { return m_module.nativeHandle(); }
    void open() override;
    void close() override;
    // Open means that the module holds a non-zero handle; there is no separate flag. open and
    // close therefore have to keep the module handle in step, or this answer goes wrong.
    bool isOpen() override { return nativeHandle() != 0; }
    std::string deviceName() override { return m_info.deviceName; }
    void setIpConfig(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3, std::uint32_t m0,
                     std::uint32_t m1, std::uint32_t m2, std::uint32_t m3, std::uint32_t g0, std::uint32_t g1,
                     std::uint32_t g2, std::uint32_t g3) override;
    AdapterInfo adapterInfo() override { return m_info; }
    void discoverCameras(std::uint32_t timeoutSeconds) override;

    void addAggregatedAdapters(const std::vector<std::shared_ptr<NetworkAdapterKithara>>& adapters);
    // Hands out the list itself, not a copy: the reference is good while this adapter lives, and
    // iterators into it can end when the list changes.
    const std::vector<std::shared_ptr<NetworkAdapterKithara>>& members() const { return m_members; }
    std::int32_t targetCPU() const { return m_targetCPU; }
    KSIpConfig ipConfig() const { return m_ipConfig; }

private:
    void applyIpConfig();

    // deviceName() and adapterInfo() answer from this copy without asking the kit, so they work on
    // a closed adapter too.
    AdapterInfo m_info;
    KSHandle m_sharedMemoryHandle;
    std::int32_t m_targetCPU;
    // Shared ownership: a member adapter lives at least as long as the aggregate that lists it.
    // Two adapters listing each other would keep each other alive for ever, so membership has to
    // run one way.
    std::vector<std::shared_ptr<NetworkAdapterKithara>> m_members;
    // All zero until a configuration is set; ipConfig() returns a copy, so a later change does not
    // reach earlier callers.
    KSIpConfig m_ipConfig{};
    bool m_openCameraFlag;
    bool m_increasedInterruptInterval;
};

}  // namespace VYX
