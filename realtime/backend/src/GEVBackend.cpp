/*
 * Runs the camera transport on the Kithara kernel kit: it opens the driver, creates a shared
 * memory block, loads a kernel module and builds network adapter objects. open() takes the first
 * three steps in order and notes its progress in m_state, which close() reads to see whether there
 * is anything to undo. The shared block holds the camera flag, the counters and the kernel and
 * adapter handles, and methods map it when they need it. enumerateAdapters gives each adapter an
 * index that later picks its CPU. The base class forwards events, names and features to m_module.
 */
#include "backend/GEVBackend.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "backend/FeatureManagerKithara.h"
#include "backend/KitharaErrors.h"

namespace VYX {
namespace {

const char* const kCreateBlock = "KS_createSharedMemEx(&m_sharedMemHandle, nullptr, sizeof(SharedData), KSF_NO_FLAGS)";
const char* const kMapBlock = "KS_getSharedMemEx(m_sharedMemHandle, (void**)&sd, KSF_NO_FLAGS)";
const char* const kMapOpen = "KS_getSharedMemEx(getSharedDataHandle(), (void**)&sd, 0)";

// Copies a text field out of the struct by byte offset. The field may be full with no NUL, so
// strnlen limits the length to the field size. The offsets used by callers depend on the layout of
// KSDeviceInfo and must follow it if it changes.
std::string textAt(const KSDeviceInfo& info, std::size_t offset, std::size_t size) {
    const char* p = reinterpret_cast<const char*>(&info) + offset;
    return std::string(p, strnlen(p, size));
}

bool deviceInfo(const std::string& name, KSDeviceInfo& info) {
    std::memset(&info, 0, sizeof info);
    // Has to come after the memset, which would otherwise wipe the size again before the kit sees
    // it.
    info.structSize = sizeof info;
    return KS_getDeviceInfo(name.c_str(), &info, 0) == KS_OK;
}

}  // namespace

// Finds the folder of the running executable through /proc/self/exe, so the result does not depend
// on the working folder. "/usr/bin/app" gives "/usr/bin", and "/app" gives "/" instead of an empty
// string. If the link can't be read, the result is ".".
std::string programDirectory() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    // readlink adds no NUL, so the string is built from the returned length.
    std::string p(path, static_cast<std::size_t>(n));
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
}

// ---- base ----

GEVBackendBase::GEVBackendBase(const std::string& moduleName)
    : m_module(VYX_TL_MODULE, (installKitharaFeatureManager(), moduleName)) {}

void GEVBackendBase::registerEvent(vyxEventType type, std::shared_ptr<IEventListener> listener,
                                   CallbackUserData* userData) {
    m_module.registerEvent(type, std::move(listener), userData);
}
void GEVBackendBase::unregisterEvent(vyxEventType type, std::shared_ptr<IEventListener> listener) {
    m_module.unregisterEvent(type, std::move(listener));
}
void GEVBackendBase::getEventData(vyxEventType type, EventRecord** dataOut) { m_module.getEventData(type, dataOut); }
vyxModuleLevel GEVBackendBase::getLevel() { return m_module.getLevel(); }
std::string GEVBackendBase::getName() { return m_module.getName(); }
std::shared_ptr<FeatureManagerInterface> GEVBackendBase::getFeatureManager() { return m_module.getFeatureManager(); }

// Default for back ends without aggregation: it uses the first adapter and ignores the rest.
// GEVBackendKithara overrides it to combine several.
void GEVBackendBase::createNetworkInterfaces(std::shared_ptr<NetworkInterface>& out,
                                             const std::vector<AdapterInfo>& adapters) {
    if (adapters.empty()) throw InvalidParameterException("Parameter: adapters: empty!");
    createNetworkInterface(out, adapters.front());
}

// ---- kit back end ----

GEVBackendKithara::GEVBackendKithara(bool openCameraFlag, bool perAdapterProcessor, const char* kernelModuleDirectory)
    : GEVBackendBase("NRVTL-Kithara"),
      m_kernelDirectory(kernelModuleDirectory ? kernelModuleDirectory : ""),
      m_openCameraFlag(openCameraFlag),
      m_perAdapterProcessor(perAdapterProcessor) {
    // The host's terminate handler stays its own: a library in someone else's process never
    // replaces it (ending the host with no message on any uncaught exception).
}

GEVBackendKithara::~GEVBackendKithara() {
    // close() reaches for the kit and may throw, and an exception leaving a destructor would end
    // the process.
    try {
        close();
    } catch (...) {}
}

std::string GEVBackendKithara::getKernelLibraryPath() const {
    // Never a bare name or a path relative to the working folder: those would let
    // whatever lies there be loaded into the kernel side.
    if (m_kernelDirectory.empty()) return programDirectory() + "/" + kKernelModuleFileName;
    // A relative folder is taken from the program's folder: "mods" becomes the program folder,
    // then "/mods/", then the module file name.
    if (m_kernelDirectory.front() != '/')
        return programDirectory() + "/" + m_kernelDirectory + "/" + kKernelModuleFileName;
    return m_kernelDirectory + "/" + kKernelModuleFileName;
}

