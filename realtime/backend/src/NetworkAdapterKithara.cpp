/*
 * Drives network adapters of the Kithara kit: opening, setting an IP address, joining several into
 * one virtual adapter, searching for cameras and closing. An adapter object holds just its
 * settings until open() gets a kit handle, and the later steps work on that handle. Adapters
 * created with the same shared memory block write their handle into it on opening and on
 * searching, so the last writer is the one the block names. Failed kit calls mostly go through
 * checkKithara with the text of the call; close() merely prints a failed mapping and carries on. A
 * search fills the camera list from scratch.
 */
#include "backend/NetworkAdapterKithara.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <realtime/shared_data.h>

#include "backend/AcquisitionDeviceKithara.h"
#include "backend/FeatureManagerKithara.h"
#include "backend/KitharaErrors.h"

namespace VYX {
namespace {

// These texts are error message material and are not compiled as calls, so the names in them need
// not match the variables used below. A change to a kit call does not change its text.
const char* const kMapOpen = "KS_getSharedMemEx(m_sharedMemoryHandle, (void**)&sharedMem, 0)";
const char* const kMapClose = "KS_getSharedMemEx(m_sharedMemoryHandle, (void**)&sd, 0)";
const char* const kSysInfo = "KS_getSystemInformation(&systemInfo, 0)";
const char* const kTargetCpu = "KS_setTargetProcessor(m_targetCPU, KSF_NO_FLAGS)";
const char* const kOpenVirtual = "KS_openNetworkAdapterEx(&adapterH, KS_INVALID_HANDLE, &adapterConfig, KSF_NO_FLAGS)";
const char* const kAggregate = "KS_aggregateNetworkAdapter(adapterH, (KSHandle)adapter->nativeHandle(), KSF_NO_FLAGS)";
const char* const kIpConfig =
    "KS_execNetworkCommand((KSHandle)nativeHandle(), KS_NETWORK_SET_IP_CONFIG, &m_ipConfig, 0)";

SharedData* mapThrowing(KSHandle h, const char* callText, const std::string& message) {
    SharedData* sd = nullptr;
    checkKithara(KS_getSharedMemEx(h, reinterpret_cast<void**>(&sd), 0), callText, message);
    return sd;
}

std::uint32_t pack(std::uint32_t o1, std::uint32_t o2, std::uint32_t o3, std::uint32_t o4) {
    return (o1 & 0xFF) | (o2 & 0xFF) << 8 | (o3 & 0xFF) << 16 | (o4 & 0xFF) << 24;
}

}  // namespace

// The comma operator installs the feature manager before m_module is constructed and then yields
// the device name as the second argument.
NetworkInterfaceBase::NetworkInterfaceBase(const AdapterInfo& info)
    : m_module(VYX_INTERFACE_MODULE, (installKitharaFeatureManager(), info.deviceName)) {}

void NetworkInterfaceBase::registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                                         CallbackUserData* userData) {
    m_module.registerEvent(type, std::move(listener), userData);
}
void NetworkInterfaceBase::unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) {
    m_module.unregisterEvent(type, std::move(listener));
}
void NetworkInterfaceBase::getEventData(vyxEventType type, EventRecord** dataOut) {
    m_module.getEventData(type, dataOut);
}
vyxModuleLevel NetworkInterfaceBase::getLevel() { return m_module.getLevel(); }
std::shared_ptr<FeatureManagerInterface> NetworkInterfaceBase::getFeatureManager() {
    return m_module.getFeatureManager();
}
void NetworkInterfaceBase::updateCameraList() { discoverCameras(NetworkAdapterKithara::kUpdateTimeoutSeconds); }

NetworkAdapterKithara::NetworkAdapterKithara(const AdapterInfo& info, std::int32_t targetCPU, KSHandle backendBlock,
                                             bool openCameraFlag, bool increasedInterruptInterval)
    : NetworkInterfaceBase(info),
      m_info(info),
      m_sharedMemoryHandle(backendBlock),
      m_targetCPU(targetCPU),
      m_openCameraFlag(openCameraFlag),
      m_increasedInterruptInterval(increasedInterruptInterval) {}

