// The exported device functions and IFOpenDevice.
#include <gentl/gentl.h>

#include "LXGenTLExportFrame.h"
#include "LXGevDevice.h"
#include "LXGevInterface.h"

using namespace GenTL;
using LXExport::Controller;
using LXExport::OnModule;

namespace {

// Opens a device from its interface and turns calls on a device handle into LXGevDevice calls.
// IFOpenDevice starts from the interface handle, since there is no device handle yet. The exports
// that query or use an open device share DeviceCall, while DevClose goes back to the interface to
// have the device closed. Interface gives null when the handle finds nothing or finds a module of
// another class.
LXGevInterface* Interface(IF_HANDLE handle) {
    return dynamic_cast<LXGevInterface*>(Controller().FindInterface(handle));
}

// A handle of another kind of module fails the cast and comes out as null, just like an unknown
// one.
LXGevDevice* Device(DEV_HANDLE handle) { return dynamic_cast<LXGevDevice*>(Controller().FindDevice(handle)); }

// The frame of the Dev exports: entry record, then the call on the device.
template <typename Body>
GC_ERROR DeviceCall(const char* name, DEV_HANDLE handle, Body&& body) {
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    // body refers to a temporary lambda in the export's return statement, which lives until this
    // call is over, so its by-reference captures of the parameters stay valid.
    return OnModule(
        name, [&] { return Device(handle); }, body);
}

}  // namespace

GC_API IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlags, DEV_HANDLE* phDevice) {
    const char* const name = "GenTL::IFOpenDevice";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    // Only the result of the null tests is handed over. Neither pointer is dereferenced before
    // OnModule has that result.
    return OnModule(
        name, [&] { return Interface(hIface); }, sDeviceID != nullptr && phDevice != nullptr,
        [&](LXGevInterface& iface) { return iface.OpenDevice(sDeviceID, iOpenFlags, phDevice); });
}

GC_API DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice) {
    return DeviceCall("GenTL::DevGetPort", hDevice, [&](LXGevDevice& d) { return d.GetPort(phRemoteDevice); });
}

GC_API DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams) {
    return DeviceCall("GenTL::DevGetNumDataStreams", hDevice,
                      [&](LXGevDevice& d) { return d.GetNumDataStreams(piNumDataStreams); });
}

GC_API DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
    return DeviceCall("GenTL::DevGetDataStreamID", hDevice,
                      [&](LXGevDevice& d) { return d.GetDataStreamID(iIndex, sDataStreamID, piSize); });
}

GC_API DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream) {
    return DeviceCall("GenTL::DevOpenDataStream", hDevice,
                      [&](LXGevDevice& d) { return d.OpenDataStream(sDataStreamID, phDataStream); });
}

GC_API DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    return DeviceCall("GenTL::DevGetInfo", hDevice,
                      [&](LXGevDevice& d) { return d.GetInfo(iInfoCmd, piType, pBuffer, piSize); });
}

GC_API DevClose(DEV_HANDLE hDevice) {
    const char* const name = "GenTL::DevClose";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    // DeviceCall would offer only the device, but CloseDevice is called on the parent interface
    // with the device as its argument, so the entry record is written separately above.
    return LXExport::CloseThroughParent<LXGevInterface>(
        name, [&] { return Device(hDevice); }, [](auto& parent, auto* module) { return parent.CloseDevice(module); });
}