// Gives adapters consecutive CPUs when m_perAdapterProcessor is set, otherwise the same first CPU.
// The result is capped at the last CPU: with firstAdapterCPU 2, index 3 and 4 CPUs, 5 becomes 3.
// It relies on m_systemInfo, which open() fills.
std::int32_t GEVBackendKithara::getAdapterTargetCPU(std::uint8_t index) const {
    std::int64_t cpu = m_systemInfo.firstAdapterCPU;
    if (m_perAdapterProcessor) cpu += index;
    if (cpu >= static_cast<std::int64_t>(m_systemInfo.numberOfCPUs))
        cpu = static_cast<std::int64_t>(m_systemInfo.numberOfCPUs) - 1;
    printNumber("getAdapterTargetCPU: adapterIDX: ", index, nullptr, false);
    printNumber("  targetCPU: ", cpu, nullptr, true);
    return static_cast<std::int32_t>(cpu);
}

// Prints a mapping failure and returns null instead of throwing, so callers must test the pointer
// before use. callText only feeds the error output.
SharedData* GEVBackendKithara::mapBlock(const char* callText) {
    SharedData* sd = nullptr;
    const KSError r = KS_getSharedMemEx(m_sharedMemHandle, reinterpret_cast<void**>(&sd), 0);
    if (r != KS_OK) {
        printKitharaError(r, callText, runningCommandMessage("", callText));
        return nullptr;
    }
    return sd;
}

// May be called again. The driver and shared block are set up once, while the system information
// and the kernel module are refreshed on each call. m_state is 0 when closed, 1 once driver and
// block exist, and 2 once the module is loaded.
void GEVBackendKithara::open() {
    if (m_state == 0) {
        const KSError d = KS_openDriver(nullptr);
        if (d != KS_OK) {
            printKitharaError(d, "KS_openDriver", runningCommandMessage("Unable to open the driver!", "KS_openDriver"));
            throw std::runtime_error("Unable to open the driver!");
        }
        checkKithara(KS_createSharedMemEx(&m_sharedMemHandle, nullptr, sizeof(SharedData), KSF_NO_FLAGS), kCreateBlock,
                     runningCommandMessage("Unable to create shared memory!", kCreateBlock));
        if (SharedData* sd = mapBlock(kMapOpen)) {
            sd->openCameraFlag = m_openCameraFlag ? 1 : 0;
            // Starts from the current counters, so any field not zeroed below is written back
            // unchanged.
            SharedCounters zero = sharedCountersRead(sd);
            zero.receivedPackets = zero.lostPackets = zero.deliveredFrames = 0;
            zero.streamErrors = zero.droppedImages = 0;
            sharedCountersWrite(sd, zero);
        }
        // Set before the steps that can still fail. If loading the module throws, a later open()
        // skips the driver part and close() still knows there is something to release.
        m_state = 1;
    }
    std::memset(&m_systemInfo, 0, sizeof m_systemInfo);
    m_systemInfo.structSize = sizeof m_systemInfo;
    const KSError s = KS_getSystemInformation(&m_systemInfo, 0);
    if (s != KS_OK) {
        printKitharaError(
            s, "KS_getSystemInformation(&m_systemInfo, 0)",
            runningCommandMessage("Could not get system information", "KS_getSystemInformation(&m_systemInfo, 0)"));
        throw std::runtime_error("Could not get system information");
    }
    // Loaded again on a repeated open: free the module of the earlier one first.
    SharedData* sd = mapBlock(kMapOpen);
    if (sd && sd->hKernel != 0) {
        KS_freeKernel(sd->hKernel);
        sd->hKernel = 0;
        m_module.setHandle(0);
    }
    const std::string path = getKernelLibraryPath();
    KSHandle kernel = 0;
    const KSError k = KS_loadKernel(&kernel, path.c_str(), nullptr, nullptr, KSF_KERNEL_EXEC);
    if (k != KS_OK) {
        const std::string call = "KS_loadKernel(&hKernel, \"" + path + "\", nullptr, nullptr, KSF_KERNEL_EXEC)";
        printKitharaError(k, call, runningCommandMessage("", call));
        throw std::runtime_error("Unable to load DLL! Is the DLL in the search path?");
    }
    m_module.setHandle(kernel);
    // The block keeps the handle so that a later open() or close() can find the module and free
    // it.
    if (sd) sd->hKernel = kernel;
    m_state = 2;
}

// Does nothing when already closed, so an explicit close followed by the destructor is fine. The
// module is freed before the shared block, because its handle is read from that block, and the
// driver is closed last.
void GEVBackendKithara::close() {
    if (m_state == 0) return;
    if (SharedData* sd = mapBlock(kMapBlock)) {
        if (sd->hKernel != 0) KS_freeKernel(sd->hKernel);
        m_module.setHandle(0);
        sd->hKernel = 0;
        KS_freeSharedMemEx(m_sharedMemHandle, 0);
        m_sharedMemHandle = 0;
    }
    KS_closeDriver();
    m_state = 0;
}