// An exception leaving a destructor ends the process, so one thrown by close() is dropped here.
NetworkAdapterKithara::~NetworkAdapterKithara() {
    if (isOpen()) {
        try {
            close();
        } catch (const std::exception&) {}
    }
}

// Stores the configuration first, so it survives on a closed adapter; open() sends it later. On an
// open adapter it takes effect at once.
void NetworkAdapterKithara::setIpConfig(std::uint32_t a0, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3,
                                        std::uint32_t m0, std::uint32_t m1, std::uint32_t m2, std::uint32_t m3,
                                        std::uint32_t g0, std::uint32_t g1, std::uint32_t g2, std::uint32_t g3) {
    m_ipConfig.address = pack(a0, a1, a2, a3);
    m_ipConfig.subnetMask = pack(m0, m1, m2, m3);
    m_ipConfig.gateway = pack(g0, g1, g2, g3);
    applyIpConfig();
}

void NetworkAdapterKithara::applyIpConfig() {
    // An address of 0 stands for "none set"; the mask and gateway are then not sent either.
    if (!isOpen() || m_ipConfig.address == 0) return;
    checkKithara(KS_execNetworkCommand(static_cast<KSHandle>(nativeHandle()), KS_NETWORK_SET_IP_CONFIG, &m_ipConfig, 0),
                 kIpConfig, runningCommandMessage("Failed to set IP config!", kIpConfig));
}

// Appends to the members already present and shares their ownership. Call it before open(),
// because members are opened and aggregated only there and open() returns at once on an open
// adapter.
void NetworkAdapterKithara::addAggregatedAdapters(const std::vector<std::shared_ptr<NetworkAdapterKithara>>& adapters) {
    if (!m_info.isVirtual) throw InvalidStateException("Tried to aggregate on a non virtual adapter!");
    m_members.insert(m_members.end(), adapters.begin(), adapters.end());
}

void NetworkAdapterKithara::open() {
    if (isOpen()) return;
    KSNetworkAdapterConfig config;
    KS_memSet(&config, 0, sizeof config, 0);
    auto* bytes = reinterpret_cast<std::uint8_t*>(&config);
    // Pairs of byte offset and value, copied into the zeroed configuration as four bytes each.
    // They depend on the exact layout of the kit's structure; the first pair is its size.
    const std::uint32_t words[][2] = {
        {0, sizeof config}, {12, 4}, {32, m_increasedInterruptInterval ? 10000u : 0u}, {40, 500}};
    for (const auto& w : words) std::memcpy(bytes + w[0], &w[1], 4);

    KSSystemInformation systemInfo{};
    systemInfo.structSize = sizeof systemInfo;
    checkKithara(KS_getSystemInformation(&systemInfo, 0), kSysInfo,
                 runningCommandMessage("Could not get system information", kSysInfo));
    SharedData* sd =
        mapThrowing(m_sharedMemoryHandle, kMapOpen, runningCommandMessage("Unable to map shared memory!", kMapOpen));

    // A negative target leaves the processor choice alone, as the tests expect of a virtual
    // adapter, whose members carry their own targets.
    if (m_targetCPU >= 0) {
        printNumber("SetTargetProcessor: : ", m_targetCPU, nullptr, false);
        printNumber("  Number of processors: ", systemInfo.firstAdapterCPU, nullptr, false);
        printNumber("//", systemInfo.numberOfCPUs, nullptr, true);
        // Processors count from 0, so with four of them a target of 4 becomes 3. The cast makes
        // the comparison signed.
        if (static_cast<std::int64_t>(systemInfo.numberOfCPUs) <= m_targetCPU) {
            m_targetCPU = static_cast<std::int32_t>(systemInfo.numberOfCPUs) - 1;
            printNumber("Correcting target CPU to last available one! -> ", m_targetCPU, nullptr, true);
        }
        checkKithara(KS_setTargetProcessor(m_targetCPU, KSF_NO_FLAGS), kTargetCpu,
                     runningCommandMessage("", kTargetCpu));
    }

    if (!m_info.isVirtual) {
        KSHandle h = 0;
        checkKithara(KS_openNetworkAdapter(&h, m_info.deviceName.c_str(), &config, 0), "ksError",
                     runningCommandMessage("Failed to open network adapter!", "ksError"));
        m_module.setHandle(h);
        sd->hAdapter = h;
    } else {
        KSHandle adapterH = 0;
        checkKithara(KS_openNetworkAdapterEx(&adapterH, KS_INVALID_HANDLE, &config, 0), kOpenVirtual,
                     runningCommandMessage("Failed to open virtual adapter!", kOpenVirtual));
        m_module.setHandle(adapterH);
        for (auto& member : m_members) member->open();
        // Must follow the loop above: each member that opens writes its own handle into the same
        // field, and the block has to end up naming the virtual adapter.
        sd->hAdapter = adapterH;
        for (std::size_t i = 0; i < m_members.size(); ++i) {
            const auto member = static_cast<KSHandle>(m_members[i]->nativeHandle());
            checkKithara(KS_aggregateNetworkAdapter(adapterH, member, KSF_NO_FLAGS), kAggregate,
                         runningCommandMessage("Failed to aggregate adapter!", kAggregate));
            // The block has room for four members; more are aggregated but not recorded.
            if (i < 4) sd->hMemberAdapters[i] = member;
        }
    }
    // Needs the handle set above, since applyIpConfig() does nothing on a closed adapter.
    applyIpConfig();
}

