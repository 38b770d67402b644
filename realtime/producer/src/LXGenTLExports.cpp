// The exported GenTL functions of the library frame, the ports, the events and the parent
// queries. The other transport-layer, interface, device and data-stream functions join
// them with their modules.
#include <gentl/gentl.h>

#include "LXGenTLExportFrame.h"

using namespace GenTL;
using LXExport::Controller;
using LXExport::Finish;
using LXExport::Guard;
using LXExport::HandleValue;
using LXExport::Initialized;
using LXExport::Store;

// Runs without an initialisation check, since this is the call that brings the library up. Finish
// returns success early without calling Store, so a good call leaves the thread's earlier last
// error in place, while a failure code from Init is logged and stored.
GC_API GCInitLib(void) {
    // The name is both the source given to the logger and the text inside the message, so the
    // entry and failure records of one call can be matched.
    const char* const name = "GenTL::GCInitLib";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    return Guard(name, [&] { return Finish(name, Controller().Init()); });
}

// Has no initialisation check of its own, so the answer for a library that is not open comes from
// the controller's CloseLib alone.
GC_API GCCloseLib(void) {
    const char* const name = "GenTL::GCCloseLib";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    // Finish sits inside Guard: a returned failure code is recorded by Finish here, while an
    // exception skips it and is recorded by Guard's handlers, std::bad_alloc as
    // GC_ERR_OUT_OF_MEMORY and anything else as GC_ERR_ERROR.
    return Guard(name, [&] { return Finish(name, Controller().CloseLib()); });
}

// Skips the initialisation check as well, so the query reaches the controller in any library state
// and the controller decides what it answers.
GC_API GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::GCGetInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry iInfoCmd:%d", name, static_cast<int>(iInfoCmd));
    return Guard(name, [&] { return Finish(name, Controller().GetInfo(iInfoCmd, piType, pBuffer, piSize)); });
}

// Must not go through Initialized or Finish: both call Store, which would replace the very code
// the caller asks for. If GCReadPort stored GC_ERR_INVALID_HANDLE and this call then fails on its
// arguments, it returns its own failure code and leaves GC_ERR_INVALID_HANDLE stored.
GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
    const char* const name = "GenTL::GCGetLastError";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Controller().IsInitialized()) {
        LXLOG(LX_LOG_ERROR, name, "%s Failed:%d", name, static_cast<int>(GC_ERR_NOT_INITIALIZED));
        return GC_ERR_NOT_INITIALIZED;
    }
    // A failure here is logged but never becomes the thread's last error.
    const GC_ERROR result = Controller().GetLastError(piErrorCode, sErrText, piSize);
    if (result != GC_ERR_SUCCESS) LXLOG(LX_LOG_ERROR, name, "%s Failed:%d", name, static_cast<int>(result));
    return result;
}

// The port functions pass the raw handle on to the controller instead of testing it, so a handle
// that names no port has to come back as a result code, which Finish then records.
GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::GCGetPortInfo";
    // HandleValue gives an unsigned long long, the type that %llx expects; a pointer passed
    // directly would not match the format.
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hPort:0x%llx iInfoCmd:%d", name, HandleValue(hPort),
          static_cast<int>(iInfoCmd));
    // When Initialized gives false it has already logged and stored the code, so only the return
    // is left. Calling Finish here would record the same failure twice.
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name,
                 [&] { return Finish(name, Controller().GetPortInfo(hPort, iInfoCmd, piType, pBuffer, piSize)); });
}

GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
    const char* const name = "GenTL::GCGetNumPortURLs";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] { return Finish(name, Controller().GetNumPortURLs(hPort, piNumURLs)); });
}

GC_API GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
    const char* const name = "GenTL::GCGetPortURL";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] { return Finish(name, Controller().GetPortURL(hPort, sURL, piSize)); });
}

GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                        void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::GCGetPortURLInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    // The lambda can capture the arguments by reference because Guard runs it before returning. A
    // body kept for later would refer to arguments that no longer exist.
    return Guard(name, [&] {
        return Finish(name, Controller().GetPortURLInfo(hPort, iURLIndex, iInfoCmd, piType, pBuffer, piSize));
    });
}

GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::GCReadPort";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hPort:0x%llx address:0x%llx", name, HandleValue(hPort),
          static_cast<unsigned long long>(iAddress));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    // Neither the buffer nor the size pointer is tested before this call, so a refusal of null
    // arguments has to come from the controller or the module behind it.
    return Guard(name, [&] { return Finish(name, Controller().ReadPort(hPort, iAddress, pBuffer, piSize)); });
}

GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::GCWritePort";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hPort:0x%llx address:0x%llx", name, HandleValue(hPort),
          static_cast<unsigned long long>(iAddress));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] { return Finish(name, Controller().WritePort(hPort, iAddress, pBuffer, piSize)); });
}

// Each entry carries its own address, buffer and size, so one call covers several registers but
// yields a single result code for them all.
GC_API GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    const char* const name = "GenTL::GCReadPortStacked";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] { return Finish(name, Controller().ReadPortStacked(hPort, pEntries, piNumEntries)); });
}

GC_API GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    const char* const name = "GenTL::GCWritePortStacked";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] { return Finish(name, Controller().WritePortStacked(hPort, pEntries, piNumEntries)); });
}

// The handle handed out through phEvent is what the Event functions below take. They look it up
// again on every call, so they keep no state of their own between calls.
GC_API GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    const char* const name = "GenTL::GCRegisterEvent";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hEventSrc:0x%llx iEventID:%d", name, HandleValue(hEventSrc),
          static_cast<int>(iEventID));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] { return Finish(name, Controller().RegisterEvent(hEventSrc, iEventID, phEvent)); });
}

// Names the event by source and type, not by its handle. That is unambiguous because a module
// refuses to register a second event of the same type.
GC_API GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
    const char* const name = "GenTL::GCUnregisterEvent";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hEventSrc:0x%llx iEventID:%d", name, HandleValue(hEventSrc),
          static_cast<int>(iEventID));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] { return Finish(name, Controller().UnregisterEvent(hEventSrc, iEventID)); });
}

// ---- events -----------------------------------------------------------------------

GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    const char* const name = "GenTL::EventGetData";
    // The unsigned timeout is logged as a signed number, so the all-ones value that GenTL uses for
    // an endless wait shows as -1.
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hEvent:0x%llx iTimeout:%lld", name, HandleValue(hEvent),
          static_cast<long long>(iTimeout));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        // The reference must stay in scope for the whole wait: it keeps the event alive while
        // GetData blocks, even if another thread unregisters the event meanwhile.
        LXGenTLEventRef event = Controller().FindEvent(hEvent);
        if (!event) return LXExport::InvalidEventHandle(name);
        const GC_ERROR result = event->GetData(pBuffer, piSize, iTimeout);
        // A kill is a normal end of the wait.
        if (result == GC_ERR_SUCCESS || result == GC_ERR_ABORT) return result;
        // Any other code, including a timeout, is logged and becomes the thread's last error,
        // unlike the two codes returned above.
        return Finish(name, result);
    });
}

GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                        INFO_DATATYPE* piType, void* pOutBuffer, size_t* piOutSize) {
    const char* const name = "GenTL::EventGetDataInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hEvent:0x%llx iInfoCmd:%d", name, HandleValue(hEvent),
          static_cast<int>(iInfoCmd));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        // Taken anew on each call and held until the lambda returns, so the event cannot be
        // destroyed while GetDataInfo is using it.
        LXGenTLEventRef event = Controller().FindEvent(hEvent);
        if (!event) return LXExport::InvalidEventHandle(name);
        return Finish(name, event->GetDataInfo(pInBuffer, iInSize, iInfoCmd, piType, pOutBuffer, piOutSize));
    });
}

// Follows the same order as the other event functions: initialisation first, then the handle, and
// last the arguments, which are left to the event itself. A bad handle together with a null size
// pointer therefore gives GC_ERR_INVALID_HANDLE.
GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                    size_t* piSize) {
    const char* const name = "GenTL::EventGetInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hEvent:0x%llx iInfoCmd:%d", name, HandleValue(hEvent),
          static_cast<int>(iInfoCmd));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGenTLEventRef event = Controller().FindEvent(hEvent);
        if (!event) return LXExport::InvalidEventHandle(name);
        return Finish(name, event->GetInfo(iInfoCmd, piType, pBuffer, piSize));
    });
}

// Acts on the event only and leaves it registered, so the handle can still be used afterwards.
GC_API EventFlush(EVENT_HANDLE hEvent) {
    const char* const name = "GenTL::EventFlush";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hEvent:0x%llx", name, HandleValue(hEvent));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGenTLEventRef event = Controller().FindEvent(hEvent);
        if (!event) return LXExport::InvalidEventHandle(name);
        return Finish(name, event->Flush());
    });
}

// Counterpart of the GC_ERR_ABORT case in EventGetData: a wait ended that way returns the code to
// its own thread without logging it as a failure or storing it there.
GC_API EventKill(EVENT_HANDLE hEvent) {
    const char* const name = "GenTL::EventKill";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hEvent:0x%llx", name, HandleValue(hEvent));
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGenTLEventRef event = Controller().FindEvent(hEvent);
        if (!event) return LXExport::InvalidEventHandle(name);
        return Finish(name, event->Kill());
    });
}

