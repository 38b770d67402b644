// Entry-point tables: the GenTL functions of one family, looked up by name in
// a loaded producer library. A missing export leaves a null pointer and one
// warning on the "TLProxy" category; calls through a null pointer take the
// status GC_ERR_NOT_AVAILABLE instead.
#pragma once

#include <gentl/gentl.h>

#include <memory>

namespace GenTLCpp {

// clang-format off
#define GENTLCPP_CORE_FUNCTIONS(X) X(GCGetInfo) X(GCGetLastError) X(GCInitLib) X(GCCloseLib)
#define GENTLCPP_TRANSPORT_LAYER_FUNCTIONS(X)                                               \
  X(TLOpen) X(TLClose) X(TLGetInfo) X(TLGetNumInterfaces) X(TLGetInterfaceID)             \
  X(TLGetInterfaceInfo) X(TLOpenInterface) X(TLUpdateInterfaceList)
#define GENTLCPP_INTERFACE_FUNCTIONS(X)                                                     \
  X(IFClose) X(IFGetInfo) X(IFGetNumDevices) X(IFGetDeviceID) X(IFUpdateDeviceList)         \
  X(IFGetDeviceInfo) X(IFOpenDevice) X(IFGetParentTL)
#define GENTLCPP_DEVICE_FUNCTIONS(X)                                                        \
  X(DevClose) X(DevGetInfo) X(DevGetPort) X(DevGetNumDataStreams) X(DevGetDataStreamID)     \
  X(DevOpenDataStream) X(DevGetParentIF)
#define GENTLCPP_DATA_STREAM_FUNCTIONS(X)                                                   \
  X(DSAnnounceBuffer) X(DSAllocAndAnnounceBuffer) X(DSFlushQueue) X(DSStartAcquisition)     \
  X(DSStopAcquisition) X(DSGetInfo) X(DSGetBufferID) X(DSClose) X(DSRevokeBuffer)           \
  X(DSQueueBuffer) X(DSGetBufferInfo) X(DSGetBufferChunkData) X(DSGetParentDev)             \
  X(DSGetNumBufferParts) X(DSGetBufferPartInfo)
#define GENTLCPP_EVENT_FUNCTIONS(X)                                                         \
  X(GCRegisterEvent) X(GCUnregisterEvent) X(EventGetData) X(EventGetDataInfo)               \
  X(EventGetInfo) X(EventFlush) X(EventKill)
#define GENTLCPP_PORT_FUNCTIONS(X)                                                          \
  X(GCReadPort) X(GCWritePort) X(GCGetPortURL) X(GCGetNumPortURLs) X(GCGetPortInfo)         \
  X(GCGetPortURLInfo) X(GCReadPortStacked) X(GCWritePortStacked)
// clang-format on

#define GENTLCPP_TABLE_MEMBER(name) GenTL::P##name name = nullptr;
#define GENTLCPP_DECLARE_TABLE(Table, LIST)                        \
    struct Table {                                                 \
        LIST(GENTLCPP_TABLE_MEMBER)                                \
        void* libraryHandle = nullptr;                             \
        /* Looks every function up in the library; never fails. */ \
        static std::unique_ptr<Table> bind(void* library);         \
    };

GENTLCPP_DECLARE_TABLE(CoreFunctions, GENTLCPP_CORE_FUNCTIONS)
GENTLCPP_DECLARE_TABLE(TransportLayerFunctions, GENTLCPP_TRANSPORT_LAYER_FUNCTIONS)
GENTLCPP_DECLARE_TABLE(InterfaceFunctions, GENTLCPP_INTERFACE_FUNCTIONS)
GENTLCPP_DECLARE_TABLE(DeviceFunctions, GENTLCPP_DEVICE_FUNCTIONS)
GENTLCPP_DECLARE_TABLE(DataStreamFunctions, GENTLCPP_DATA_STREAM_FUNCTIONS)
GENTLCPP_DECLARE_TABLE(EventFunctions, GENTLCPP_EVENT_FUNCTIONS)
GENTLCPP_DECLARE_TABLE(PortFunctions, GENTLCPP_PORT_FUNCTIONS)

#undef GENTLCPP_DECLARE_TABLE
#undef GENTLCPP_TABLE_MEMBER

// Calls fn when it is bound, else answers GC_ERR_NOT_AVAILABLE.
template <class Fn, class... Args>
GenTL::GC_ERROR callBound(Fn fn, Args&&... args) {
    if (!fn) return GenTL::GC_ERR_NOT_AVAILABLE;
    return fn(static_cast<Args&&>(args)...);
}

}  // namespace GenTLCpp