void NetworkAdapterKithara::close() {
    if (!isOpen()) throw InvalidStateException("Interface not open!");
    SharedData* sd = nullptr;
    const KSError r = KS_getSharedMemEx(m_sharedMemoryHandle, reinterpret_cast<void**>(&sd), 0);
    printKitharaError(r, kMapClose, runningCommandMessage("", kMapClose));
    KS_closeNetworkAdapter(static_cast<KSHandle>(nativeHandle()), 0);
    m_module.setHandle(0);
    for (auto& member : m_members) {
        // Calling close() on a closed adapter throws, so a member that was closed on its own is
        // skipped.
        if (member->isOpen()) member->close();
    }
}

void NetworkAdapterKithara::discoverCameras(std::uint32_t timeoutSeconds) {
    if (!isOpen()) throw InvalidStateException("Interface not open!");
    // Drops the earlier results, though a camera that a caller still holds lives on through its
    // shared pointer.
    m_cameras.clear();
    SharedData* sd =
        mapThrowing(m_sharedMemoryHandle, kMapOpen, runningCommandMessage("Unable to map shared memory!", kMapOpen));
    sd->hAdapter = static_cast<KSHandle>(nativeHandle());
    const auto start = std::chrono::steady_clock::now();
    printText("Searching cameras...", true);
    // Widened before multiplying, because in 32 bits the product would wrap from 4294968 seconds
    // on.
    const auto limit = std::chrono::milliseconds(static_cast<std::int64_t>(timeoutSeconds) * 1000);
    // Waits up to the time-out for a first answer, then takes every camera of that search:
    // the list must not depend on which camera happened to answer first.
    std::vector<std::string> listed;
    for (std::uint32_t i = 0;; ++i) {
        KSCameraInfo info{};
        info.structSize = sizeof info;
        bool found = false;
        while (!found) {
            // The time-out counts only until the first camera is found. It is tested before the
            // kit is asked, so a time-out of 0 finds nothing; with 1 second and pauses of 300 ms
            // there are about four tries.
            if (m_cameras.empty() && std::chrono::steady_clock::now() - start >= limit) break;
            if (KS_enumCameras(sd->hAdapter, i, &info, 0) == KS_OK) {
                found = true;
            } else if (!m_cameras.empty()) {
                break;  // the end of the list
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
        if (!found) break;
        // Reading past the list searches anew, and the new answers may come in another order.
        const std::string id(info.hardwareId, strnlen(info.hardwareId, sizeof info.hardwareId));
        if (std::find(listed.begin(), listed.end(), id) != listed.end()) continue;
        listed.push_back(id);
        printText("Found a device: " + std::to_string(m_cameras.size()) + ": " +
                      std::string(info.vendor, strnlen(info.vendor, 80)) + " " +
                      std::string(info.model, strnlen(info.model, 80)) + " " + id,
                  true);
        m_cameras.push_back(std::make_shared<AcquisitionDeviceKithara>(info, m_sharedMemoryHandle, m_openCameraFlag));
    }
    if (m_cameras.empty()) printText("No camera was found.", true);
}

}  // namespace VYX
