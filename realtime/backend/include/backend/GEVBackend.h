// Entry object of the real-time back end: kit driver, back-end block, kernel
// module and the network adapters the kit can drive.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <corsivane/corsivane.h>
#include <realtime/shared_data.h>

#include "backend/NetworkAdapterKithara.h"
#include "model/Module.h"

namespace VYX {

// The kernel-side module's file name; the only place it is spelled.
inline constexpr const char* kKernelModuleFileName = "rushwick.so";

class GEVBackend : public ModuleInterface {
public:
    virtual void open() = 0;
    virtual void discoverAdapters() = 0;
    virtual std::vector<AdapterInfo> adapters() = 0;
    virtual void createNetworkInterfaces(std::shared_ptr<NetworkInterface>& out,
                                         const std::vector<AdapterInfo>& adapters) = 0;
    virtual void createNetworkInterface(std::shared_ptr<NetworkInterface>& out, const AdapterInfo& adapter) = 0;
    virtual void enumerateAdapters() = 0;
};

class GEVBackendBase : public GEVBackend {
public:
    explicit GEVBackendBase(const std::string& moduleName);

    void registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                       CallbackUserData* userData) override;
    void unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) override;
    void getEventData(vyxEventType type, EventRecord** dataOut) override;
    vyxModuleLevel getLevel() override;
    std::string getName() override;
    std::shared_ptr<FeatureManagerInterface> getFeatureManager() override;
    void discoverAdapters() override { enumerateAdapters(); }
    std::vector<AdapterInfo> adapters() override { return m_adapters; }
    void createNetworkInterfaces(std::shared_ptr<NetworkInterface>& out,
                                 const std::vector<AdapterInfo>& adapters) override;

protected:
    std::vector<AdapterInfo> m_adapters;
    Module m_module;
};

class GEVBackendKithara : public GEVBackendBase {
public:
    GEVBackendKithara(bool openCameraFlag, bool perAdapterProcessor, const char* kernelModuleDirectory);
    ~GEVBackendKithara() override;
    GEVBackendKithara(const GEVBackendKithara&) = delete;
    GEVBackendKithara& operator=(const GEVBackendKithara&) = delete;

    vyxHandle nativeHandle() override { return m_module.nativeHandle(); }
    void open() override;
    void close();
    void createNetworkInterfaces(std::shared_ptr<NetworkInterface>& out,
                                 const std::vector<AdapterInfo>& adapters) override;
    void createNetworkInterface(std::shared_ptr<NetworkInterface>& out, const AdapterInfo& adapter) override;
    void enumerateAdapters() override;

    // The kernel module's absolute path: in the given directory, or beside the
    // running program when none was given.
    std::string getKernelLibraryPath() const;
    std::int32_t getAdapterTargetCPU(std::uint8_t index) const;
    std::string getAdapterDescription(const std::string& deviceName) const;
    // The kit's description text of the adapter; the name itself when the kit does not answer.
    std::string getAdapterDeviceText(const std::string& deviceName) const;
    void closeKitharaHandles();

    bool increasedInterruptInterval() const { return m_increasedInterruptInterval; }
    void setIncreasedInterruptInterval(bool on) { m_increasedInterruptInterval = on; }
    int state() const { return m_state; }
    KSHandle getSharedDataHandle() const { return m_sharedMemHandle; }
    const KSSystemInformation& systemInfo() const { return m_systemInfo; }

private:
    SharedData* mapBlock(const char* callText);

    int m_state = 0;
    KSSystemInformation m_systemInfo{};
    KSHandle m_sharedMemHandle = 0;
    std::string m_kernelDirectory;
    bool m_openCameraFlag;
    bool m_perAdapterProcessor;
    bool m_increasedInterruptInterval = false;
};

// Folder of the running program (no trailing separator).
std::string programDirectory();

}  // namespace VYX
