// The exported transport-layer and interface functions.
#include <gentl/gentl.h>

#include "LXGenTLExportFrame.h"
#include "LXGevInterface.h"
#include "LXGevSystem.h"

using namespace GenTL;
using LXExport::Controller;
using LXExport::Finish;
using LXExport::Guard;
using LXExport::HandleValue;
using LXExport::Initialized;

namespace {

constexpr uint64_t kInfinite = ~uint64_t{0};

LXGevSystem* System(TL_HANDLE handle) { return dynamic_cast<LXGevSystem*>(Controller().FindSystem(handle)); }

LXGevInterface* Interface(IF_HANDLE handle) {
    return dynamic_cast<LXGevInterface*>(Controller().FindInterface(handle));
}

// Consumers often pass short time-outs; discovery needs at least this long.
uint64_t AtLeast(uint64_t timeoutMs, uint64_t floorMs) {
    return timeoutMs == kInfinite ? timeoutMs : std::max(timeoutMs, floorMs);
}

}  // namespace

GC_API TLOpen(TL_HANDLE* phTL) {
    const char* const name = "GenTL::TLOpen";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] { return Finish(name, Controller().OpenSystemModule(phTL)); });
}

GC_API TLClose(TL_HANDLE hTL) {
    const char* const name = "GenTL::TLClose";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] { return Finish(name, Controller().CloseSystemModule(hTL)); });
}

GC_API TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::TLGetInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hTL:0x%llx iInfoCmd:%d", name, HandleValue(hTL), static_cast<int>(iInfoCmd));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevSystem* system = System(hTL);
        if (system == nullptr) return LXExport::InvalidHandle(name);
        return Finish(name, system->GetInfo(iInfoCmd, piType, pBuffer, piSize));
    });
}

GC_API TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces) {
    const char* const name = "GenTL::TLGetNumInterfaces";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hTL:0x%llx", name, HandleValue(hTL));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevSystem* system = System(hTL);
        if (system == nullptr) return LXExport::InvalidHandle(name);
        return Finish(name, system->GetNumInterfaces(piNumIfaces));
    });
}

GC_API TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize) {
    const char* const name = "GenTL::TLGetInterfaceID";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hTL:0x%llx iIndex:%d", name, HandleValue(hTL), static_cast<int>(iIndex));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevSystem* system = System(hTL);
        if (system == nullptr) return LXExport::InvalidHandle(name);
        return Finish(name, system->GetInterfaceID(iIndex, sID, piSize));
    });
}

GC_API TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                          void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::TLGetInterfaceInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hTL:0x%llx sIfaceID:%s iInfoCmd:%d", name, HandleValue(hTL),
          sIfaceID != nullptr ? sIfaceID : "(null)", static_cast<int>(iInfoCmd));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevSystem* system = System(hTL);
        if (system == nullptr) return LXExport::InvalidHandle(name);
        if (sIfaceID == nullptr) return LXExport::InvalidParameter(name);
        return Finish(name, system->GetInterfaceInfo(sIfaceID, iInfoCmd, piType, pBuffer, piSize));
    });
}

GC_API TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface) {
    const char* const name = "GenTL::TLOpenInterface";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hTL:0x%llx sIfaceID:%s", name, HandleValue(hTL),
          sIfaceID != nullptr ? sIfaceID : "(null)");
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevSystem* system = System(hTL);
        if (system == nullptr) return LXExport::InvalidHandle(name);
        if (sIfaceID == nullptr || phIface == nullptr) return LXExport::InvalidParameter(name);
        return Finish(name, system->OpenInterface(sIfaceID, phIface));
    });
}

GC_API TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout) {
    const char* const name = "GenTL::TLUpdateInterfaceList";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hTL:0x%llx iTimeout:%llu", name, HandleValue(hTL),
          static_cast<unsigned long long>(iTimeout));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevSystem* system = System(hTL);
        if (system == nullptr) return LXExport::InvalidHandle(name);
        return Finish(name, system->UpdateInterfaceList(pbChanged, AtLeast(iTimeout, 2500)));
    });
}

GC_API IFClose(IF_HANDLE hIface) {
    const char* const name = "GenTL::IFClose";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hIface:0x%llx", name, HandleValue(hIface));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevInterface* iface = Interface(hIface);
        if (iface == nullptr) return LXExport::InvalidHandle(name);
        auto* system = dynamic_cast<LXGevSystem*>(iface->GetParent());
        if (system == nullptr) {
            LXLOG(LX_LOG_ERROR, name, "%s Failed: GC_ERR_ERROR", name);
            return LXExport::Store(GC_ERR_ERROR);
        }
        return Finish(name, system->CloseInterface(iface));
    });
}

GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::IFGetInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hIface:0x%llx iInfoCmd:%d", name, HandleValue(hIface),
          static_cast<int>(iInfoCmd));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevInterface* iface = Interface(hIface);
        if (iface == nullptr) return LXExport::InvalidHandle(name);
        return Finish(name, iface->GetInfo(iInfoCmd, piType, pBuffer, piSize));
    });
}

GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
    const char* const name = "GenTL::IFGetNumDevices";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevInterface* iface = Interface(hIface);
        if (iface == nullptr) return LXExport::InvalidHandle(name);
        return Finish(name, iface->GetNumDevices(piNumDevices));
    });
}

GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize) {
    const char* const name = "GenTL::IFGetDeviceID";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevInterface* iface = Interface(hIface);
        if (iface == nullptr) return LXExport::InvalidHandle(name);
        return Finish(name, iface->GetDeviceID(iIndex, sIDeviceID, piSize));
    });
}

GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout) {
    const char* const name = "GenTL::IFUpdateDeviceList";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevInterface* iface = Interface(hIface);
        if (iface == nullptr) return LXExport::InvalidHandle(name);
        return Finish(name, iface->UpdateDeviceList(pbChanged, AtLeast(iTimeout, 25000)));
    });
}

GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::IFGetDeviceInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevInterface* iface = Interface(hIface);
        if (iface == nullptr) return LXExport::InvalidHandle(name);
        if (sDeviceID == nullptr) return LXExport::InvalidParameter(name);
        return Finish(name, iface->GetDeviceInfo(sDeviceID, iInfoCmd, piType, pBuffer, piSize));
    });
}