void GEVBackendKithara::closeKitharaHandles() {
    SharedData* sd = nullptr;
    if (KS_getSharedMemEx(m_sharedMemHandle, reinterpret_cast<void**>(&sd), 0) != KS_OK || !sd) return;
    KS_closeCamera(sd->hCamera, 0);
    KS_closeNetworkAdapter(sd->hAdapter, 0);
}

// Prefers the text at offset 244, falls back to the one at 84 when that is empty, and to the
// device name itself when the query fails.
std::string GEVBackendKithara::getAdapterDescription(const std::string& deviceName) const {
    KSDeviceInfo info;
    if (!deviceInfo(deviceName, info)) return deviceName;
    const std::string friendly = textAt(info, 244, 160);
    return friendly.empty() ? textAt(info, 84, 160) : friendly;
}

std::string GEVBackendKithara::getAdapterDeviceText(const std::string& deviceName) const {
    KSDeviceInfo info;
    return deviceInfo(deviceName, info) ? textAt(info, 84, 160) : deviceName;
}

void GEVBackendKithara::enumerateAdapters() {
    m_adapters.clear();
    std::uint8_t kitCount = 0;
    for (std::uint32_t index = 0;; ++index) {
        char name[256] = {};
        const KSError r = KS_enumDevicesEx("NET", "PCI", 0, index, name, 0);
        if (r != KS_OK) {
            // The mask drops the low 16 bits and the top two before comparing. Reaching the end of
            // the list is the normal way out and is reported only when no adapter was found at
            // all.
            if ((r & 0x3FFF0000u) == KSERROR_END_OF_LIST) {
                if (index == 0) printText("No network adapters found!", true);
            } else {
                printKitharaError(r, "KS_enumDevicesEx", "Unable to query network device name!");
            }
            break;
        }
        AdapterInfo a;
        a.deviceName = std::string(name, strnlen(name, sizeof name));
        a.description = getAdapterDescription(a.deviceName);
        a.deviceText = getAdapterDeviceText(a.deviceName);
        // The index is the count of earlier adapters whose description contains "Kithara", not the
        // list position. Kit, other, kit gives 0, 1, 1.
        a.index = kitCount;
        m_adapters.push_back(a);
        if (a.description.find("Kithara") != std::string::npos) ++kitCount;
    }
}

// Wraps the adapter in a one-element list and uses the override below. The base version of that
// method calls this one, so removing the override would leave the two calling each other without
// end.
void GEVBackendKithara::createNetworkInterface(std::shared_ptr<NetworkInterface>& out, const AdapterInfo& adapter) {
    createNetworkInterfaces(out, {adapter});
}

// One adapter becomes a single object pinned to its CPU. Several become members of a virtual
// adapter, which itself gets -1 as target CPU. out is assigned at the very end, so it keeps its
// old value if anything throws on the way.
void GEVBackendKithara::createNetworkInterfaces(std::shared_ptr<NetworkInterface>& out,
                                                const std::vector<AdapterInfo>& adapters) {
    SharedData* sd = mapBlock(kMapBlock);
    if (adapters.empty()) throw InvalidParameterException("No adapter info give to create a network adapter object!");
    std::shared_ptr<NetworkAdapterKithara> result;
    if (adapters.size() == 1) {
        result =
            std::make_shared<NetworkAdapterKithara>(adapters[0], getAdapterTargetCPU(adapters[0].index),
                                                    m_sharedMemHandle, m_openCameraFlag, m_increasedInterruptInterval);
        if (sd) sd->hAdapter = static_cast<KSHandle>(result->nativeHandle());
    } else {
        AdapterInfo v;
        v.deviceName = kVirtualAdapterName;
        v.description = kVirtualAdapterName;
        v.isVirtual = 1;
        result = std::make_shared<NetworkAdapterKithara>(v, -1, m_sharedMemHandle, m_openCameraFlag,
                                                         m_increasedInterruptInterval);
        if (sd) sd->hAdapter = static_cast<KSHandle>(result->nativeHandle());
        std::vector<std::shared_ptr<NetworkAdapterKithara>> members;
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            members.push_back(std::make_shared<NetworkAdapterKithara>(
                adapters[i], getAdapterTargetCPU(adapters[i].index), m_sharedMemHandle, m_openCameraFlag,
                m_increasedInterruptInterval));
            if (sd) sd->hAdapter = static_cast<KSHandle>(members.back()->nativeHandle());
            printNumber("dual config: adapterIDX: ", static_cast<std::int64_t>(i), nullptr, false);
            printNumber("  cpuNo: ", adapters[i].index, nullptr, true);
        }
        result->addAggregatedAdapters(members);
    }
    // Applies to the single or the virtual adapter alike: a link-local IPv4 address with a 16-bit
    // mask, and zeros for the last four values.
    result->setIpConfig(169, 254, 1, 202, 255, 255, 0, 0, 0, 0, 0, 0);
    out = result;
}

}  // namespace VYX
