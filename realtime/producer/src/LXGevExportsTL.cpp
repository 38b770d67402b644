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
using LXExport::OnModule;

namespace {

// Turns the system and interface exports into calls on the controller, LXGevSystem and
// LXGevInterface. TLOpen comes first, as it gives the handle that the other TL calls resolve
// through System; TLOpenInterface then gives the one that the IF calls resolve through Interface.
// TLOpen and TLClose go straight to the controller, and IFClose goes through the parent system.
// The two list updates raise short time-outs with AtLeast, for which this value, all 64 bits set,
// means waiting without limit.
constexpr uint64_t kInfinite = ~uint64_t{0};

// Null means either that the controller has no such system or that the module found is not an
// LXGevSystem.
LXGevSystem* System(TL_HANDLE handle) { return dynamic_cast<LXGevSystem*>(Controller().FindSystem(handle)); }

// Local to this translation unit. The device exports have a lookup of their own with the same
// body, so a change to how interfaces are found belongs in both.
LXGevInterface* Interface(IF_HANDLE handle) {
    return dynamic_cast<LXGevInterface*>(Controller().FindInterface(handle));
}

// Consumers often pass short time-outs; discovery needs at least this long.
uint64_t AtLeast(uint64_t timeoutMs, uint64_t floorMs) {
    // With a floor of 2500, a time-out of 100 becomes 2500, 30000 stays 30000, and 0, meant as a
    // mere poll, also becomes 2500. kInfinite is the largest uint64_t, so it can never be cut
    // down.
    return timeoutMs == kInfinite ? timeoutMs : std::max(timeoutMs, floorMs);
}

}  // namespace

GC_API TLOpen(TL_HANDLE* phTL) {
    const char* const name = "GenTL::TLOpen";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    // There is no module to resolve before the system is opened, so this uses Guard and Finish
    // directly instead of OnModule.
    return Guard(name, [&] { return Finish(name, Controller().OpenSystemModule(phTL)); });
}

GC_API TLClose(TL_HANDLE hTL) {
    const char* const name = "GenTL::TLClose";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    // The raw handle goes to the controller, which opened the system; System is not used, so no
    // cast to LXGevSystem takes place here.
    return Guard(name, [&] { return Finish(name, Controller().CloseSystemModule(hTL)); });
}

GC_API TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::TLGetInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hTL:0x%llx iInfoCmd:%d", name, HandleValue(hTL), static_cast<int>(iInfoCmd));
    return OnModule(
        name, [&] { return System(hTL); },
        [&](LXGevSystem& system) { return system.GetInfo(iInfoCmd, piType, pBuffer, piSize); });
}

GC_API TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces) {
    const char* const name = "GenTL::TLGetNumInterfaces";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hTL:0x%llx", name, HandleValue(hTL));
    return OnModule(
        name, [&] { return System(hTL); }, [&](LXGevSystem& system) { return system.GetNumInterfaces(piNumIfaces); });
}

GC_API TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize) {
    const char* const name = "GenTL::TLGetInterfaceID";
    // The unsigned index is printed as signed, so 4294967295 appears as iIndex:-1 in the log.
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hTL:0x%llx iIndex:%d", name, HandleValue(hTL), static_cast<int>(iIndex));
    return OnModule(
        name, [&] { return System(hTL); },
        [&](LXGevSystem& system) { return system.GetInterfaceID(iIndex, sID, piSize); });
}

GC_API TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                          void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::TLGetInterfaceInfo";
    // The entry record is written before the ID is checked, and a null pointer given to %s is
    // undefined behaviour, hence the substitute text.
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hTL:0x%llx sIfaceID:%s iInfoCmd:%d", name, HandleValue(hTL),
          sIfaceID != nullptr ? sIfaceID : "(null)", static_cast<int>(iInfoCmd));
    // The system is asked by interface ID, so the consumer needs no interface handle for this.
    // IFGetInfo is the counterpart for one that is already open.
    return OnModule(
        name, [&] { return System(hTL); }, sIfaceID != nullptr,
        [&](LXGevSystem& system) { return system.GetInterfaceInfo(sIfaceID, iInfoCmd, piType, pBuffer, piSize); });
}

GC_API TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface) {
    const char* const name = "GenTL::TLOpenInterface";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hTL:0x%llx sIfaceID:%s", name, HandleValue(hTL),
          sIfaceID != nullptr ? sIfaceID : "(null)");
    // Both the ID and the output slot must be present: a null in either makes the condition passed
    // to OnModule false.
    return OnModule(
        name, [&] { return System(hTL); }, sIfaceID != nullptr && phIface != nullptr,
        [&](LXGevSystem& system) { return system.OpenInterface(sIfaceID, phIface); });
}

GC_API TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout) {
    const char* const name = "GenTL::TLUpdateInterfaceList";
    // Shows the time-out as the consumer gave it. The value that takes effect may be higher, as
    // the floor is applied only in the call below.
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hTL:0x%llx iTimeout:%llu", name, HandleValue(hTL),
          static_cast<unsigned long long>(iTimeout));
    // The floor is 2500 ms, so a consumer that passes 1000 may be kept waiting longer than it
    // asked for.
    return OnModule(
        name, [&] { return System(hTL); },
        [&](LXGevSystem& system) { return system.UpdateInterfaceList(pbChanged, AtLeast(iTimeout, 2500)); });
}

GC_API IFClose(IF_HANDLE hIface) {
    const char* const name = "GenTL::IFClose";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hIface:0x%llx", name, HandleValue(hIface));
    // Hands the interface to CloseInterface of its parent system. The lambda gets both the parent
    // and the module, which the OnModule calls here do not offer.
    return LXExport::CloseThroughParent<LXGevSystem>(
        name, [&] { return Interface(hIface); },
        [](auto& parent, auto* module) { return parent.CloseInterface(module); });
}

GC_API IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::IFGetInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hIface:0x%llx iInfoCmd:%d", name, HandleValue(hIface),
          static_cast<int>(iInfoCmd));
    return OnModule(
        name, [&] { return Interface(hIface); },
        [&](LXGevInterface& iface) { return iface.GetInfo(iInfoCmd, piType, pBuffer, piSize); });
}

GC_API IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices) {
    const char* const name = "GenTL::IFGetNumDevices";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    return OnModule(
        name, [&] { return Interface(hIface); },
        [&](LXGevInterface& iface) { return iface.GetNumDevices(piNumDevices); });
}

GC_API IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize) {
    const char* const name = "GenTL::IFGetDeviceID";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    return OnModule(
        name, [&] { return Interface(hIface); },
        [&](LXGevInterface& iface) { return iface.GetDeviceID(iIndex, sIDeviceID, piSize); });
}

GC_API IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout) {
    const char* const name = "GenTL::IFUpdateDeviceList";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    // The floor is 25000 ms, ten times that of the interface list: 5000 becomes 25000, while 60000
    // is kept.
    return OnModule(
        name, [&] { return Interface(hIface); },
        [&](LXGevInterface& iface) { return iface.UpdateDeviceList(pbChanged, AtLeast(iTimeout, 25000)); });
}

GC_API IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::IFGetDeviceInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    // Asks the interface by device ID, so the consumer can query a device without holding a device
    // handle. DevGetInfo takes the same commands by handle.
    return OnModule(
        name, [&] { return Interface(hIface); }, sDeviceID != nullptr,
        [&](LXGevInterface& iface) { return iface.GetDeviceInfo(sDeviceID, iInfoCmd, piType, pBuffer, piSize); });
}
