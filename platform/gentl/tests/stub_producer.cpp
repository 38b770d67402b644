// Minimal producer: every function exists; only GCInitLib/GCCloseLib and
// GCGetLastError do anything. Used to check the header against real exports.
#include <gentl/gentl.h>

#include <cstring>

using namespace GenTL;

namespace {
// A flag, not a count: a repeated GCInitLib is refused, so one GCCloseLib is enough to return to
// the initial state.
bool g_initialised = false;
// The single result shared by the placeholder functions, and also the code GCGetLastError reports.
constexpr GC_ERROR kNi = GC_ERR_NOT_IMPLEMENTED;
}  // namespace

extern "C" {

// Succeeds only from the closed state; a refused call changes nothing, so the earlier
// initialisation stays valid.
GC_API GCInitLib(void) {
    if (g_initialised) return GC_ERR_RESOURCE_IN_USE;
    g_initialised = true;
    return GC_ERR_SUCCESS;
}
// Clearing the flag lets GCInitLib succeed again afterwards. Closing twice gives
// GC_ERR_NOT_INITIALIZED the second time.
GC_API GCCloseLib(void) {
    if (!g_initialised) return GC_ERR_NOT_INITIALIZED;
    g_initialised = false;
    return GC_ERR_SUCCESS;
}
// Reports the same fixed error whatever was called before, even after a successful GCInitLib, and
// does not look at the initialisation flag. The code and size pointers are required, while the
// text pointer may be null.
GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
    if (!piErrorCode || !piSize) return GC_ERR_INVALID_PARAMETER;
    // kNi must stay a code that GCErrorName knows, because strlen on the next line cannot take a
    // null pointer.
    const char* text = GCErrorName(kNi);
    // Counts the terminator, so the copy below yields a complete C string: 22 characters give 23.
    size_t needed = std::strlen(text) + 1;
    // A null text pointer turns the call into a size query that skips the copy but still stores 23
    // and the code.
    if (sErrText) {
        // Returns before any output is written: with a capacity of 10, the caller's size stays 10
        // and its error code is unchanged.
        if (*piSize < needed) return GC_ERR_BUFFER_TOO_SMALL;
        std::memcpy(sErrText, text, needed);
    }
    *piSize = needed;
    *piErrorCode = kNi;
    return GC_ERR_SUCCESS;
}

// From here on the functions return kNi without reading arguments or writing outputs, whether or
// not GCInitLib has run. A function added to the header's list needs an entry here too, or the
// test reports its name as missing. That lookup goes by name alone, so it cannot notice a wrong
// parameter list.
GC_API GCGetInfo(TL_INFO_CMD, INFO_DATATYPE*, void*, size_t*) { return kNi; }
GC_API GCReadPort(PORT_HANDLE, uint64_t, void*, size_t*) { return kNi; }
GC_API GCWritePort(PORT_HANDLE, uint64_t, const void*, size_t*) { return kNi; }
GC_API GCGetPortURL(PORT_HANDLE, char*, size_t*) { return kNi; }
GC_API GCGetPortInfo(PORT_HANDLE, PORT_INFO_CMD, INFO_DATATYPE*, void*, size_t*) { return kNi; }
GC_API GCRegisterEvent(EVENTSRC_HANDLE, EVENT_TYPE, EVENT_HANDLE*) { return kNi; }
GC_API GCUnregisterEvent(EVENTSRC_HANDLE, EVENT_TYPE) { return kNi; }
GC_API GCGetNumPortURLs(PORT_HANDLE, uint32_t*) { return kNi; }
GC_API GCGetPortURLInfo(PORT_HANDLE, uint32_t, URL_INFO_CMD, INFO_DATATYPE*, void*, size_t*) { return kNi; }
GC_API GCReadPortStacked(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY*, size_t*) { return kNi; }
GC_API GCWritePortStacked(PORT_HANDLE, PORT_REGISTER_STACK_ENTRY*, size_t*) { return kNi; }

// Returns at once whatever the uint64_t argument holds; nothing here waits.
GC_API EventGetData(EVENT_HANDLE, void*, size_t*, uint64_t) { return kNi; }
GC_API EventGetDataInfo(EVENT_HANDLE, const void*, size_t, EVENT_DATA_INFO_CMD, INFO_DATATYPE*, void*, size_t*) {
    return kNi;
}
GC_API EventGetInfo(EVENT_HANDLE, EVENT_INFO_CMD, INFO_DATATYPE*, void*, size_t*) { return kNi; }
GC_API EventFlush(EVENT_HANDLE) { return kNi; }
GC_API EventKill(EVENT_HANDLE) { return kNi; }

