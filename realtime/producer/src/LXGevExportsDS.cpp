// The exported data-stream functions.
#include <gentl/gentl.h>

#include "LXGenTLExportFrame.h"
#include "LXGevDataStream.h"

using namespace GenTL;
using LXExport::Controller;
using LXExport::Finish;
using LXExport::Guard;
using LXExport::HandleValue;
using LXExport::Initialized;

namespace {

// Turns C calls on a data stream handle into method calls on the LXGevDataStream behind it. Apart
// from DSGetBufferInfo, the exports hand WithStream a lambda that holds the stream call, and
// WithStream resolves the handle through Stream first. DSGetBufferInfo spells the same steps out
// so that its failure record can name the info command. The handle is looked up afresh on each
// call and no pointer is kept between calls. Stream gives null both when the controller has no
// module for the handle and when the module is of another class.
LXGevDataStream* Stream(DS_HANDLE handle) {
    return dynamic_cast<LXGevDataStream*>(Controller().FindDataStream(handle));
}

// The frame of an export that only needs a valid stream handle: entry record already
// written, initialisation, handle, then the operation's result through the failure record.
template <typename Call>
GC_ERROR WithStream(const char* name, DS_HANDLE handle, Call call) {
    // The lookup goes in as a lambda, not as a ready pointer, so that it runs within the frame of
    // OnModule instead of ahead of it.
    return LXExport::OnModule(
        name, [&] { return Stream(handle); }, call);
}

}  // namespace

GC_API DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    const char* const name = "GenTL::DSAnnounceBuffer";
    // Tested ahead of everything else, so a null phBuffer answers GC_ERR_INVALID_PARAMETER even
    // when the stream handle is bad too, and leaves an error record but no entry record.
    if (phBuffer == nullptr) {
        LXLOG(LX_LOG_ERROR, name, "%s GC_ERR_INVALID_PARAMETER", name);
        return LXExport::Store(GC_ERR_INVALID_PARAMETER);
    }
    // The hBuffer field is fed from phBuffer, the output pointer, because no buffer handle has
    // been made at this point.
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hDataStream:0x%llx pBuffer:0x%p hBuffer:0x%llx", name, HandleValue(hDataStream),
          pBuffer, HandleValue(phBuffer));
    return WithStream(name, hDataStream,
                      [&](LXGevDataStream& s) { return s.AnnounceBuffer(pBuffer, iSize, pPrivate, phBuffer); });
}

GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    const char* const name = "GenTL::DSAllocAndAnnounceBuffer";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    // The null first argument stands where DSAnnounceBuffer passes the consumer's memory: this
    // caller brings only a size.
    return WithStream(name, hDataStream, [&](LXGevDataStream& s) {
        return s.AssignAndAnnounceBuffer(nullptr, iSize, pPrivate, phBuffer);
    });
}

GC_API DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
    const char* const name = "GenTL::DSFlushQueue";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    return WithStream(name, hDataStream, [&](LXGevDataStream& s) { return s.FlushQueue(iOperation); });
}

GC_API DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
    const char* const name = "GenTL::DSStartAcquisition";
    // The count is printed as signed, so an endless acquisition, with all 64 bits set, shows as
    // iNumToAcquire:-1. The stream still gets the unsigned value.
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hDataStream:0x%llx iStartFlags:%d iNumToAcquire:%lld", name,
          HandleValue(hDataStream), static_cast<int>(iStartFlags), static_cast<long long>(iNumToAcquire));
    return WithStream(name, hDataStream,
                      [&](LXGevDataStream& s) { return s.StartAcquisition(iStartFlags, iNumToAcquire); });
}

GC_API DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
    const char* const name = "GenTL::DSStopAcquisition";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    return WithStream(name, hDataStream, [&](LXGevDataStream& s) { return s.StopAcquisition(iStopFlags); });
}

GC_API DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                 size_t* piSize) {
    const char* const name = "GenTL::DSGetInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry hDataStream:0x%llx iInfoCmd:%d", name, HandleValue(hDataStream),
          static_cast<int>(iInfoCmd));
    return WithStream(name, hDataStream,
                      [&](LXGevDataStream& s) { return s.GetInfo(iInfoCmd, piType, pBuffer, piSize); });
}

GC_API DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
    const char* const name = "GenTL::DSGetBufferID";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    return WithStream(name, hDataStream, [&](LXGevDataStream& s) { return s.GetBufferID(iIndex, phBuffer); });
}

GC_API DSClose(DS_HANDLE hDataStream) {
    const char* const name = "GenTL::DSClose";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    // The stream is closed by its own Close, whereas DevClose and IFClose hand their module to a
    // close method of the parent.
    return WithStream(name, hDataStream, [&](LXGevDataStream& s) { return s.Close(); });
}

GC_API DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate) {
    const char* const name = "GenTL::DSRevokeBuffer";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    // Both pointers are output slots here, one level deeper than the plain pointers that
    // DSAnnounceBuffer takes.
    return WithStream(name, hDataStream,
                      [&](LXGevDataStream& s) { return s.RevokeBuffer(hBuffer, pBuffer, pPrivate); });
}

GC_API DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
    const char* const name = "GenTL::DSQueueBuffer";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    // Only the stream handle is resolved here. hBuffer goes on as an opaque value, so judging it
    // is left to the stream.
    return WithStream(name, hDataStream, [&](LXGevDataStream& s) { return s.QueueBuffer(hBuffer); });
}

GC_API DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                       void* pBuffer, size_t* piSize) {
    const char* const name = "GenTL::DSGetBufferInfo";
    LXLOG(LX_LOG_DEBUG, name, "%s Entry", name);
    // Comes before the lookup, so an uninitialised library answers GC_ERR_NOT_INITIALIZED whatever
    // the handle is.
    if (!Initialized(name)) return GC_ERR_NOT_INITIALIZED;
    return Guard(name, [&] {
        LXGevDataStream* stream = Stream(hDataStream);
        if (stream == nullptr) return LXExport::InvalidHandle(name);
        const GC_ERROR result = stream->GetBufferInfo(hBuffer, iInfoCmd, piType, pBuffer, piSize);
        // Success leaves here, so only failures are logged and passed to Store.
        if (result == GC_ERR_SUCCESS) return result;
        // Command 8 failing with GC_ERR_NOT_AVAILABLE, which is -1014, ends the record with
        // "iInfoCmd:8 Failed:-1014".
        LXLOG(LX_LOG_ERROR, name, "%s iInfoCmd:%d Failed:%d", name, static_cast<int>(iInfoCmd),
              static_cast<int>(result));
        return LXExport::Store(result);
    });
}