// ---- buffer parts and chunks: not offered by this producer ---------------------------

GC_API DSGetBufferChunkData(DS_HANDLE, BUFFER_HANDLE, SINGLE_CHUNK_DATA*, size_t*) {
    const char* const name = "GenTL::DSGetBufferChunkData";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    // Uses Store alone, so the refusal becomes the thread's last error without an error record in
    // the log. The handles are not looked at, so even an invalid one gets GC_ERR_NOT_IMPLEMENTED
    // once the library is initialised.
    return Store(GC_ERR_NOT_IMPLEMENTED);
}

GC_API DSGetBufferPartInfo(DS_HANDLE, BUFFER_HANDLE, uint32_t, BUFFER_PART_INFO_CMD, INFO_DATATYPE*, void*, size_t*) {
    const char* const name = "GenTL::DSGetBufferPartInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Store(GC_ERR_NOT_IMPLEMENTED);
}

GC_API DSGetNumBufferParts(DS_HANDLE, BUFFER_HANDLE, uint32_t*) {
    const char* const name = "GenTL::DSGetNumBufferParts";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Store(GC_ERR_NOT_IMPLEMENTED);
}

// ---- parent queries: by the module tree, checked against the registry's kinds ----------

namespace {

// The registered module of `kind` behind `handle`, whose parent is of `parentKind`.
GC_ERROR parentOf(const char* name, void* handle, LXGenTLModuleBase* (LXGenTLController::*find)(const void*),
                  const char* parentKind, void** parent) {
    // The output pointer is checked before the handle, the reverse of OnModule: a null pointer
    // together with a bad handle gives GC_ERR_INVALID_PARAMETER.
    if (parent == nullptr) return LXExport::InvalidParameter(name);
    // The lookup is a pointer to a controller member function, which lets the three queries below
    // share this code and differ only in the lookup and the expected parent kind.
    LXGenTLModuleBase* module = (Controller().*find)(handle);
    if (module == nullptr) return LXExport::InvalidHandle(name);
    LXGenTLModuleBase* up = module->GetParent();
    // A missing parent, or one of another kind, is reported as an invalid handle. The output is
    // written only after this test, so a failed query leaves the caller's variable as it was.
    if (up == nullptr || !LXEqualsNoCase(up->GetModuleKind(), parentKind)) return LXExport::InvalidHandle(name);
    *parent = up;
    // The helper has recorded its own failures by now, so the callers return its result directly
    // and do not wrap it in Finish.
    return GC_ERR_SUCCESS;
}

}  // namespace

// The kind text must match the one SetUpProducerModule gives the parent module, apart from upper
// and lower case. Changing it in one place only would make this query fail for every interface.
GC_API IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem) {
    const char* const name = "GenTL::IFGetParentTL";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] { return parentOf(name, hIface, &LXGenTLController::FindInterface, "TLSystem", phSystem); });
}

GC_API DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface) {
    const char* const name = "GenTL::DevGetParentIF";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] { return parentOf(name, hDevice, &LXGenTLController::FindDevice, "TLInterface", phIface); });
}

// One step up the tree only: a stream leads to its device, and the interface above is reached by
// passing that device to DevGetParentIF.
GC_API DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice) {
    const char* const name = "GenTL::DSGetParentDev";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name,
                 [&] { return parentOf(name, hDataStream, &LXGenTLController::FindDataStream, "TLDevice", phDevice); });
}

// ---- the producer's own IP configuration calls: accepted, nothing changes -------------

GC_ERROR LXForceIPConfig(IF_HANDLE hIface, const uint8_t* /*pMacAddress*/, uint32_t /*ipAddress*/,
                         uint32_t /*subnetMask*/, uint32_t /*gateway*/) {
    const char* const name = "GenTL::LXForceIPConfig";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    // The handle is the only argument that affects the result. The address arguments are left
    // unnamed because they are not read, so no value in them can cause a failure.
    if (Controller().FindInterface(hIface) == nullptr) return LXExport::InvalidHandle(name);
    return GC_ERR_SUCCESS;
}

GC_ERROR LXSetIPConfig(DEV_HANDLE hDevice, uint8_t /*firstFlag*/, uint8_t /*secondFlag*/, uint32_t /*ipAddress*/,
                       uint32_t /*subnetMask*/, uint32_t /*gateway*/) {
    const char* const name = "GenTL::LXSetIPConfig";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    if (Controller().FindDevice(hDevice) == nullptr) return LXExport::InvalidHandle(name);
    // Success is returned without Store, so an earlier last error of the thread stays readable.
    return GC_ERR_SUCCESS;
}