// Leaves the caller's handle unwritten, so no usable handle comes out of this producer and the
// functions taking one have nothing to look up.
GC_API TLOpen(TL_HANDLE*) { return kNi; }
GC_API TLClose(TL_HANDLE) { return kNi; }
GC_API TLGetInfo(TL_HANDLE, TL_INFO_CMD, INFO_DATATYPE*, void*, size_t*) { return kNi; }
GC_API TLGetNumInterfaces(TL_HANDLE, uint32_t*) { return kNi; }
GC_API TLGetInterfaceID(TL_HANDLE, uint32_t, char*, size_t*) { return kNi; }
GC_API TLGetInterfaceInfo(TL_HANDLE, const char*, INTERFACE_INFO_CMD, INFO_DATATYPE*, void*, size_t*) { return kNi; }
GC_API TLOpenInterface(TL_HANDLE, const char*, IF_HANDLE*) { return kNi; }
GC_API TLUpdateInterfaceList(TL_HANDLE, bool8_t*, uint64_t) { return kNi; }

GC_API IFClose(IF_HANDLE) { return kNi; }
GC_API IFGetInfo(IF_HANDLE, INTERFACE_INFO_CMD, INFO_DATATYPE*, void*, size_t*) { return kNi; }
GC_API IFGetNumDevices(IF_HANDLE, uint32_t*) { return kNi; }
GC_API IFGetDeviceID(IF_HANDLE, uint32_t, char*, size_t*) { return kNi; }
GC_API IFUpdateDeviceList(IF_HANDLE, bool8_t*, uint64_t) { return kNi; }
GC_API IFGetDeviceInfo(IF_HANDLE, const char*, DEVICE_INFO_CMD, INFO_DATATYPE*, void*, size_t*) { return kNi; }
// No device is opened and the output handle is not set, whichever access flags are passed.
GC_API IFOpenDevice(IF_HANDLE, const char*, DEVICE_ACCESS_FLAGS, DEV_HANDLE*) { return kNi; }
GC_API IFGetParentTL(IF_HANDLE, TL_HANDLE*) { return kNi; }

GC_API DevGetPort(DEV_HANDLE, PORT_HANDLE*) { return kNi; }
GC_API DevGetNumDataStreams(DEV_HANDLE, uint32_t*) { return kNi; }
GC_API DevGetDataStreamID(DEV_HANDLE, uint32_t, char*, size_t*) { return kNi; }
GC_API DevOpenDataStream(DEV_HANDLE, const char*, DS_HANDLE*) { return kNi; }
GC_API DevGetInfo(DEV_HANDLE, DEVICE_INFO_CMD, INFO_DATATYPE*, void*, size_t*) { return kNi; }
GC_API DevClose(DEV_HANDLE) { return kNi; }
GC_API DevGetParentIF(DEV_HANDLE, IF_HANDLE*) { return kNi; }

// The caller's memory is neither stored nor touched, so it remains entirely the caller's.
GC_API DSAnnounceBuffer(DS_HANDLE, void*, size_t, void*, BUFFER_HANDLE*) { return kNi; }
// Despite the name, nothing is allocated, so there is nothing to release later.
GC_API DSAllocAndAnnounceBuffer(DS_HANDLE, size_t, void*, BUFFER_HANDLE*) { return kNi; }
GC_API DSFlushQueue(DS_HANDLE, ACQ_QUEUE_TYPE) { return kNi; }
GC_API DSStartAcquisition(DS_HANDLE, ACQ_START_FLAGS, uint64_t) { return kNi; }
GC_API DSStopAcquisition(DS_HANDLE, ACQ_STOP_FLAGS) { return kNi; }
GC_API DSGetInfo(DS_HANDLE, STREAM_INFO_CMD, INFO_DATATYPE*, void*, size_t*) { return kNi; }
GC_API DSGetBufferID(DS_HANDLE, uint32_t, BUFFER_HANDLE*) { return kNi; }
GC_API DSClose(DS_HANDLE) { return kNi; }
// Both output pointers stay as the caller left them.
GC_API DSRevokeBuffer(DS_HANDLE, BUFFER_HANDLE, void**, void**) { return kNi; }
GC_API DSQueueBuffer(DS_HANDLE, BUFFER_HANDLE) { return kNi; }
GC_API DSGetBufferInfo(DS_HANDLE, BUFFER_HANDLE, BUFFER_INFO_CMD, INFO_DATATYPE*, void*, size_t*) { return kNi; }
GC_API DSGetBufferChunkData(DS_HANDLE, BUFFER_HANDLE, SINGLE_CHUNK_DATA*, size_t*) { return kNi; }
GC_API DSGetParentDev(DS_HANDLE, DEV_HANDLE*) { return kNi; }
GC_API DSGetNumBufferParts(DS_HANDLE, BUFFER_HANDLE, uint32_t*) { return kNi; }
GC_API DSGetBufferPartInfo(DS_HANDLE, BUFFER_HANDLE, uint32_t, BUFFER_PART_INFO_CMD, INFO_DATATYPE*, void*, size_t*) {
    return kNi;
}

}  // extern "C"
